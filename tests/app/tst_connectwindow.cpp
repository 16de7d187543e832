#include "MainWindow.h"
#include "PostgresFixture.h"
#include "SqliteFixture.h"

#include "app/Unit1.h"
#include "data/DatabaseRegistry.h"
#include "search/EditAssistanctObj.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"
#include "ui/StatusLine.h"

#include <QApplication>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace {
// A port on this machine that takes connections into its backlog and never says a word, as a
// server that hangs does; or, closed at once, one where nothing listens.
class LocalPort {
public:
    explicit LocalPort(bool listening)
        : socket_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(socket_, 16) != 0 ||
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            qFatal("cannot listen on a local port");
        port_ = ntohs(address.sin_port);
        if (!listening)
            Close();
    }
    ~LocalPort() { Close(); }
    LocalPort(const LocalPort&) = delete;
    LocalPort& operator=(const LocalPort&) = delete;

    QStringList AliasLines() const
    {
        return {QStringLiteral("Driver=PostgreSQL"),
                QStringLiteral("Connection=\"host=127.0.0.1 port=%1 dbname=incsearch "
                               "user=incsearch\"")
                    .arg(port_)};
    }

private:
    void Close()
    {
        if (socket_ >= 0)
            ::close(socket_);
        socket_ = -1;
    }

    int socket_;
    int port_ = 0;
};

const QString NotOpen = QStringLiteral("DBGrid裡沒有資料,無法啟動");
} // namespace

// The window over a server table while connecting: it shows, paints and takes clicks and keys
// at once, the status line says what it waits for, switching searching on is refused as over a
// table that did not open, and closing the window gives the attempt up.
class ConnectWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void silentServerLeavesTheWindowAnswering();
    void failedConnectShowsItsErrorAndAnEmptyGrid();
    void slowOpenShowsTheTableOnceConnected();

private:
    // Clicks "Search Active" down while the table is not open: refused, with the controller's
    // message, and nothing to switch off after.
    void SwitchingOnIsRefused(TForm1& form, qsizetype errorsBefore);
    static QString StatusLine(const TForm1& form);

    std::unique_ptr<PostgresFixture> server_;
    std::unique_ptr<TApplication> application_;
    QStringList errors_;
};

void ConnectWindowTest::initTestCase()
{
    try {
        server_ = std::make_unique<PostgresFixture>();
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
    server_->Exec(QStringLiteral("CREATE TABLE customer (CustNo int PRIMARY KEY, Company text); "
                                 "INSERT INTO customer SELECT i, 'Firm ' || lpad(i::text, 4, "
                                 "'0') FROM generate_series(1, 200) i"));
    application_ = std::make_unique<TApplication>();
    TApplication::SetErrorSink([this](const QString& message) { errors_ << message; });
}

void ConnectWindowTest::init()
{
    errors_.clear();
}

void ConnectWindowTest::cleanupTestCase()
{
    DatabaseRegistry::Instance().CloseAll();
    TApplication::SetErrorSink({});
    server_.reset();
}

QString ConnectWindowTest::StatusLine(const TForm1& form)
{
    const auto* line = form.findChild<TStatusLine*>(QStringLiteral("StatusLine"));
    return line ? line->Text() : QString();
}

void ConnectWindowTest::SwitchingOnIsRefused(TForm1& form, qsizetype errorsBefore)
{
    MainWindow::Click(form);
    QCOMPARE(errors_.size(), errorsBefore + 1);
    QCOMPARE(errors_.constLast(), NotOpen);
    QCOMPARE(form.IncSearchController(), nullptr);
    MainWindow::Click(form);
    QCOMPARE(errors_.size(), errorsBefore + 1);
}

void ConnectWindowTest::silentServerLeavesTheWindowAnswering()
{
    const LocalPort silent(true);
    const SqliteFixture aliases;
    aliases.AddAliasSection(QStringLiteral("DBDEMOS"), silent.AliasLines());
    MainWindow::Pointer form = MainWindow::Show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCoreApplication::processEvents();
    QCOMPARE(form->Table1->State(), TDataSetState::Opening);
    QVERIFY2(StatusLine(*form).startsWith(u"Connecting to \"host=127.0.0.1"),
             qPrintable(StatusLine(*form)));

    SwitchingOnIsRefused(*form, 0);
    QTest::keyClick(form->DBGrid1, Qt::Key_Down);
    MainWindow::Type(*form, QStringLiteral("firm"));
    QCOMPARE(form->Table1->State(), TDataSetState::Opening);
    QCOMPARE(form->DBGrid1->model()->rowCount(), 0);

    QPointer<TTable> table = form->Table1;
    form.reset();
    QVERIFY(!table);
    QCoreApplication::processEvents();
    QCOMPARE(errors_, QStringList{NotOpen});
}

void ConnectWindowTest::failedConnectShowsItsErrorAndAnEmptyGrid()
{
    const LocalPort nobody(false);
    const SqliteFixture aliases;
    aliases.AddAliasSection(QStringLiteral("DBDEMOS"), nobody.AliasLines());
    const MainWindow::Pointer form = MainWindow::Create();
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].startsWith(u"Cannot connect to the PostgreSQL server"),
             qPrintable(errors_[0]));
    QVERIFY(form->isVisible());
    QVERIFY(!form->Table1->Active());
    QCOMPARE(form->DBGrid1->model()->rowCount(), 0);
    QVERIFY2(!StatusLine(*form).contains(u"Connecting"), qPrintable(StatusLine(*form)));
    SwitchingOnIsRefused(*form, 1);
}

void ConnectWindowTest::slowOpenShowsTheTableOnceConnected()
{
    const SqliteFixture aliases;
    aliases.AddAliasSection(QStringLiteral("DBDEMOS"), server_->AliasLines());
    const MainWindow::Pointer form = MainWindow::Show();
    // Whatever the server's speed, the opening ends in the event loop, which has not turned.
    QCOMPARE(form->Table1->State(), TDataSetState::Opening);
    SwitchingOnIsRefused(*form, 0);

    MainWindow::AwaitOpening(*form);
    QVERIFY(form->Table1->Active());
    QCOMPARE(form->DBGrid1->model()->rowCount(), 200);
    QVERIFY2(!StatusLine(*form).contains(u"Connecting"), qPrintable(StatusLine(*form)));
    QTest::keyClick(form->DBGrid1, Qt::Key_Right);
    MainWindow::Click(*form);
    QVERIFY(form->IncSearchController());
    MainWindow::Type(*form, QStringLiteral("firm 0150"));
    QCOMPARE(form->Table1->CurrentRecord(), 149);
    QCOMPARE(errors_, QStringList{NotOpen});
}

QTEST_MAIN(ConnectWindowTest)
#include "tst_connectwindow.moc"
