#include "PostgresFixture.h"
#include "SqliteFixture.h"

#include "core/EAbort.h"
#include "core/LocalClock.h"
#include "data/DatabaseRegistry.h"
#include "data/Field.h"
#include "data/Table.h"
#include "data/locate/TableSearch.h"
#include "data/postgresql/PostgresChangeWatch.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {
const TLocateOptions both = TLocateOption::CaseInsensitive | TLocateOption::PartialKey;
constexpr int rows = 2000;

// How a locate is answered: by reading the table, or by the field's locate index.
enum class Path { Scan, Index };

QString name(TTable& table)
{
    return table.FieldByName(QStringLiteral("Name"))->DisplayText();
}
} // namespace

// Another client commits to a table that is open on the server: the table sees it by itself
// and refreshes, keeping the current record on its key, and searches find what the server
// holds now.
class PostgresLiveTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void searchSeesOtherClients_data();
    void searchSeesOtherClients();
    void neverStale_data();
    void neverStale();
    void writesElsewhereAreNoChange();
    void lockedTableIsNotWaitedFor();
    void sessionLost_data();
    void sessionLost();
    void serverAwayAndBack();

private:
    std::unique_ptr<TTable> open(Path path);

    std::unique_ptr<PostgresFixture> server_;
    std::unique_ptr<SqliteFixture> aliases_;
};

