#include "PostgresFixture.h"
#include "SqliteFixture.h"

#include "core/EAbort.h"
#include "core/Exception.h"
#include "core/LocalClock.h"
#include "data/DatabaseRegistry.h"
#include "data/Drivers.h"
#include "data/Field.h"
#include "data/Table.h"
#include "data/TableCatalog.h"
#include "data/TableChooser.h"
#include "data/engine/DatabaseAddress.h"
#include "data/engine/Driver.h"
#include "data/engine/EConnectionLost.h"
#include "data/engine/RowCursor.h"
#include "data/locate/KeptIndexCache.h"
#include "data/locate/TableSearch.h"
#include "data/postgresql/PostgresDatabase.h"
#include "data/records/OpenTable.h"
#include "data/records/RecordOrder.h"
#include "data/records/WorkerStepHook.h"
#include "data/records/WorkerThreads.h"

#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {
const TLocateOptions both = TLocateOption::CaseInsensitive | TLocateOption::PartialKey;

QStringList column(TTable& table, int field)
{
    QStringList values;
    for (qint64 record = 0; record < table.RecordCount(); ++record)
        values.append(table.Value(record, field).toString());
    return values;
}

// What reads of `ranges`, one after another, give: each record's value of `field`, or its key
// (the key's cells apart) when `field` is negative.
QStringList readInRanges(EngineConnection& connection, const TableDescription& table,
                         const std::vector<ReadRequest>& ranges, int field)
{
    QStringList read;
    for (ReadRequest range : ranges) {
        if (field >= 0)
            range.Columns = {field};
        range.WithKey = field < 0;
        range.Action = QStringLiteral("read a range");
        const std::unique_ptr<RowCursor> cursor = connection.Read(table, range);
        while (cursor->Next()) {
            if (field >= 0) {
                read.append(QString::fromUtf8(cursor->Value(0).Bytes));
                continue;
            }
            QStringList key;
            for (const Cell& cell : cursor->Key())
                key.append(QString::fromUtf8(cell.Bytes));
            read.append(key.join(u'|'));
        }
    }
    return read;
}

// The first of `values`, in order, that begins with `key` whatever the case; -1 for none.
qint64 firstBeginningWith(const QStringList& values, const QString& key)
{
    for (qsizetype record = 0; record < values.size(); ++record) {
        if (values[record].startsWith(key, Qt::CaseInsensitive))
            return record;
    }
    return -1;
}

// The planner's estimate of `table`'s size becomes `rows`, as after an ANALYZE that sampled
// badly; autovacuum is off in the test server, so it stays.
QString fakeEstimate(const QString& table, qint64 rows)
{
    return QStringLiteral("UPDATE pg_class SET reltuples = %2, relpages = greatest(1, "
                          "pg_relation_size(oid) / 8192) WHERE oid = '%1'::regclass")
        .arg(table)
        .arg(rows);
}
// A message about a failed read says why, in the server's or libpq's words: never an empty
// cause after its colon or in its brackets.
void requireCause(const QString& message)
{
    QVERIFY2(!message.contains(u"()") && !message.contains(u": .") &&
                 !message.trimmed().endsWith(u':'),
             qPrintable(message));
}
} // namespace

// Tables on a private PostgreSQL server: how their records are ordered and read, every fault a
// server brings, and that nothing our sessions send can write.
class PostgresTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void opensWithKindsInKeyOrder();
    void numbersBeyondTheirTypeShowTheirText();
    void recordOrder_data();
    void recordOrder();
    void noUsableKey_data();
    void noUsableKey();
    void aliasErrors_data();
    void aliasErrors();
    void serverFaults_data();
    void serverFaults();
    void identifiersAreQuoted();
    void jumpsAreKeysetReads();
    void sessionsCannotWrite();
    void serverTablesAreNotKept();
    void estimateTooLarge();
    void estimateTooSmall();
    void columnReadsInArraysAsInRows_data();
    void columnReadsInArraysAsInRows();
    void droppedWhileScrolling();
    void droppedBeforeASearch();
    void serverGoneSaysWhyAndWaitsBeforeTryingAgain();
    void catalogCountsWithoutCountingLargeTables();
    void droppedWhileIndexing();
    void parallelRangesGiveEveryRecordOnce_data();
    void parallelRangesGiveEveryRecordOnce();
    void buildsWhenTheServerRefusesReaders();

private:
    std::unique_ptr<TTable> open(const QString& alias, const QString& tableName) const;
    QString openError(const QString& alias, const QString& tableName) const;
    // A new schema, empty, and an alias of it with `more` lines; returns the schema.
    QString freshSchema(const QString& alias, const QStringList& more = {});

    std::unique_ptr<PostgresFixture> server_;
    std::unique_ptr<SqliteFixture> aliases_;
    int schemas_ = 0;
};

void PostgresTest::initTestCase()
{
    try {
        server_ = std::make_unique<PostgresFixture>();
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
    server_->Exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'secret'; "
                                 "CREATE ROLE reader LOGIN; "
                                 "CREATE TABLE faults (k int PRIMARY KEY); "
                                 "CREATE TABLE slow (k int PRIMARY KEY); "
                                 "INSERT INTO slow SELECT generate_series(1, 300000)")
                      .arg(QString::fromLatin1(PostgresServer::PasswordUser)));
}

void PostgresTest::cleanupTestCase()
{
    server_.reset();
}

void PostgresTest::init()
{
    aliases_ = std::make_unique<SqliteFixture>();
    aliases_->AddAliasSection(QStringLiteral("PG"), server_->AliasLines());
}

void PostgresTest::cleanup()
{
    DatabaseRegistry::Instance().CloseAll();
    aliases_.reset();
}

std::unique_ptr<TTable> PostgresTest::open(const QString& alias, const QString& tableName) const
{
    auto table = std::make_unique<TTable>();
    table->SetDatabaseName(alias);
    table->SetTableName(tableName);
    table->Open();
    return table;
}

