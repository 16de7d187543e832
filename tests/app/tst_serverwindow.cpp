/*
 * Runs the application's window against a PostgreSQL server that the test stops and restarts in
 * the middle of an incremental search. Setup goes in order: the server with its 2,000 rows, the
 * alias that leads to it, then the application with an error sink and a clock moved by hand. The
 * test types three times, with the server up, down and up again, and checks the current record
 * after each.
 */
#include "MainWindow.h"
#include "PostgresFixture.h"
#include "SqliteFixture.h"

#include "app/Unit1.h"
#include "core/LocalClock.h"
#include "data/DatabaseRegistry.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"
#include "ui/StatusLine.h"

#include <QApplication>
#include <QTest>

#include <memory>

// The window over a table on a server that goes away while the user searches and comes back:
// what the user sees is the status line, never an error box, and the search goes on in the
// column chosen from the record it was on.
class ServerWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void serverAwayIsANoticeNotAnError();

private:
    std::unique_ptr<PostgresFixture> server_;
    std::unique_ptr<SqliteFixture> aliases_;
    std::unique_ptr<TApplication> application_;
    QStringList errors_;
    // Time comes first, in milliseconds since midnight, then the day number: ten in the morning of
    // day 739,000.
    TTimeStamp now_{10 * 3600 * 1000, 739'000};
};

void ServerWindowTest::initTestCase()
{
    try {
        server_ = std::make_unique<PostgresFixture>();
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
    server_->Exec(QStringLiteral("CREATE TABLE customer (CustNo int PRIMARY KEY, Company text); "
                                 "INSERT INTO customer SELECT i, 'Firm ' || lpad(i::text, 4, "
                                 "'0') FROM generate_series(1, 2000) i"));
    aliases_ = std::make_unique<SqliteFixture>();
    aliases_->AddAliasSection(QStringLiteral("DBDEMOS"), server_->AliasLines());
    application_ = std::make_unique<TApplication>();
    TApplication::SetErrorSink([this](const QString& message) { errors_ << message; });
    LocalClock::SetSource([this] { return now_; });
}

void ServerWindowTest::cleanupTestCase()
{
    // Connections are closed while the server still exists, and both lambdas go before the test
    // object they captured.
    DatabaseRegistry::Instance().CloseAll();
    LocalClock::SetSource({});
    TApplication::SetErrorSink({});
    aliases_.reset();
    server_.reset();
}

void ServerWindowTest::serverAwayIsANoticeNotAnError()
{
    const MainWindow::Pointer form = MainWindow::Create();
    const TStatusLine* line = form->findChild<TStatusLine*>(QStringLiteral("StatusLine"));
    TDBGrid* grid = form->DBGrid1;
    QVERIFY(line && grid);
    QTest::keyClick(grid, Qt::Key_Right);
    MainWindow::Click(*form);
    MainWindow::Type(*form, QStringLiteral("firm 15"));
    // Records count from 0 and lpad pads to four digits, so the first company starting with "firm
    // 15" is Firm 1500, record 1499.
    QCOMPARE(form->Table1->CurrentRecord(), 1499);
    server_->Server().Shutdown();
    now_.Time += 2000;
    MainWindow::Type(*form, QStringLiteral("firm 19"));
    QCoreApplication::processEvents();
    QVERIFY2(line->Text().startsWith(u"Connecting again to"), qPrintable(line->Text()));
    QCOMPARE(form->Table1->CurrentRecord(), 1499);
    server_->Server().StartAgain();
    now_.Time += 2000;
    MainWindow::Type(*form, QStringLiteral("firm 19"));
    QCoreApplication::processEvents();
    // "firm 19" was searched afresh, not added to the earlier text: Firm 1900 is record 1899.
    QCOMPARE(form->Table1->CurrentRecord(), 1899);
    QCOMPARE(grid->currentIndex().column(), 1);
    QVERIFY2(!line->Text().contains(u"Connecting again"), qPrintable(line->Text()));
    QCOMPARE(errors_, QStringList());
}

QTEST_MAIN(ServerWindowTest)
#include "tst_serverwindow.moc"
