/*
 * Checks scans taken straight from a SQLite file's pages against the same scans made through SQL.
 * A test builds a database file from a list of statements, opens it on a connection that was told
 * ServeScansOnly, and runs requests for one column through readAll, which notes the kind of cursor
 * it got and turns the values into text. The main test does the same on a plain connection and
 * compares the two lists. The others cover a write-ahead log with commits, an interrupt during a
 * scan, and files with damaged bytes or a missing end.
 */
#include "SqliteFixture.h"

#include "core/Exception.h"
#include "data/engine/RowCursor.h"
#include "data/sqlite/SqliteDatabase.h"
#include "data/sqlite/SqlitePageCursor.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <memory>
#include <optional>

namespace {
// A recursive run of `rows` numbers i from 1, for an INSERT ... SELECT.
QString numbers(int rows)
{
    // The text ends in a space, so a caller appends its INSERT directly. The first SELECT gives 1
    // before the bound is tested, so there is at least one row.
    return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                          "i < %1) ")
        .arg(rows);
}

// Finds the table by exact name. An absent name gives an empty description, in which columnNamed
// finds nothing.
TableDescription described(SqliteDatabase& database, const QString& name)
{
    for (const EngineConnection::CatalogEntry& entry : database.Catalog()) {
        if (entry.Name == name)
            return database.Describe(entry);
    }
    return {};
}

int columnNamed(const TableDescription& table, const QString& name)
{
    for (std::size_t i = 0; i < table.Columns.size(); ++i) {
        if (table.Columns[i].Name == name)
            return int(i);
    }
    return -1;
}

// A value as its kind and bytes, so that an integer read where SQL gives a real shows.
QString shown(const CellView& value)
{
    switch (value.Type) {
    case CellType::Null:
        return QStringLiteral("null");
    case CellType::Integer:
        return QStringLiteral("integer ") + QString::number(value.Integer);
    case CellType::Real:
        // 17 significant digits tell any two different doubles apart.
        return QStringLiteral("real ") + QString::number(value.Real, 'g', 17);
    case CellType::Text:
        // Hex keeps zero bytes and broken UTF-8 visible in a failure message.
        return QStringLiteral("text ") + QString::fromLatin1(value.Bytes.toByteArray().toHex());
    case CellType::Blob:
        return QStringLiteral("blob ") + QString::fromLatin1(value.Bytes.toByteArray().toHex());
    }
    return {};
}

// The shown values of one read, and whether an SqlitePageCursor supplied them.
struct Read {
    QStringList Values;
    bool FromPages = false;
};

// Takes only cell 0 of a row, so a request should name one column. An exception from Read or Next
// passes to the caller, which the damage test relies on.
Read readAll(SqliteDatabase& database, const TableDescription& table, const ReadRequest& request)
{
    Read read;
    const std::unique_ptr<RowCursor> cursor = database.Read(table, request);
    read.FromPages = dynamic_cast<const SqlitePageCursor*>(cursor.get()) != nullptr;
    while (cursor->Next())
        read.Values << shown(cursor->Value(0));
    return read;
}

RecordKey key(qint64 value)
{
    return {Cell{CellType::Integer, value, 0, {}}};
}

// The reads a build and a search make: everything, from a key on, between two keys, and a
// skip and a limit within them.
std::vector<ReadRequest> requestsOf(int column)
{
    // The first request keeps its default bounds and reads the whole column.
    std::vector<ReadRequest> requests(5);
    for (ReadRequest& request : requests)
        request.Columns = {column};
    requests[1].From = key(1234);
    requests[2].From = key(-5);
    requests[2].Before = key(777);
    requests[3].From = key(100);
    // With ids 1 to 4000 this range holds about 2900 rows, so the skip of 250 and the limit of
    // 1000 both end inside it.
    requests[3].Before = key(3000);
    requests[3].Skip = 250;
    requests[3].Limit = 1000;
    // Whatever a limit of 0 means, both connections must take it alike.
    requests[4].Skip = 1;
    requests[4].Limit = 0;
    return requests;
}
} // namespace