QString PostgresTest::openError(const QString& alias, const QString& tableName) const
{
    try {
        open(alias, tableName);
    } catch (const Exception& error) {
        return error.Message();
    }
    return QStringLiteral("opened");
}

Q_DECLARE_METATYPE(std::optional<qint64>)

QString PostgresTest::freshSchema(const QString& alias, const QStringList& more)
{
    const QString schema = QStringLiteral("s%1").arg(++schemas_);
    server_->Exec(QStringLiteral("CREATE SCHEMA %1").arg(schema));
    aliases_->AddAliasSection(
        alias, server_->AliasLines(QStringList{QStringLiteral("Schema=") + schema} + more));
    return schema;
}

void PostgresTest::opensWithKindsInKeyOrder()
{
    freshSchema(QStringLiteral("KINDS"));
    server_->Exec(
        QStringLiteral(
            "CREATE DOMAIN s%1.money AS numeric(8,2); "
            "CREATE TABLE s%1.kinds (No int8 PRIMARY KEY, Small int2, Name varchar(20), "
            "Code char(3), Rate float8, Price s%1.money, Born date, Seen timestamptz, Photo bytea, "
            "Flag bool); "
            "INSERT INTO s%1.kinds VALUES (20, 2, 'b', 'xy', 2.5, 10.25, '2024-03-01', "
            "'2024-03-01 12:30:00+00', '\\x0102', true), (10, 1, 'a', NULL, NULL, NULL, NULL, "
            "NULL, "
            "NULL, false)")
            .arg(schemas_));
    auto kinds = open(QStringLiteral("KINDS"), QStringLiteral("kinds.db"));
    QCOMPARE(kinds->RecordCount(), 2);
    QList<TFieldKind> fieldKinds;
    for (const TField* field : kinds->Fields())
        fieldKinds.append(field->Kind());
    QCOMPARE(fieldKinds,
             QList<TFieldKind>({TFieldKind::Integer, TFieldKind::Integer, TFieldKind::Text,
                                TFieldKind::Text, TFieldKind::Real, TFieldKind::Real,
                                TFieldKind::DateTime, TFieldKind::DateTime, TFieldKind::Binary,
                                TFieldKind::Text}));
    QCOMPARE(kinds->Value(0, 0), QVariant(qint64(10)));
    QCOMPARE(kinds->Value(1, 2).toString(), QStringLiteral("b"));
    QCOMPARE(kinds->Value(1, 3).toString(), QStringLiteral("xy "));
    QCOMPARE(kinds->Value(1, 4), QVariant(2.5));
    QCOMPARE(kinds->Value(1, 5), QVariant(10.25));
    QCOMPARE(kinds->Value(1, 8), QVariant(QByteArray("\x01\x02")));
    QCOMPARE(kinds->Value(1, 9).toString(), QStringLiteral("t"));
    QVERIFY(kinds->Value(0, 3).isNull());
    QVERIFY(kinds->Locate(QStringLiteral("Seen"), QStringLiteral("2024-03-01T12:30:00Z"), {}));
    QCOMPARE(kinds->CurrentRecord(), 1);
    QVERIFY(kinds->Locate(QStringLiteral("Born"), QStringLiteral("2024-03-01"), {}));
    QVERIFY(kinds->Locate(QStringLiteral("Price"), QStringLiteral("10.25"), {}));
    QVERIFY(!kinds->Locate(QStringLiteral("Small"), QStringLiteral("3"), {}));
    QCOMPARE(kinds->Location(), QStringLiteral("incsearch (schema s%1) on %2:5432")
                                    .arg(schemas_)
                                    .arg(server_->Server().SocketFolder()));
}

// A numeric larger than a double holds is shown as the server wrote it, never as 0.
void PostgresTest::numbersBeyondTheirTypeShowTheirText()
{
    freshSchema(QStringLiteral("HUGE"));
    const QString huge = QStringLiteral("1") + QString(400, u'0');
    server_->Exec(QStringLiteral("CREATE TABLE s%1.huge (No int8 PRIMARY KEY, Amount numeric); "
                                 "INSERT INTO s%1.huge VALUES (1, %2), (2, 2.5)")
                      .arg(schemas_)
                      .arg(huge));
    auto table = open(QStringLiteral("HUGE"), QStringLiteral("huge"));
    QCOMPARE(table->Value(0, 1).toString(), huge);
    QCOMPARE(table->Value(1, 1), QVariant(2.5));
}

void PostgresTest::recordOrder_data()
{
    QTest::addColumn<QString>("statements"); // %1 is the schema
    QTest::addColumn<QStringList>("expected");
    const QString values = QStringLiteral("INSERT INTO %1.t (k, Name) VALUES ");
    QTest::newRow("integer key") << "CREATE TABLE %1.t (k int PRIMARY KEY, Name text); " + values +
                                        "(50, 'c'), (-7, 'a'), (9, 'b')"
                                 << QStringList{"a", "b", "c"};
    QTest::newRow("text key in the server's collation")
        << "CREATE TABLE %1.t (k text PRIMARY KEY, Name text); " + values +
               "('b', 'b'), ('c', 'c'), ('a', 'a')"
        << QStringList{"a", "b", "c"};
    QTest::newRow("composite key")
        << QStringLiteral("CREATE TABLE %1.t (Name text, k int, j text, PRIMARY KEY (k, j)); "
                          "INSERT INTO %1.t VALUES ('d', 2, 'a'), ('b', 1, 'b'), ('a', 1, 'a'), "
                          "('c', 1, 'c')")
        << QStringList{"a", "b", "c", "d"};
    QTest::newRow("unique index on columns without NULLs")
        << "CREATE TABLE %1.t (k int NOT NULL, Name text); CREATE UNIQUE INDEX ON %1.t (k); " +
               values + "(3, 'c'), (1, 'a'), (2, 'b')"
        << QStringList{"a", "b", "c"};
    QTest::newRow("primary key before a narrower unique index")
        << QStringLiteral("CREATE TABLE %1.t (k int NOT NULL UNIQUE, a int, b int, Name text, "
                          "PRIMARY KEY (a, b)); INSERT INTO %1.t VALUES (1, 2, 1, 'c'), "
                          "(2, 1, 2, 'b'), (3, 1, 1, 'a')")
        << QStringList{"a", "b", "c"};
    QTest::newRow("unique index that admits NULLs passed over")
        << QStringLiteral("CREATE TABLE %1.t (u int UNIQUE, k int NOT NULL UNIQUE, Name text); "
                          "INSERT INTO %1.t VALUES (1, 3, 'c'), (NULL, 1, 'a'), (2, 2, 'b')")
        << QStringList{"a", "b", "c"};
    QTest::newRow("materialized view with a unique index")
        << QStringLiteral("CREATE TABLE %1.base (k int PRIMARY KEY, Name text); "
                          "INSERT INTO %1.base VALUES (2, 'b'), (1, 'a'); "
                          "CREATE MATERIALIZED VIEW %1.t AS SELECT k, Name FROM %1.base; "
                          "CREATE UNIQUE INDEX ON %1.t (k)")
        << QStringList{"a", "b"};
}

