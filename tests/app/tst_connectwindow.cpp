#include "MainWindow.h"
#include "PostgresFixture.h"
#include "SilentSocketFile.h"
#include "SqliteFixture.h"

#include "app/TableChooserDialog.h"
#include "app/Unit1.h"
#include "core/LocalClock.h"
#include "data/DatabaseRegistry.h"
#include "data/records/WorkerReaper.h"
#include "search/EditAssistanctObj.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"
#include "ui/StatusLine.h"

#include <QApplication>
#include <QListWidget>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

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
    ~LocalPort()
    {
        for (const int client : clients_)
            ::close(client);
        Close();
    }
    LocalPort(const LocalPort&) = delete;
    LocalPort& operator=(const LocalPort&) = delete;

    // Blocks until someone connects.
    void AwaitClient()
    {
        const int client = ::accept(socket_, nullptr, nullptr);
        if (client < 0)
            qFatal("cannot accept on a local port");
        clients_.push_back(client);
    }
    // How many of the clients taken have hung up since.
    int HungUpClients() const
    {
        int hungUp = 0;
        for (const int client : clients_) {
            // What the client sent before giving up is still there to read.
            char byte;
            ssize_t read;
            while ((read = ::recv(client, &byte, 1, MSG_DONTWAIT)) > 0) {
            }
            hungUp += read == 0 ? 1 : 0;
        }
        return hungUp;
    }

    // `more` goes at the end of the connection string.
    QStringList AliasLines(const QString& more = {}) const
    {
        return {QStringLiteral("Driver=PostgreSQL"),
                QStringLiteral("Connection=\"host=127.0.0.1 port=%1 dbname=incsearch "
                               "user=incsearch%2\"")
                    .arg(port_)
                    .arg(more)};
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
    std::vector<int> clients_;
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
    void silentServerOnReconnectLeavesTheWindowAnswering();
    void chooserListsWhileTheWindowAnswers();

private:
    // Clicks "Search Active" down while the table is not open: refused, with the controller's
    // message, and nothing to switch off after.
    void SwitchingOnIsRefused(TForm1& form, qsizetype errorsBefore);
    static QString StatusLine(const TForm1& form);

    std::unique_ptr<PostgresFixture> server_;
    std::unique_ptr<TApplication> application_;
    QStringList errors_;
    TTimeStamp now_{10 * 3600 * 1000, 739'000};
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
    LocalClock::SetSource([this] { return now_; });
}

void ConnectWindowTest::init()
{
    errors_.clear();
}

void ConnectWindowTest::cleanupTestCase()
{
    DatabaseRegistry::Instance().CloseAll();
    LocalClock::SetSource({});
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

// The server goes away and something silent takes its socket: connecting again waits for no
// answer on the window's thread (without a connect timeout, a wait would never end), the
// status line says the table connects again, and once the server is back the search goes on.
void ConnectWindowTest::silentServerOnReconnectLeavesTheWindowAnswering()
{
    const SqliteFixture aliases;
    aliases.AddAliasSection(
        QStringLiteral("DBDEMOS"),
        {QStringLiteral("Driver=PostgreSQL"), QStringLiteral("Connection=\"%1 connect_timeout=0\"")
                                                  .arg(server_->Server().Connection())});
    const MainWindow::Pointer form = MainWindow::Create();
    QTest::keyClick(form->DBGrid1, Qt::Key_Right);
    MainWindow::Click(*form);
    MainWindow::Type(*form, QStringLiteral("firm 015"));
    QCOMPARE(form->Table1->CurrentRecord(), 149);

    server_->Server().Shutdown();
    {
        const SilentSocketFile silent(server_->Server().SocketFolder() +
                                      QStringLiteral("/.s.PGSQL.5432"));
        for (const QString& text : {QStringLiteral("firm 018"), QStringLiteral("firm 019")}) {
            now_.Time += 2000;
            MainWindow::Type(*form, text);
            QCoreApplication::processEvents();
            QVERIFY2(StatusLine(*form).startsWith(u"Connecting again to"),
                     qPrintable(StatusLine(*form)));
            QCOMPARE(form->Table1->CurrentRecord(), 149);
        }
    }
    server_->Server().StartAgain();
    while (!form->Table1->Notice().isEmpty()) {
        now_.Time += 2000;
        MainWindow::Type(*form, QStringLiteral("firm 0"));
        QCoreApplication::processEvents();
    }
    now_.Time += 2000;
    MainWindow::Type(*form, QStringLiteral("firm 019"));
    QCOMPARE(form->Table1->CurrentRecord(), 189);
    QCOMPARE(errors_, QStringList());
}

// Ctrl+T over a server that never answers: the chooser shows at once, says it is loading, and
// the window goes on answering; closing the chooser gives its connect up while the table's own
// goes on.
void ConnectWindowTest::chooserListsWhileTheWindowAnswers()
{
    LocalPort silent(true);
    const SqliteFixture aliases;
    // The table's own connect must not time out while the test looks.
    aliases.AddAliasSection(QStringLiteral("DBDEMOS"),
                            silent.AliasLines(QStringLiteral(" connect_timeout=60")));
    MainWindow::Pointer form = MainWindow::Show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    silent.AwaitClient();

    QTest::keyClick(form->DBGrid1, Qt::Key_T, Qt::ControlModifier);
    QPointer<TableChooserDialog> chooser = form->findChild<TableChooserDialog*>();
    QVERIFY(chooser && chooser->isVisible());
    QVERIFY(chooser->Listing());
    QCOMPARE(chooser->Tables()->count(), 1);
    QCOMPARE(chooser->Tables()->item(0)->text(), QStringLiteral("loading…"));
    QVERIFY(!chooser->Tables()->item(0)->flags().testFlag(Qt::ItemIsEnabled));
    silent.AwaitClient();
    // Open picks nothing while nothing is listed.
    QTest::keyClick(chooser->Tables(), Qt::Key_Return);
    QVERIFY(chooser->isVisible());

    QTest::keyClick(chooser, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!chooser);
    QCOMPARE(silent.HungUpClients(), 1);
    QCOMPARE(form->Table1->State(), TDataSetState::Opening);
    SwitchingOnIsRefused(*form, 0);
    form.reset();
    WorkerReaper::Instance().Wait();
    QCOMPARE(silent.HungUpClients(), 2);
    QCOMPARE(errors_, QStringList{NotOpen});
}

QTEST_MAIN(ConnectWindowTest)
#include "tst_connectwindow.moc"
