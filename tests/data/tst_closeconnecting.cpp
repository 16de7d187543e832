#include "HeldCount.h"
#include "PostgresFixture.h"
#include "SilentSocketFile.h"
#include "SqliteFixture.h"

#include "data/DatabaseRegistry.h"
#include "data/Table.h"
#include "data/records/WorkerReaper.h"

#include <QTest>

#include <memory>

// A server table's workers connect on threads of their own: the counter of a table opened on
// the planner's estimate, and the builds of a field's index. When the server stops answering
// while one connects, closing the table gives the connect up at once. The alias sets no connect
// timeout, so a close that waited for the connect would never return.
class CloseConnectingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void closeGivesUpAWorkersConnect_data();
    void closeGivesUpAWorkersConnect();

private:
    std::unique_ptr<PostgresFixture> server_;
    std::unique_ptr<SqliteFixture> aliases_;
};

void CloseConnectingTest::initTestCase()
{
    try {
        server_ = std::make_unique<PostgresFixture>();
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
    server_->Exec(QStringLiteral(
        "CREATE TABLE small (CustNo int PRIMARY KEY, Company text); "
        "INSERT INTO small SELECT i, 'Firm ' || i FROM generate_series(1, 200) i; "
        "CREATE TABLE large (CustNo int PRIMARY KEY, Company text); "
        "INSERT INTO large SELECT i, 'Firm ' || i FROM generate_series(1, 150000) i; "
        "ANALYZE large"));
    aliases_ = std::make_unique<SqliteFixture>();
    aliases_->AddAliasSection(
        QStringLiteral("PG"),
        {QStringLiteral("Driver=PostgreSQL"), QStringLiteral("Connection=\"%1 connect_timeout=0\"")
                                                  .arg(server_->Server().Connection())});
}

void CloseConnectingTest::cleanupTestCase()
{
    DatabaseRegistry::Instance().CloseAll();
    aliases_.reset();
    server_.reset();
}

void CloseConnectingTest::closeGivesUpAWorkersConnect_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("build");
    QTest::newRow("the record counter") << "large" << false;
    QTest::newRow("an index build") << "small" << true;
}

void CloseConnectingTest::closeGivesUpAWorkersConnect()
{
    QFETCH(QString, table);
    QFETCH(bool, build);
    HeldCount held;
    TTable data;
    data.SetDatabaseName(QStringLiteral("PG"));
    data.SetTableName(table);
    data.Open();

    server_->Server().Shutdown();
    {
        SilentSocketFile silent(server_->Server().SocketFolder() +
                                QStringLiteral("/.s.PGSQL.5432"));
        if (build)
            data.PrepareLocate(QStringLiteral("Company"));
        else
            held.Release();
        silent.AwaitClient();
        data.Close();
        // The close hands the workers over without waiting; they hang up as they are destroyed.
        WorkerReaper::Instance().Wait();
        QVERIFY(silent.EveryClientHungUp());
    }
    server_->Server().StartAgain();
}

QTEST_GUILESS_MAIN(CloseConnectingTest)
#include "tst_closeconnecting.moc"