void PostgresTest::recordOrder()
{
    QFETCH(QString, statements);
    QFETCH(QStringList, expected);
    server_->Exec(statements.arg(freshSchema(QStringLiteral("ORDER"))));
    auto table = open(QStringLiteral("ORDER"), QStringLiteral("t"));
    QCOMPARE(column(*table, table->FieldByName(QStringLiteral("Name"))->Index()), expected);
    QVERIFY(table->Locate(QStringLiteral("Name"), expected.last(), both));
    QCOMPARE(table->CurrentRecord(), expected.size() - 1);
}

void PostgresTest::noUsableKey_data()
{
    QTest::addColumn<QString>("statements");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no key") << "CREATE TABLE %1.t (Name text)"
                            << "neither a primary key nor a unique index";
    QTest::newRow("unique index admitting NULLs") << "CREATE TABLE %1.t (k int UNIQUE, Name text)"
                                                  << "neither a primary key";
    QTest::newRow("partial unique index") << "CREATE TABLE %1.t (k int NOT NULL, Name text); "
                                             "CREATE UNIQUE INDEX ON %1.t (k) WHERE k > 0"
                                          << "neither a primary key";
    QTest::newRow("unique index on an expression")
        << "CREATE TABLE %1.t (k text NOT NULL, Name text); "
           "CREATE UNIQUE INDEX ON %1.t (lower(k))"
        << "neither a primary key";
    QTest::newRow("view") << "CREATE TABLE %1.base (k int PRIMARY KEY); "
                             "CREATE VIEW %1.t AS SELECT k FROM %1.base ORDER BY k"
                          << "a view has no key";
}

void PostgresTest::noUsableKey()
{
    QFETCH(QString, statements);
    QFETCH(QString, expected);
    server_->Exec(statements.arg(freshSchema(QStringLiteral("NOKEY"))));
    const QString error = openError(QStringLiteral("NOKEY"), QStringLiteral("t.db"));
    QVERIFY2(error.contains(expected) && error.contains(u"\"t\"") &&
                 error.contains(u"no stable order"),
             qPrintable(error));
}

void PostgresTest::aliasErrors_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("expected");
    const QString connection = server_->Server().Connection();
    QTest::newRow("password in the connection string")
        << QStringList{"Driver=PostgreSQL", "Connection=\"" + connection + " password=secret\""}
        << "~/.pgpass";
    QTest::newRow("password in a connection URI")
        << QStringList{"Driver=PostgreSQL", "Connection=postgresql://clerk:secret@db.example/shop"}
        << "~/.pgpass";
    QTest::newRow("no Connection") << QStringList{"Driver=PostgreSQL"} << "gives no Connection";
    QTest::newRow("a file for a server")
        << QStringList{"Driver=postgresql", "Path=db"} << "gives Path or Database";
    QTest::newRow("a connection for SQLite")
        << QStringList{"Connection=\"" + connection + "\""} << "gives Connection or Schema";
    QTest::newRow("connection string that does not parse")
        << QStringList{"Driver=PostgreSQL", "Connection=\"host='unterminated\""}
        << "not a valid connection string";
    QTest::newRow("statement timeout that is no number")
        << QStringList{"Driver=PostgreSQL", "Connection=\"" + connection + "\"",
                       "StatementTimeout=soon"}
        << "StatementTimeout=soon";
}

void PostgresTest::aliasErrors()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, expected);
    aliases_->AddAliasSection(QStringLiteral("BAD"), lines);
    const QString error = openError(QStringLiteral("BAD"), QStringLiteral("customer.db"));
    QVERIFY2(error.contains(expected) && error.contains(u"\"BAD\""), qPrintable(error));
    QVERIFY2(!error.contains(u"secret"), qPrintable(error));
}