// A scan of one column read straight from the file's b-tree pages gives what SQL gives, value
// for value and kind for kind, in every shape of table, and a damaged file ends it with an
// error, never a crash.
class SqlitePagesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void agreesWithSql_data();
    void agreesWithSql();
    void logWithCommitsIsReadThroughSql();
    void interruptEndsTheRead();
    void damagedPagesFailCleanly_data();
    void damagedPagesFailCleanly();

private:
    std::unique_ptr<SqliteFixture> fixture_;
};

// Qt Test calls this before each data row too, so no row sees the files of another.
void SqlitePagesTest::init()
{
    fixture_ = std::make_unique<SqliteFixture>();
}

void SqlitePagesTest::cleanup()
{
    fixture_.reset();
}

// The last column tells which cursor is expected: true for the page cursor, false where the scan
// has to fall back to SQL.
void SqlitePagesTest::agreesWithSql_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("column");
    QTest::addColumn<bool>("fromPages");

    // The declared type of v goes in at %1. In the rows text below, numbers has already filled its
    // own %1, so the one left is the expression for v.
    const QString table = QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v %1, w TEXT)");
    const QString rows =
        numbers(4000) + QStringLiteral("INSERT INTO t SELECT i, %1, 'w' || i FROM n");
    QTest::newRow("texts and nulls")
        << QStringList{table.arg("TEXT"),
                       rows.arg("CASE WHEN i % 7 = 0 THEN NULL ELSE 'Company ' || i END")}
        << "v" << true;
    // Row 5 has 906 bytes of text, which still fits a 1024-byte page; row 4000 has 4904, which
    // runs over several overflow pages.
    QTest::newRow("texts on overflow pages")
        << QStringList{"PRAGMA page_size = 1024", table.arg("TEXT"),
                       rows.arg("CASE WHEN i % 5 = 0 THEN printf('%.*c', 900 + i, 'x') || i "
                                "ELSE 'short ' || i END")}
        << "v" << true;
    // In each third row the blob before w is larger than a page, so w is reached only at the end
    // of the overflow chain.
    QTest::newRow("a column after an overflowing one")
        << QStringList{"PRAGMA page_size = 1024", table.arg("BLOB"),
                       rows.arg("CASE WHEN i % 3 = 0 THEN randomblob(2000 + i) ELSE i END")}
        << "w" << true;
    // With no declared type a value keeps the kind it was given. Row 6 stores 6 / 3.0, the real
    // 2.0, which must not come back as the integer 2; the integers range from 0 and 1 to ones that
    // need eight bytes.
    QTest::newRow("every kind of number and blob")
        << QStringList{table.arg(""),
                       rows.arg("CASE i % 9 WHEN 0 THEN 0 WHEN 1 THEN 1 WHEN 2 THEN -i * i * i "
                                "WHEN 3 THEN i * 1000003 WHEN 4 THEN -(i << 40) WHEN 5 THEN "
                                "(i << 50) + 7 WHEN 6 THEN i / 3.0 WHEN 7 THEN x'00ff10' || "
                                "randomblob(i % 11) ELSE -128 END")}
        << "v" << true;
    // SQLite stores a whole number in a REAL column as an integer to save space. Row 1 holds an
    // integer on its page, yet SQL gives the real 1, so the page reader has to convert it.
    QTest::newRow("whole numbers in a real column")
        << QStringList{table.arg("DOUBLE PRECISION"),
                       rows.arg("CASE WHEN i % 2 THEN i ELSE i + 0.5 END")}
        << "v" << true;
    // ADD COLUMN leaves the old records as they are, one value short. Row 11 must take 'added'
    // from the schema, while row 10 was rewritten by the UPDATE and holds 'set'.
    QTest::newRow("a column added after the records")
        << QStringList{table.arg("TEXT"), rows.arg("'v' || i"),
                       "ALTER TABLE t ADD COLUMN x TEXT DEFAULT 'added'",
                       "UPDATE t SET x = 'set' WHERE id % 10 = 0"}
        << "x" << true;
    // The record holds NULL in place of an INTEGER PRIMARY KEY; its value is the rowid kept beside
    // the record.
    QTest::newRow("the rowid's own column")
        << QStringList{table.arg("TEXT"), rows.arg("'v' || i"), "DELETE FROM t WHERE id % 4 = 1"}
        << "id" << true;
    // Thousands of 512-byte leaves need more than one level of interior pages above them. The keys
    // run from -1997 to 88000.
    QTest::newRow("a deep tree of small pages")
        << QStringList{"PRAGMA page_size = 512", table.arg("TEXT"),
                       numbers(30000) + "INSERT INTO t SELECT i * 3 - 2000, 'deep ' || i, "
                                        "hex(randomblob(i % 40)) FROM n"}
        << "w" << true;
    QTest::newRow("rowids only, with gaps and negatives")
        << QStringList{"CREATE TABLE t (v TEXT, w TEXT)",
                       numbers(4000) + "INSERT INTO t (rowid, v, w) SELECT i * 2 - 3000, "
                                       "'r' || i, NULL FROM n WHERE i % 13 <> 0"}
        << "v" << true;
    // A virtual column is not stored, so v is third in the table but second in the record.
    QTest::newRow("text after a virtual generated column")
        << QStringList{"CREATE TABLE t (id INTEGER PRIMARY KEY, g TEXT AS ('g' || id), v TEXT)",
                       numbers(3000) + "INSERT INTO t (id, v) SELECT i, 'v' || i FROM n"}
        << "v" << false;
    // Such a table is kept in an index b-tree, whose pages differ from those of a rowid table.
    QTest::newRow("a table without rowids")
        << QStringList{"CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT) WITHOUT ROWID",
                       numbers(3000) + "INSERT INTO t SELECT i, 'v' || i FROM n"}
        << "v" << false;
}