void PostgresLiveTest::initTestCase()
{
    try {
        server_ = std::make_unique<PostgresFixture>();
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
}

void PostgresLiveTest::cleanupTestCase()
{
    server_.reset();
}

// Record i has key 2 * i and Name "Firm 0i" (five digits), so a key between two is free.
void PostgresLiveTest::init()
{
    server_->Exec(QStringLiteral("DROP TABLE IF EXISTS t; "
                                 "CREATE TABLE t (k int PRIMARY KEY, Name text); "
                                 "INSERT INTO t SELECT 2 * i, 'Firm ' || lpad(i::text, 5, '0') "
                                 "FROM generate_series(0, %1) i")
                      .arg(rows - 1));
    aliases_ = std::make_unique<SqliteFixture>();
    aliases_->AddAliasSection(QStringLiteral("PG"), server_->AliasLines());
}

void PostgresLiveTest::cleanup()
{
    LocalClock::SetSource({});
    DatabaseRegistry::Instance().CloseAll();
    aliases_.reset();
}

std::unique_ptr<TTable> PostgresLiveTest::open(Path path)
{
    auto table = std::make_unique<TTable>();
    table->SetDatabaseName(QStringLiteral("PG"));
    table->SetTableName(QStringLiteral("t"));
    table->Search().SetIndexing(path == Path::Index);
    table->Open();
    if (path == Path::Index)
        table->Search().WaitForIndex(QStringLiteral("Name"));
    return table;
}

void PostgresLiveTest::searchSeesOtherClients_data()
{
    QTest::addColumn<Path>("path");
    QTest::addColumn<QString>("write");
    QTest::addColumn<int>("count");
    // The current record is record 1500, "Firm 01500", before the write.
    QTest::addColumn<QString>("currentName");
    QTest::addColumn<QString>("key");
    // -1: nothing matches.
    QTest::addColumn<int>("found");
    for (const auto& [pathName, path] :
         {std::pair{"scan", Path::Scan}, std::pair{"index", Path::Index}}) {
        const auto row = [&, pathName = pathName, path = path](const char* what) -> QTestData& {
            return QTest::addRow("%s, %s", pathName, what) << path;
        };
        row("insert before the current record")
            << "INSERT INTO t VALUES (1, 'Zebra new')" << rows + 1 << "Firm 01500"
            << "zebra" << 1;
        row("insert after the current record")
            << "INSERT INTO t VALUES (100001, 'Zebra late')" << rows + 1 << "Firm 01500"
            << "zebra l" << rows;
        row("rename the records searched for")
            << "UPDATE t SET Name = 'Renamed ' || (k / 2) WHERE k BETWEEN 2000 AND 3998" << rows
            << "Renamed 1500"
            << "firm 015" << -1;
        row("renamed records are found by their new value")
            << "UPDATE t SET Name = 'Renamed ' || (k / 2) WHERE k BETWEEN 2000 AND 3998" << rows
            << "Renamed 1500"
            << "renamed 1499" << 1499;
        row("delete the current record")
            << "DELETE FROM t WHERE k = 3000" << rows - 1 << "Firm 01501"
            << "firm 01500" << -1;
        row("delete before the current record")
            << "DELETE FROM t WHERE k < 200" << rows - 100 << "Firm 01500"
            << "firm 0150" << 1400;
        row("truncate") << "TRUNCATE t" << 0 << ""
                        << "firm" << -1;
    }
}

void PostgresLiveTest::searchSeesOtherClients()
{
    QFETCH(Path, path);
    QFETCH(QString, write);
    QFETCH(int, count);
    QFETCH(QString, currentName);
    QFETCH(QString, key);
    QFETCH(int, found);
    auto table = open(path);
    table->MoveTo(1500);
    QCOMPARE(name(*table), QStringLiteral("Firm 01500"));
    QSignalSpy reloaded(table.get(), &TDataSet::DataChanged);
    server_->Exec(write);
    QTRY_VERIFY_WITH_TIMEOUT(reloaded.count() > 0, 10000);
    QCOMPARE(table->RecordCount(), count);
    QCOMPARE(name(*table), currentName);
    QCOMPARE(table->Locate(QStringLiteral("Name"), key, both), found >= 0);
    if (found < 0)
        return;
    QCOMPARE(table->CurrentRecord(), found);
    QVERIFY(name(*table).startsWith(key, Qt::CaseInsensitive));
    QVERIFY(table->LastError().isEmpty());
}

void PostgresLiveTest::neverStale_data()
{
    QTest::addColumn<Path>("path");
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("key");
    // -1: nothing matches.
    QTest::addColumn<int>("found");
    for (const auto& [pathName, path] :
         {std::pair{"scan", Path::Scan}, std::pair{"index", Path::Index}}) {
        const auto row = [&, pathName = pathName, path = path](const char* what) -> QTestData& {
            return QTest::addRow("%s, %s", pathName, what) << path;
        };
        row("renamed") << "UPDATE t SET Name = 'Renamed ' || (k / 2) WHERE k BETWEEN 2000 AND 3998"
                       << "firm 015" << -1;
        row("deleted") << "DELETE FROM t WHERE k = 3000"
                       << "firm 01500" << -1;
        row("deleted, the next one found") << "DELETE FROM t WHERE k = 3000"
                                           << "firm 0150" << 1501;
        row("truncated") << "TRUNCATE t"
                         << "firm 0" << -1;
    }
}

// The search comes right after another client's commit, before the table has seen it: it moves
// only to a record whose value, as the server holds it now, begins with the key.
void PostgresLiveTest::neverStale()
{
    QFETCH(Path, path);
    QFETCH(QString, write);
    QFETCH(QString, key);
    QFETCH(int, found);
    auto table = open(path);
    table->MoveTo(1500);
    QCOMPARE(name(*table), QStringLiteral("Firm 01500"));
    table->First();
    server_->Exec(write);
    QCOMPARE(table->Locate(QStringLiteral("Name"), key, both), found >= 0);
    if (found < 0) {
        QVERIFY(table->CurrentRecord() <= 0);
        return;
    }
    QVERIFY2(name(*table).startsWith(key, Qt::CaseInsensitive), qPrintable(name(*table)));
    const QString value = name(*table);
    QCOMPARE(server_->Value(QStringLiteral("SELECT Name FROM t WHERE Name = '%1'").arg(value)),
             value);
}

// Writes elsewhere on the server move its log; polls after them read the same table and the
// table stays as it is. A write of the table after them is seen.
void PostgresLiveTest::writesElsewhereAreNoChange()
{
    server_->Exec(QStringLiteral("DROP TABLE IF EXISTS other; CREATE TABLE other (k int)"));
    const auto sent = [this](const QString& part) {
        return server_->StatementsOf(QStringLiteral("incsearch")).filter(part).size();
    };
    const auto polls = [&] {
        return sent(QString::fromLatin1(PostgresChangeWatch::LogPositionQuery()));
    };
    const auto fingerprints = [&] {
        return sent(QStringLiteral("sum(xmin::text::int8)"));
    };
    const qsizetype fingerprinted = fingerprints();
    auto table = open(Path::Scan);
    QSignalSpy reloaded(table.get(), &TDataSet::DataChanged);
    // A write anywhere before the table's first fingerprint may have been a write of it.
    QTRY_VERIFY_WITH_TIMEOUT(fingerprints() > fingerprinted, 10000);
    server_->Exec(QStringLiteral("INSERT INTO other VALUES (1)"));
    const qsizetype before = polls();
    QTRY_VERIFY_WITH_TIMEOUT(polls() >= before + 3, 10000);
    QCoreApplication::processEvents();
    QCOMPARE(reloaded.count(), 0);
    server_->Exec(QStringLiteral("INSERT INTO t VALUES (1, 'Zebra')"));
    QTRY_VERIFY_WITH_TIMEOUT(reloaded.count() > 0, 10000);
    QCOMPARE(table->RecordCount(), rows + 1);
}

// Another session holds the table locked: the found record's confirmation gives up at once and
// the search answers from what was committed; the session's own lock timeout is back after.
void PostgresLiveTest::lockedTableIsNotWaitedFor()
{
    auto table = open(Path::Index);
    table->MoveTo(10);
    QCOMPARE(name(*table), QStringLiteral("Firm 00010"));
    table->First();
    {
        const PostgresServer::Session locker(server_->Server().Connection());
        locker.Exec(QStringLiteral("BEGIN; LOCK TABLE t IN ACCESS EXCLUSIVE MODE"));
        QVERIFY(table->Locate(QStringLiteral("Name"), QStringLiteral("firm 0001"), both));
        QCOMPARE(table->CurrentRecord(), 10);
        locker.Exec(QStringLiteral("ROLLBACK"));
    }
    const QStringList sent = server_->StatementsOf(QStringLiteral("incsearch"));
    const qsizetype brief = sent.lastIndexOf(QStringLiteral("SET lock_timeout = 50"));
    // The read between them failed before the server logged it, parsing it taking the lock.
    QVERIFY(brief >= 0);
    QVERIFY(sent.indexOf(QStringLiteral("SET lock_timeout = 5000"), brief) > brief);
    QVERIFY(table->LastError().isEmpty());
}

void PostgresLiveTest::sessionLost_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("session ended by an administrator") << false;
    QTest::newRow("server restarted") << true;
}