void PostgresTest::serverFaults_data()
{
    QTest::addColumn<QString>("connection"); // %1: the server's socket folder
    QTest::addColumn<QStringList>("more");
    QTest::addColumn<QString>("tableName");
    QTest::addColumn<QStringList>("expected");
    const QString table = QStringLiteral("faults.db");
    QTest::newRow("server not running")
        << "host=%1/nothing dbname=incsearch user=incsearch" << QStringList() << table
        << QStringList{"Cannot connect to the PostgreSQL server", "No such file or directory"};
    QTest::newRow("wrong port") << "host=%1 port=5999 dbname=incsearch user=incsearch"
                                << QStringList() << table
                                << QStringList{"Cannot connect", ".s.PGSQL.5999"};
    QTest::newRow("wrong host") << "hostaddr=127.0.0.1 port=1 dbname=incsearch user=incsearch"
                                << QStringList() << table
                                << QStringList{"Cannot connect", "Connection refused"};
    QTest::newRow("authentication without a password")
        << "host=%1 dbname=incsearch user=incsearch_password" << QStringList() << table
        << QStringList{"password of user \"incsearch_password\"", "~/.pgpass", "PGPASSFILE"};
    QTest::newRow("database missing") << "host=%1 dbname=nowhere user=incsearch" << QStringList()
                                      << table << QStringList{"\"nowhere\" does not exist"};
    QTest::newRow("schema missing")
        << "host=%1 dbname=incsearch user=incsearch" << QStringList{"Schema=nowhere"} << table
        << QStringList{"no schema \"nowhere\""};
    QTest::newRow("table missing")
        << "host=%1 dbname=incsearch user=incsearch" << QStringList() << "absent.db"
        << QStringList{"no table or view named \"absent.db\" or \"absent\"", "\"faults\""};
    QTest::newRow("permission denied")
        << "host=%1 dbname=incsearch user=reader" << QStringList() << table
        << QStringList{"user \"reader\" is not allowed", "permission denied", "\"faults\""};
    QTest::newRow("statement timeout on a large count")
        << "host=%1 dbname=incsearch user=incsearch" << QStringList{"StatementTimeout=0.001"}
        << "slow.db" << QStringList{"statement timeout of 0.001 s"};
}

void PostgresTest::serverFaults()
{
    QFETCH(QString, connection);
    QFETCH(QStringList, more);
    QFETCH(QString, tableName);
    QFETCH(QStringList, expected);
    aliases_->AddAliasSection(
        QStringLiteral("FAULT"),
        QStringList{
            QStringLiteral("Driver=PostgreSQL"),
            QStringLiteral("Connection=\"%1\"")
                .arg(connection.replace(QStringLiteral("%1"), server_->Server().SocketFolder()))} +
            more);
    const QString error = openError(QStringLiteral("FAULT"), tableName);
    for (const QString& part : std::as_const(expected))
        QVERIFY2(error.contains(part), qPrintable(error));
}

void PostgresTest::identifiersAreQuoted()
{
    // Quoted for the INI reader, whose backslash keeps a double quote in the value.
    aliases_->AddAliasSection(
        QStringLiteral("ODD"),
        server_->AliasLines({QStringLiteral("Schema=\"we\\\"ird sch ema\""),
                             QStringLiteral("Table=\"Kunden \\\"Tabelle\\\" ü\"")}));
    server_->Exec(QStringLiteral(
        "CREATE SCHEMA \"we\"\"ird sch ema\"; "
        "CREATE TABLE \"we\"\"ird sch ema\".\"Kunden \"\"Tabelle\"\" ü\" "
        "(\"Schlüssel \"\"k\"\"\" text, \"Größe; DROP\" int, \"Firma\" text, "
        "PRIMARY KEY (\"Schlüssel \"\"k\"\"\", \"Größe; DROP\")); "
        "INSERT INTO \"we\"\"ird sch ema\".\"Kunden \"\"Tabelle\"\" ü\" SELECT "
        "'key ' || lpad(i::text, 5, '0'), i % 7, 'Firma ' || i FROM generate_series(1, 1000) i"));
    auto table = open(QStringLiteral("ODD"), QStringLiteral("customer.db"));
    QCOMPARE(table->OpenTableName(), QStringLiteral("Kunden \"Tabelle\" ü"));
    QCOMPARE(table->FieldCount(), 3);
    QCOMPARE(table->Field(1)->FieldName(), QStringLiteral("Größe; DROP"));
    table->Last();
    QCOMPARE(table->Value(999, 2).toString(), QStringLiteral("Firma 1000"));
    QVERIFY(table->Locate(QStringLiteral("Firma"), QStringLiteral("firma 999"), both));
    QCOMPARE(table->CurrentRecord(), 998);
}

// A jump far into a table whose key is not dense reads from a checkpoint key, whatever it costs
// to find the checkpoints first; no read skips more than a checkpoint's span.
void PostgresTest::jumpsAreKeysetReads()
{
    freshSchema(QStringLiteral("JUMP"));
    server_->Exec(QStringLiteral("CREATE TABLE s%1.t (k text PRIMARY KEY, Name text); "
                                 "INSERT INTO s%1.t SELECT 'k' || lpad(i::text, 6, '0'), "
                                 "'name ' || i FROM generate_series(1, 5000) i")
                      .arg(schemas_));
    const qsizetype before = server_->StatementsOf(QStringLiteral("incsearch")).size();
    auto table = open(QStringLiteral("JUMP"), QStringLiteral("t.db"));
    QCOMPARE(table->RecordCount(), 5000);
    for (const qint64 record : {4999, 2500, 300, 4321}) {
        table->MoveTo(record);
        QCOMPARE(table->FieldByName(QStringLiteral("Name"))->DisplayText(),
                 QStringLiteral("name %1").arg(record + 1));
    }
    const QStringList sent = server_->StatementsOf(QStringLiteral("incsearch")).mid(before);
    QVERIFY(!sent.filter(QStringLiteral(" WHERE \"k\" >= $1 ORDER BY \"k\" LIMIT $2")).isEmpty());
    for (const QString& statement : sent)
        QVERIFY2(!statement.contains(u"OFFSET"), qPrintable(statement));
}