void SqlitePagesTest::agreesWithSql()
{
    QFETCH(QStringList, statements);
    QFETCH(QString, column);
    QFETCH(bool, fromPages);
    const QString path = fixture_->Create(QStringLiteral("pages.db"), statements);
    SqliteDatabase pages(path, 0);
    pages.ServeScansOnly();
    SqliteDatabase sql(path, 0);
    const TableDescription table = described(pages, QStringLiteral("t"));
    const int field = columnNamed(table, column);
    QVERIFY(field >= 0);
    for (const ReadRequest& request : requestsOf(field)) {
        const Read read = readAll(pages, table, request);
        const Read expected = readAll(sql, table, request);
        // Guards the reference: if it came from the page cursor too, the comparison would prove
        // nothing.
        QVERIFY(!expected.FromPages);
        // Without this, a quiet fall back to SQL would pass the value check.
        QCOMPARE(read.FromPages, fromPages);
        QCOMPARE(read.Values, expected.Values);
    }
}

// The log's latest pages are not in the file: what the table holds now comes through SQL.
void SqlitePagesTest::logWithCommitsIsReadThroughSql()
{
    const QString path = fixture_->Create(
        QStringLiteral("wal.db"),
        {"PRAGMA journal_mode = WAL", "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)",
         numbers(2000) + "INSERT INTO t SELECT i, 'before' FROM n"});
    // The session stays open to the end of the test. When the last connection to a database
    // closes, SQLite copies the log into the file.
    const SqliteFixture::Session writer(path);
    // With automatic checkpoints off, the committed 'after' stays in the log and out of the file.
    writer.Run({"PRAGMA wal_autocheckpoint = 0", "UPDATE t SET v = 'after'"});
    SqliteDatabase database(path, 0);
    database.ServeScansOnly();
    const TableDescription table = described(database, QStringLiteral("t"));
    ReadRequest request;
    request.Columns = {columnNamed(table, QStringLiteral("v"))};
    const Read read = readAll(database, table, request);
    QVERIFY(!read.FromPages);
    QCOMPARE(read.Values.size(), 2000);
    QCOMPARE(read.Values.front(), shown({CellType::Text, 0, 0, "after"}));
    QCOMPARE(read.Values.back(), read.Values.front());
}