// The next read connects again at once and reads on; the current record stays, and nothing
// is an error.
void PostgresLiveTest::sessionLost()
{
    QFETCH(bool, restart);
    auto table = open(Path::Index);
    table->MoveTo(1500);
    QCOMPARE(name(*table), QStringLiteral("Firm 01500"));
    QSignalSpy errors(table.get(), &TDataSet::ErrorChanged);
    if (restart)
        server_->Server().Restart();
    else
        QVERIFY(server_->TerminateSessions() >= 1);
    QCOMPARE(table->Value(100, 1).toString(), QStringLiteral("Firm 00100"));
    QVERIFY(table->Locate(QStringLiteral("Name"), QStringLiteral("firm 0010"), both));
    QCOMPARE(table->CurrentRecord(), 100);
    QVERIFY(table->Locate(QStringLiteral("Name"), QStringLiteral("firm 01999"), both));
    QCOMPARE(table->CurrentRecord(), 1999);
    QCOMPARE(errors.count(), 0);
}

// While the server is away the table says once that it is connecting again, shows what it
// read and nothing as NULL, and raises nothing a user would see; a try to connect comes only
// after a pause. Once the server is back and the pause has passed, it reads on from its
// current record.
void PostgresLiveTest::serverAwayAndBack()
{
    TTimeStamp now{36'000'000, 700'000};
    LocalClock::SetSource([&now] { return now; });
    auto table = open(Path::Scan);
    table->MoveTo(1500);
    QCOMPARE(name(*table), QStringLiteral("Firm 01500"));
    QSignalSpy errors(table.get(), &TDataSet::ErrorChanged);
    QSignalSpy notices(table.get(), &TDataSet::NoticeChanged);
    server_->Server().Shutdown();
    const QVariant unread = table->Value(100, 1);
    QVERIFY(!unread.isNull());
    QCOMPARE(unread.toString(), QString());
    QVERIFY2(table->Notice().contains(u"Connecting again"), qPrintable(table->Notice()));
    QVERIFY_THROWS_EXCEPTION(
        EAbort, table->Locate(QStringLiteral("Name"), QStringLiteral("firm 00100"), both));
    QCOMPARE(table->CurrentRecord(), 1500);
    QCOMPARE(name(*table), QStringLiteral("Firm 01500"));
    server_->Server().StartAgain();
    // The pause after the failed try has not passed.
    QVERIFY(!table->Value(200, 1).isNull());
    QCOMPARE(table->Value(200, 1).toString(), QString());
    QCOMPARE(notices.count(), 1);
    now.Time += 1000;
    QVERIFY(table->Locate(QStringLiteral("Name"), QStringLiteral("firm 00100"), both));
    QCOMPARE(table->CurrentRecord(), 100);
    QCOMPARE(table->Value(200, 1).toString(), QStringLiteral("Firm 00200"));
    QCOMPARE(table->Notice(), QString());
    QCOMPARE(notices.count(), 2);
    QCOMPARE(errors.count(), 0);
}

QTEST_GUILESS_MAIN(PostgresLiveTest)
#include "tst_postgreslive.moc"