// The server logs every statement with its session's application name: ours only read, in
// sessions that cannot write.
void PostgresTest::sessionsCannotWrite()
{
    freshSchema(QStringLiteral("LOG"));
    server_->Exec(QStringLiteral("CREATE TABLE s%1.t (k int PRIMARY KEY, Name text); "
                                 "INSERT INTO s%1.t SELECT i, 'name ' || i "
                                 "FROM generate_series(1, 3000) i")
                      .arg(schemas_));
    {
        auto table = open(QStringLiteral("LOG"), QStringLiteral("t.db"));
        table->Last();
        QVERIFY(table->Locate(QStringLiteral("Name"), QStringLiteral("NAME 2999"), both));
        QVERIFY(table->Search().WaitForIndex(QStringLiteral("Name")));
        QVERIFY(table->Locate(QStringLiteral("k"), QStringLiteral("1500"), both));
    }
    const QStringList sent = server_->StatementsOf(QStringLiteral("incsearch"));
    QVERIFY(sent.contains(QStringLiteral("SET default_transaction_read_only = on; SET "
                                         "statement_timeout = 30000; SET lock_timeout = 5000; "
                                         "SET DateStyle = 'ISO, YMD'; SET bytea_output = 'hex'; "
                                         "SET extra_float_digits = 1")));
    static const QRegularExpression reading(QStringLiteral(
        "^(SET (default_transaction_read_only|statement_timeout|lock_timeout|"
        "DateStyle|bytea_output|extra_float_digits) |SELECT |WITH chosen AS \\(SELECT |"
        "BEGIN READ ONLY$|"
        "DECLARE incsearch_read_\\d+ NO SCROLL CURSOR FOR SELECT |FETCH FORWARD "
        "\\d+ FROM incsearch_read_\\d+$|CLOSE incsearch_read_\\d+$|COMMIT$)"));
    for (const QString& statement : sent)
        QVERIFY2(reading.match(statement).hasMatch(), qPrintable(statement));
    QVERIFY(sent.size() > 10);
}

// A server gives no marker of its tables' content that a later session could trust, so a
// server table's index is never kept.
void PostgresTest::serverTablesAreNotKept()
{
    freshSchema(QStringLiteral("KEPT"));
    server_->Exec(QStringLiteral("CREATE TABLE s%1.t (k int PRIMARY KEY, Name text); "
                                 "INSERT INTO s%1.t SELECT i, 'name ' || i "
                                 "FROM generate_series(1, 3000) i")
                      .arg(schemas_));
    const QDir cache(KeptIndexCache::Folder());
    const QStringList before = cache.entryList(QDir::Files);
    auto table = open(QStringLiteral("KEPT"), QStringLiteral("t.db"));
    QVERIFY(table->Search().WaitForIndex(QStringLiteral("Name")));
    table->Search().WaitForKeptIndexes();
    QCOMPARE(cache.entryList(QDir::Files), before);
}

// The planner believes the table ten times larger than it is: the grid shows that many rows
// until the worker has counted it, or until a read from the start comes back short at the real
// end. The last record is the table's own all the same, read from the end.
void PostgresTest::estimateTooLarge()
{
    freshSchema(QStringLiteral("EST"));
    server_->Exec(QStringLiteral("CREATE TABLE s%1.t (k text PRIMARY KEY, Name text); "
                                 "INSERT INTO s%1.t SELECT 'k' || lpad(i::text, 7, '0'), "
                                 "'name ' || i FROM generate_series(1, 30000) i; ")
                      .arg(schemas_) +
                  fakeEstimate(QStringLiteral("s%1.t").arg(schemas_), 300000));
    for (const bool waitForTheWorker : {false, true}) {
        auto table = open(QStringLiteral("EST"), QStringLiteral("t.db"));
        QSignalSpy changed(table.get(), &TDataSet::RecordCountChanged);
        QCOMPARE(table->RecordCount(), 300000);
        if (waitForTheWorker) {
            table->WaitForRecordCount();
        } else {
            table->Last();
            QCOMPARE(table->Value(299999, 1).toString(), QStringLiteral("name 30000"));
            QVERIFY(table->Value(100000, 1).isNull());
            QCoreApplication::processEvents();
        }
        QCOMPARE(table->RecordCount(), 30000);
        QCOMPARE(changed.count(), 1);
        if (!waitForTheWorker)
            QCOMPARE(table->CurrentRecord(), 29999);
        table->Last();
        QCOMPARE(table->FieldByName(QStringLiteral("Name"))->DisplayText(),
                 QStringLiteral("name 30000"));
        table->WaitForRecordCount();
        QCOMPARE(table->RecordCount(), 30000);
        QCOMPARE(changed.count(), 1);
    }
}

// The planner believes the table smaller than it is: a search that finds a record past the
// estimate waits for the exact count, then moves there.
void PostgresTest::estimateTooSmall()
{
    freshSchema(QStringLiteral("EST"));
    server_->Exec(QStringLiteral("CREATE TABLE s%1.t (k int PRIMARY KEY, Name text); "
                                 "INSERT INTO s%1.t SELECT i, 'name ' || i "
                                 "FROM generate_series(1, 150000) i; ")
                      .arg(schemas_) +
                  fakeEstimate(QStringLiteral("s%1.t").arg(schemas_), 120000));
    auto table = open(QStringLiteral("EST"), QStringLiteral("t.db"));
    QCOMPARE(table->RecordCount(), 120000);
    QVERIFY(table->Locate(QStringLiteral("k"), QStringLiteral("149000"), {}));
    QCOMPARE(table->RecordCount(), 150000);
    QCOMPARE(table->CurrentRecord(), 148999);
    table->Last();
    QCOMPARE(table->FieldByName(QStringLiteral("Name"))->DisplayText(),
             QStringLiteral("name 150000"));
}

// The server ends the table's session: the next read connects again and goes on where it was,
// with no error.
void PostgresTest::droppedWhileScrolling()
{
    freshSchema(QStringLiteral("DROP"));
    server_->Exec(QStringLiteral("CREATE TABLE s%1.t (k int PRIMARY KEY, Name text); "
                                 "INSERT INTO s%1.t SELECT i, 'name ' || i "
                                 "FROM generate_series(1, 3000) i")
                      .arg(schemas_));
    auto table = open(QStringLiteral("DROP"), QStringLiteral("t.db"));
    QCOMPARE(table->Value(10, 1).toString(), QStringLiteral("name 11"));
    QVERIFY(server_->TerminateSessions() >= 1);
    QCOMPARE(table->Value(2500, 1).toString(), QStringLiteral("name 2501"));
    QCOMPARE(table->Value(10, 1).toString(), QStringLiteral("name 11"));
    QVERIFY(server_->TerminateSessions() >= 1);
    QVERIFY(table->Locate(QStringLiteral("k"), QStringLiteral("2600"), {}));
    QCOMPARE(table->FieldByName(QStringLiteral("Name"))->DisplayText(),
             QStringLiteral("name 2600"));
    QVERIFY2(table->LastError().isEmpty(), qPrintable(table->LastError()));
}