void SqlitePagesTest::interruptEndsTheRead()
{
    const QString path =
        fixture_->Create(QStringLiteral("interrupted.db"),
                         {"CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)",
                          numbers(20000) + "INSERT INTO t SELECT i, 'value ' || i FROM n"});
    SqliteDatabase database(path, 0);
    database.ServeScansOnly();
    const TableDescription table = described(database, QStringLiteral("t"));
    ReadRequest request;
    request.Columns = {1};
    std::unique_ptr<RowCursor> cursor = database.Read(table, request);
    QVERIFY(dynamic_cast<const SqlitePageCursor*>(cursor.get()));
    // One row is read first, so the interrupt meets a scan already under way.
    QVERIFY(cursor->Next());
    database.Interrupt();
    // Some rows may still come before the exception, so the loop reads on; reaching the end
    // without one fails the test.
    QVERIFY_THROWS_EXCEPTION(Exception, {
        while (cursor->Next()) {
        }
    });
    // The interrupt must end only the read it met: the same connection then reads all the rows.
    cursor.reset();
    QCOMPARE(readAll(database, table, request).Values.size(), 20000);
}

void SqlitePagesTest::damagedPagesFailCleanly_data()
{
    QTest::addColumn<bool>("truncated");
    QTest::newRow("bytes changed") << false;
    QTest::newRow("file cut short") << true;
}

// Random bytes of the table's pages changed, or the file cut anywhere past its schema: each
// read either gives rows or raises, and never reads outside what it holds (the sanitizers
// watch).
void SqlitePagesTest::damagedPagesFailCleanly()
{
    QFETCH(bool, truncated);
    // The 60 rows of 700 characters do not fit a 512-byte page, so overflow pages can be hit as
    // well.
    const QString made = fixture_->Create(
        QStringLiteral("whole.db"),
        {"PRAGMA page_size = 512", "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)",
         numbers(3000) + "INSERT INTO t SELECT i, CASE WHEN i % 50 = 0 THEN printf('%.*c', "
                         "700, 'y') ELSE 'v' || i END FROM n"});
    QFile original(made);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray whole = original.readAll();
    // Changes and cuts start past the first two pages, so page 1, with the file header and the
    // schema, stays whole.
    const qsizetype schemaEnd = 2 * 512;
    // A fixed seed gives the same damage in each run, so a failing round can be repeated.
    QRandomGenerator random(20261224);
    int failed = 0;
    for (int round = 0; round < 200; ++round) {
        QByteArray bytes = whole;
        if (truncated) {
            // bounded excludes its upper end, so at least one byte is lost.
            bytes.truncate(schemaEnd + qsizetype(random.bounded(int(whole.size() - schemaEnd))));
        } else {
            // One to eight bytes: round 0 changes one, round 7 eight, round 8 one again.
            for (int flip = 0; flip < 1 + round % 8; ++flip) {
                const qsizetype at =
                    schemaEnd + qsizetype(random.bounded(int(whole.size() - schemaEnd)));
                // The new byte can equal the old one, so a round may well read without an error.
                bytes[at] = char(random.bounded(256));
            }
        }
        // Rounds share one path. Truncate drops the longer tail an earlier round may have left.
        const QString path = fixture_->Folder() + QStringLiteral("/damaged.db");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
        try {
            SqliteDatabase database(path, 0);
            database.ServeScansOnly();
            const TableDescription table = described(database, QStringLiteral("t"));
            ReadRequest request;
            request.Columns = {1};
            readAll(database, table, request);
        } catch (const Exception&) {
            // Failures on opening, describing and reading all count. An exception of another type
            // is not caught here and fails the test.
            ++failed;
        }
    }
    // At least one round has to raise, or the damage never reached the code that detects it.
    QVERIFY(failed > 0);
}

QTEST_GUILESS_MAIN(SqlitePagesTest)
#include "tst_sqlitepages.moc"
