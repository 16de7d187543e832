#include "PostgresFixture.h"
#include "SqliteFixture.h"

#include "data/DatabaseRegistry.h"
#include "data/Field.h"
#include "data/Table.h"
#include "data/engine/DatabaseAddress.h"
#include "data/engine/RowCursor.h"
#include "data/locate/TableSearch.h"
#include "data/postgresql/PostgresDatabase.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
const TLocateOptions both = TLocateOption::CaseInsensitive | TLocateOption::PartialKey;
constexpr int rows = 20000;

QString name(TTable& table)
{
    return table.FieldByName(QStringLiteral("Name"))->DisplayText();
}

QString sessionsOn(const PostgresServer& server)
{
    return server.Value(QStringLiteral(
        "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'incsearch'"));
}
} // namespace

// A primary and a streaming standby of its own: a table opened through several hosts reads
// where libpq's target_session_attrs sends it, follows the primary's commits through the
// standby, moves to the primary when the standby goes, and a read that the standby cancels
// for a conflict with its replay goes on where it was.
class PostgresStandbyTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void readsThroughTheStandby();
    void stoppedStandbyMovesToThePrimary();
    void recoveryConflictResumesTheRead();

private:
    std::unique_ptr<TTable> open();

    std::unique_ptr<PostgresFixture> primary_;
    std::unique_ptr<QTemporaryDir> standbyFolder_;
    std::unique_ptr<PostgresServer> standby_;
    std::unique_ptr<SqliteFixture> aliases_;
};

void PostgresStandbyTest::initTestCase()
{
    try {
        primary_ = std::make_unique<PostgresFixture>();
        primary_->Exec(QStringLiteral("CREATE TABLE t (k int PRIMARY KEY, Name text); "
                                      "INSERT INTO t SELECT i, 'Firm ' || lpad(i::text, 5, '0') "
                                      "FROM generate_series(0, %1) i")
                           .arg(rows - 1));
        standbyFolder_ = std::make_unique<QTemporaryDir>();
        // The server's user must reach its own folder inside ours.
        QFile::setPermissions(standbyFolder_->path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner | QFileDevice::ExeOther);
        // A conflict with the replay cancels the read at once.
        standby_ = std::make_unique<PostgresServer>(
            standbyFolder_->filePath(QStringLiteral("standby")), primary_->Server(),
            QStringList{QStringLiteral("max_standby_streaming_delay=0"),
                        QStringLiteral("hot_standby_feedback=off")});
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
}

void PostgresStandbyTest::cleanupTestCase()
{
    standby_.reset();
    primary_.reset();
}

void PostgresStandbyTest::init()
{
    primary_->Exec(QStringLiteral("DELETE FROM t WHERE k >= %1").arg(rows));
    standby_->WaitForReplay(primary_->Server());
    aliases_ = std::make_unique<SqliteFixture>();
    aliases_->AddAliasSection(QStringLiteral("PG"),
                              {QStringLiteral("Driver=PostgreSQL"),
                               QStringLiteral("Connection=\"host=%1,%2 port=5432 dbname=%3 user=%4 "
                                              "target_session_attrs=prefer-standby\"")
                                   .arg(standby_->SocketFolder(), primary_->Server().SocketFolder(),
                                        QString::fromLatin1(PostgresServer::Database),
                                        QString::fromLatin1(PostgresServer::Superuser))});
}

void PostgresStandbyTest::cleanup()
{
    DatabaseRegistry::Instance().CloseAll();
    aliases_.reset();
    if (!standby_->Running())
        standby_->StartAgain();
}

std::unique_ptr<TTable> PostgresStandbyTest::open()
{
    auto table = std::make_unique<TTable>();
    table->SetDatabaseName(QStringLiteral("PG"));
    table->SetTableName(QStringLiteral("t"));
    table->Open();
    return table;
}

// Opened through the standby, the table reads there only, and a row committed on the primary
// is found once the standby has replayed it.
void PostgresStandbyTest::readsThroughTheStandby()
{
    auto table = open();
    QVERIFY(table->Search().WaitForIndex(QStringLiteral("Name")));
    QCOMPARE(sessionsOn(primary_->Server()), QStringLiteral("0"));
    QVERIFY(sessionsOn(*standby_).toInt() >= 1);
    QSignalSpy reloaded(table.get(), &TDataSet::DataChanged);
    primary_->Exec(QStringLiteral("INSERT INTO t VALUES (%1, 'Zebra new')").arg(rows));
    QTRY_VERIFY_WITH_TIMEOUT(reloaded.count() > 0, 10000);
    QVERIFY(table->Locate(QStringLiteral("Name"), QStringLiteral("zebra"), both));
    QCOMPARE(table->CurrentRecord(), rows);
    QCOMPARE(sessionsOn(primary_->Server()), QStringLiteral("0"));
}

// The standby stops: the next read connects to the primary, the current record stays, and no
// read fails.
void PostgresStandbyTest::stoppedStandbyMovesToThePrimary()
{
    auto table = open();
    table->MoveTo(1500);
    QCOMPARE(name(*table), QStringLiteral("Firm 01500"));
    QSignalSpy errors(table.get(), &TDataSet::ErrorChanged);
    standby_->Shutdown();
    QCOMPARE(table->Value(100, 1).toString(), QStringLiteral("Firm 00100"));
    QCOMPARE(table->CurrentRecord(), 1500);
    QCOMPARE(name(*table), QStringLiteral("Firm 01500"));
    QVERIFY(table->Locate(QStringLiteral("Name"), QStringLiteral("firm 19999"), both));
    QCOMPARE(table->CurrentRecord(), 19999);
    QVERIFY(sessionsOn(primary_->Server()).toInt() >= 1);
    QCOMPARE(errors.count(), 0);
}

// The primary locks the table while a long read of keys streams from the standby: replaying
// the lock ends the read's transaction, and the read goes on after the last row it had, each
// row once.
void PostgresStandbyTest::recoveryConflictResumesTheRead()
{
    DatabaseAddress address;
    address.Driver = QStringLiteral("PostgreSQL");
    address.Location = standby_->Connection();
    PostgresDatabase database(address);
    const TableDescription table = database.Describe({QStringLiteral("t")});
    ReadRequest request;
    request.Columns = {1};
    request.WithKey = true;
    request.Action = QStringLiteral("read the names");
    const std::unique_ptr<RowCursor> cursor = database.Read(table, request);
    const auto conflicts = [this] {
        return standby_
            ->Value(QStringLiteral("SELECT confl_lock FROM pg_stat_database_conflicts "
                                   "WHERE datname = current_database()"))
            .toInt();
    };
    const int before = conflicts();
    int read = 0;
    for (; read < 600; ++read) {
        QVERIFY(cursor->Next());
        QCOMPARE(cursor->Value(0).Bytes,
                 QStringLiteral("Firm %1").arg(read, 5, 10, QChar(u'0')).toUtf8());
    }
    primary_->Exec(QStringLiteral("BEGIN; LOCK TABLE t IN ACCESS EXCLUSIVE MODE; COMMIT"));
    QTRY_VERIFY_WITH_TIMEOUT(conflicts() > before, 10000);
    for (; cursor->Next(); ++read)
        QCOMPARE(cursor->Value(0).Bytes,
                 QStringLiteral("Firm %1").arg(read, 5, 10, QChar(u'0')).toUtf8());
    QCOMPARE(read, rows);
}

QTEST_GUILESS_MAIN(PostgresStandbyTest)
#include "tst_postgresstandby.moc"