// A search is the first to meet the loss: it connects again and answers, and nothing is
// reported.
void PostgresTest::droppedBeforeASearch()
{
    freshSchema(QStringLiteral("DROP"));
    server_->Exec(QStringLiteral("CREATE TABLE s%1.t (k int PRIMARY KEY, Name text); "
                                 "INSERT INTO s%1.t SELECT i, 'name ' || i "
                                 "FROM generate_series(1, 3000) i")
                      .arg(schemas_));
    auto table = open(QStringLiteral("DROP"), QStringLiteral("t.db"));
    QSignalSpy reported(table.get(), &TDataSet::ErrorChanged);
    QVERIFY(server_->TerminateSessions() >= 1);
    QVERIFY(table->Locate(QStringLiteral("k"), QStringLiteral("2500"), {}));
    QCOMPARE(table->FieldByName(QStringLiteral("Name"))->DisplayText(),
             QStringLiteral("name 2500"));
    QCOMPARE(table->Value(2600, 1).toString(), QStringLiteral("name 2601"));
    QCOMPARE(reported.count(), 0);
    QCOMPARE(table->Notice(), QString());
}

// The server is down: a read says why, in libpq's words, and the next read within the pause
// does not try to connect; once the pause has passed and the server is back, reads go on.
void PostgresTest::serverGoneSaysWhyAndWaitsBeforeTryingAgain()
{
    TTimeStamp now{36'000'000, 700'000};
    LocalClock::SetSource([&now] { return now; });
    DatabaseAddress address;
    address.Driver = QStringLiteral("PostgreSQL");
    address.Location = server_->Server().Connection();
    PostgresDatabase database(address);
    const TableDescription table = database.Describe({QStringLiteral("faults")});
    server_->Server().Shutdown();
    QStringList messages;
    for (int read = 0; read < 2; ++read) {
        try {
            database.CountRecords(table);
            QFAIL("counted without a server");
        } catch (const EConnectionLost& lost) {
            messages << lost.Message();
        }
    }
    server_->Server().StartAgain();
    for (const QString& message : std::as_const(messages)) {
        requireCause(message);
        QVERIFY2(message.contains(u"connects again by itself"), qPrintable(message));
    }
    QVERIFY_THROWS_EXCEPTION(EConnectionLost, database.CountRecords(table));
    now.Time += PostgresConnection::FirstPauseMs;
    QCOMPARE(database.CountRecords(table), 0);
    LocalClock::SetSource({});
}

// What the table chooser lists of a schema: small tables counted, a large one on the planner's
// estimate, and one without a usable key (so not to be opened) with the reason; the error that
// offers the schema's tables lists only what opens and advises only what works for a server.
void PostgresTest::catalogCountsWithoutCountingLargeTables()
{
    const QString schema = freshSchema(QStringLiteral("CAT"));
    server_->Exec(QStringLiteral("CREATE TABLE %1.small (k int PRIMARY KEY); "
                                 "INSERT INTO %1.small SELECT generate_series(1, 3); "
                                 "CREATE TABLE %1.large (k int PRIMARY KEY); "
                                 "INSERT INTO %1.large SELECT generate_series(1, 1000); "
                                 "CREATE TABLE %1.loose (v text); ")
                      .arg(schema) +
                  fakeEstimate(schema + QStringLiteral(".large"), 2000000));
    const TableAddress address =
        DatabaseRegistry::Instance().Resolve(QStringLiteral("CAT"), QStringLiteral("x.db"));
    const TableCatalog catalog = TableCatalog::List(address);
    QStringList listed;
    for (const TableCatalog::Entry& entry : catalog.Entries()) {
        listed << QStringLiteral("%1 %2 %3 %4")
                      .arg(entry.Name)
                      .arg(entry.Records)
                      .arg(int(entry.Counted))
                      .arg(entry.Problem.isEmpty() ? QStringLiteral("opens")
                                                   : QStringLiteral("refused"));
    }
    QCOMPARE(listed,
             QStringList({"large 2000000 1 opens", "loose 0 0 refused", "small 3 0 opens"}));
    QVERIFY2(catalog.Entries()[1].Problem.contains(u"neither a primary key"),
             qPrintable(catalog.Entries()[1].Problem));

    const QString message = openError(QStringLiteral("CAT"), QStringLiteral("x.db"));
    QVERIFY2(message.contains(u"It holds the tables \"large\", \"small\". "), qPrintable(message));
    QVERIFY2(message.contains(u"Table=NAME in the section [CAT]"), qPrintable(message));
    QVERIFY2(!message.contains(u"incsearch FILE"), qPrintable(message));
}

// The worker's session is ended while it waits to read the field: the index is not built,
// searches go on scanning through the table's own session, and the next request for the index,
// the lock gone, builds it.
void PostgresTest::droppedWhileIndexing()
{
    freshSchema(QStringLiteral("DROP"));
    const QString name = QStringLiteral("s%1.t").arg(schemas_);
    server_->Exec(QStringLiteral("CREATE TABLE %1 (k int PRIMARY KEY, Name text); "
                                 "INSERT INTO %1 SELECT i, 'name ' || i "
                                 "FROM generate_series(1, 3000) i")
                      .arg(name));
    auto table = open(QStringLiteral("DROP"), QStringLiteral("t.db"));
    QCOMPARE(table->Value(0, 1).toString(), QStringLiteral("name 1"));
    {
        const PostgresServer::Session locker(server_->Server().Connection());
        locker.Exec(QStringLiteral("BEGIN; LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(name));
        // Answered from the records held; the second search on the field asks for its index.
        for (const QString& key : {QStringLiteral("name 2"), QStringLiteral("name 3")})
            QVERIFY(table->Locate(QStringLiteral("Name"), key, both));
        // The build reads with several sessions, each of which comes to wait: all are ended,
        // until a look finds none waiting.
        int ended = 0;
        bool allEnded = false;
        const auto endWaiting = [&] {
            if (!allEnded) {
                const int now =
                    server_->TerminateSessions(QStringLiteral("wait_event_type = 'Lock'"));
                ended += now;
                allEnded = ended > 0 && now == 0;
            }
            return allEnded;
        };
        QTRY_VERIFY_WITH_TIMEOUT(endWaiting(), 10000);
        locker.Exec(QStringLiteral("ROLLBACK"));
    }
    QCOMPARE(table->Search().IndexBytes(QStringLiteral("Name")), std::size_t{0});
    QVERIFY(table->Locate(QStringLiteral("Name"), QStringLiteral("NAME 2999"), both));
    QCOMPARE(table->CurrentRecord(), 2998);
    QVERIFY2(table->LastError().isEmpty(), qPrintable(table->LastError()));
    // The build that was under way fails; the one asked for after it runs through.
    QVERIFY(table->Search().WaitForIndex(QStringLiteral("Name")) ||
            table->Search().WaitForIndex(QStringLiteral("Name")));
}

void PostgresTest::parallelRangesGiveEveryRecordOnce_data()
{
    QTest::addColumn<QString>("statements"); // %1 is the table
    QTest::addColumn<bool>("split");
    // Names in no order of the key's, each once, so that a record read twice or missed shows.
    const QString name = QStringLiteral("'name ' || (i * 7919 % 20011)");
    const QString rows = QStringLiteral(" FROM generate_series(1, 20000) i; ");
    const QString analyse = QStringLiteral("ANALYZE %1");
    QTest::newRow("integer key")
        << "CREATE TABLE %1 (k int8 PRIMARY KEY, Name text); INSERT INTO %1 SELECT i * 3 - 10, " +
               name + rows
        << true;
    QTest::newRow("text key") << "CREATE TABLE %1 (k text PRIMARY KEY, Name text); "
                                 "INSERT INTO %1 SELECT md5(i::text), " +
                                     name + rows + analyse
                              << true;
    QTest::newRow("text key in the bytes' collation")
        << "CREATE TABLE %1 (k text COLLATE \"C\" PRIMARY KEY, Name text); "
           "INSERT INTO %1 SELECT (ARRAY['a', 'B', ' c', 'é'])[i % 4 + 1] || i, " +
               name + rows + analyse
        << true;
    QTest::newRow("numeric key, whose text order is not its own")
        << "CREATE TABLE %1 (k numeric PRIMARY KEY, Name text); "
           "INSERT INTO %1 SELECT i / 7.0, " +
               name + rows + analyse
        << true;
    QTest::newRow("key of several columns")
        << "CREATE TABLE %1 (a int, b text, Name text, PRIMARY KEY (a, b)); "
           "INSERT INTO %1 SELECT i / 3, md5(i::text), " +
               name + rows + analyse
        << true;
    QTest::newRow("text key never analysed")
        << "CREATE TABLE %1 (k text PRIMARY KEY, Name text); INSERT INTO %1 SELECT md5(i::text), " +
               name + rows
        << false;
    QTest::newRow("key whose first column holds few values")
        << "CREATE TABLE %1 (a int, b text, Name text, PRIMARY KEY (a, b)); "
           "INSERT INTO %1 SELECT i % 4, md5(i::text), " +
               name + rows + analyse
        << false;
}

// The ranges a build reads in parallel, from the key's span or the server's statistics, give
// every record once and in record order, keys and values alike; and the index built from them
// answers as a scan of the table does.
void PostgresTest::parallelRangesGiveEveryRecordOnce()
{
    QFETCH(QString, statements);
    QFETCH(bool, split);
    const QString schema = freshSchema(QStringLiteral("RANGES"));
    server_->Exec(statements.arg(schema + QStringLiteral(".t")));
    DatabaseAddress address;
    address.Driver = QStringLiteral("PostgreSQL");
    address.Location = server_->Server().Connection();
    address.Schema = schema;
    const Driver& driver = *Drivers::Find(address.Driver);
    std::unique_ptr<EngineConnection> connection = driver.Connect(address);
    std::shared_ptr<const RecordOrder> order =
        RecordOrder::Read(*connection, connection->Describe({QStringLiteral("t")}));
    const OpenTable opened(driver, address, std::move(connection), std::move(order),
                           {[] {},
                            [](const QString&) {
                            }});
    QCOMPARE(opened.Ranges().size() > 1, split);
    const TableDescription& table = opened.Table();
    const int name = table.Columns.size() == 3 ? 2 : 1;
    PostgresDatabase reader(address);
    const QStringList names = readInRanges(reader, table, {ReadRequest()}, name);
    QCOMPARE(names.size(), 20000);
    QCOMPARE(readInRanges(reader, table, opened.Ranges(), name), names);
    QCOMPARE(readInRanges(reader, table, opened.Ranges(), -1),
             readInRanges(reader, table, {ReadRequest()}, -1));

    auto searched = open(QStringLiteral("RANGES"), QStringLiteral("t"));
    // The pages, read in rows, hold what the ranges gave (an integer key's in arrays).
    QCOMPARE(column(*searched, name), names);
    QVERIFY(searched->Search().WaitForIndex(QStringLiteral("Name")));
    for (const QString& key :
         {QStringLiteral("name 1"), QStringLiteral("NAME 20"), QStringLiteral("name 19999"),
          QStringLiteral("name 7"), QStringLiteral("name x")}) {
        const qint64 expected = firstBeginningWith(names, key);
        QCOMPARE(searched->Locate(QStringLiteral("Name"), key, both), expected >= 0);
        if (expected >= 0)
            QCOMPARE(searched->CurrentRecord(), expected);
    }
}

// A role allowed one session more than it holds: the build's other readers are refused, and
// the one that connected reads every range.
void PostgresTest::buildsWhenTheServerRefusesReaders()
{
    if (WorkerThreads::Available() < 2)
        QSKIP("A build on one core has one reader, which no server refuses");
    const QString schema = freshSchema(QStringLiteral("UNUSED"));
    const QString role = QStringLiteral("few_%1").arg(schema);
    server_->Exec(QStringLiteral("CREATE ROLE %2 LOGIN; GRANT USAGE ON SCHEMA %1 TO %2; "
                                 "CREATE TABLE %1.t (k int PRIMARY KEY, Name text); "
                                 "INSERT INTO %1.t SELECT i, 'name ' || (i * 7919 % 20011) "
                                 "FROM generate_series(1, 20000) i; GRANT SELECT ON %1.t TO %2")
                      .arg(schema, role));
    aliases_->AddAliasSection(QStringLiteral("FEW"),
                              server_->AliasLines({QStringLiteral("Schema=") + schema},
                                                  QString::fromLatin1(PostgresServer::Database),
                                                  role));
    auto table = open(QStringLiteral("FEW"), QStringLiteral("t"));
    const QString sessions =
        QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = '%1'").arg(role);
    // The table's own session and its watch's.
    QTRY_COMPARE_WITH_TIMEOUT(server_->Value(sessions).toInt(), 2, 10000);
    server_->Exec(QStringLiteral("ALTER ROLE %1 CONNECTION LIMIT 3").arg(role));
    // Every range waits until a reader was refused, so that the first reader cannot read them
    // all before the others come to connect.
    std::mutex mutex;
    std::condition_variable refusalSeen;
    bool refused = false;
    WorkerStepHook::Set([&](const WorkerStepHook::Step& step) {
        if (step.Field == 1 && step.Range >= 0) {
            std::unique_lock lock(mutex);
            refusalSeen.wait_for(lock, std::chrono::seconds(10), [&] { return refused; });
        }
        return WorkerStepHook::Fault::None;
    });
    const auto unhook = qScopeGuard([] { WorkerStepHook::Set({}); });
    table->PrepareLocate(QStringLiteral("Name"));
    const QString refusal = QStringLiteral("too many connections for role \"%1\"").arg(role);
    QTRY_VERIFY2_WITH_TIMEOUT(server_->Server().Log().contains(refusal), "no reader was refused",
                              10000);
    {
        const std::lock_guard lock(mutex);
        refused = true;
    }
    refusalSeen.notify_all();
    QVERIFY(table->Search().WaitForIndex(QStringLiteral("Name")));
    QStringList names = column(*table, 1);
    for (const QString& key :
         {QStringLiteral("name 1"), QStringLiteral("name 19999"), QStringLiteral("name 7")}) {
        QVERIFY(table->Locate(QStringLiteral("Name"), key, both));
        QCOMPARE(table->CurrentRecord(), firstBeginningWith(names, key));
    }
}

void PostgresTest::columnReadsInArraysAsInRows_data()
{
    QTest::addColumn<std::optional<qint64>>("from");
    QTest::addColumn<std::optional<qint64>>("limit");
    QTest::newRow("whole table") << std::optional<qint64>() << std::optional<qint64>();
    QTest::newRow("from a key") << std::optional<qint64>(2501) << std::optional<qint64>();
    QTest::newRow("from a key, at most some")
        << std::optional<qint64>(-7) << std::optional<qint64>(5000);
    QTest::newRow("from past the end") << std::optional<qint64>(100000) << std::optional<qint64>();
}

// One text column in the order of an integer key, as an index build reads it, and the key
// alone come in batches of arrays: the same values, NULLs and empty texts apart, in the same
// order, as a read of rows gives.
void PostgresTest::columnReadsInArraysAsInRows()
{
    QFETCH(std::optional<qint64>, from);
    QFETCH(std::optional<qint64>, limit);
    const QString schema = freshSchema(QStringLiteral("ARRAYS"));
    server_->Exec(QStringLiteral("CREATE TABLE %1.t (k int8 PRIMARY KEY, Name text); "
                                 "INSERT INTO %1.t SELECT i * 3 - 10, CASE mod(i, 5) WHEN 0 THEN "
                                 "NULL WHEN 1 THEN '' ELSE 'näme \"' || i || '\"' END "
                                 "FROM generate_series(1, 12000) i")
                      .arg(schema));
    DatabaseAddress address;
    address.Driver = QStringLiteral("PostgreSQL");
    address.Location = server_->Server().Connection();
    address.Schema = schema;
    PostgresDatabase database(address);
    const TableDescription table = database.Describe({QStringLiteral("t")});
    const auto read = [&](bool withKey) {
        ReadRequest request;
        request.Columns = {1};
        request.WithKey = withKey;
        if (from)
            request.From = RecordKey{Cell{CellType::Integer, *from, 0, {}}};
        request.Limit = limit;
        QList<std::optional<QByteArray>> values;
        const std::unique_ptr<RowCursor> cursor = database.Read(table, request);
        while (cursor->Next()) {
            const CellView value = cursor->Value(0);
            values.append(value.Type == CellType::Null ? std::nullopt
                                                       : std::optional(value.Bytes.toByteArray()));
        }
        return values;
    };
    const auto keys = [&](std::vector<int> columns) {
        ReadRequest request;
        request.Columns = std::move(columns);
        request.WithKey = true;
        if (from)
            request.From = RecordKey{Cell{CellType::Integer, *from, 0, {}}};
        request.Limit = limit;
        QList<std::pair<qint64, QByteArray>> read;
        const std::unique_ptr<RowCursor> cursor = database.Read(table, request);
        while (cursor->Next())
            read.append({cursor->Key().front().Integer, cursor->Key().front().Bytes});
        return read;
    };
    const auto inRows = read(true);
    QCOMPARE(read(false), inRows);
    QCOMPARE(keys({}), keys({1}));
    if (!from || *from < 36000)
        QVERIFY(inRows.size() > 4096);
}

QTEST_GUILESS_MAIN(PostgresTest)
#include "tst_postgres.moc"
