#include "SqliteFixture.h"

#include "core/Exception.h"
#include "data/DatabaseRegistry.h"
#include "data/Field.h"
#include "data/Table.h"
#include "data/engine/RowCursor.h"
#include "data/locate/TableSearch.h"
#include "data/sqlite/SqliteConnection.h"
#include "data/sqlite/SqliteHeap.h"
#include "data/sqlite/SqliteDatabase.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QScopeGuard>
#include <QTest>

#include <limits>
#include <memory>

#include <sys/stat.h>

namespace {
const TLocateOptions both = TLocateOption::CaseInsensitive | TLocateOption::PartialKey;

const QStringList customerRows{
    QStringLiteral("CREATE TABLE customer (No INTEGER PRIMARY KEY, Name TEXT)"),
    QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < "
                   "2999) INSERT INTO customer SELECT i, 'Name ' || i FROM n"),
};

// Every file of `folder` with its contents' digest: a file made, changed or removed shows.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            files.insert(name,
                         QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256));
    }
    return files;
}

std::unique_ptr<TTable> table(const QString& fileName)
{
    auto result = std::make_unique<TTable>();
    result->setObjectName(QStringLiteral("Table1"));
    result->SetDatabaseName(QString::fromLatin1(SqliteFixture::Alias));
    result->SetTableName(fileName);
    return result;
}

QString openError(const QString& fileName)
{
    try {
        table(fileName)->Open();
    } catch (const Exception& error) {
        return error.Message();
    }
    return QStringLiteral("opened");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The values of the table's second column, in key order, from the record whose key is `from`
// on, through `database`.
QStringList secondColumn(SqliteDatabase& database, const QString& tableName, qint64 from = 0)
{
    TableDescription table;
    for (const EngineConnection::CatalogEntry& entry : database.Catalog()) {
        if (entry.Name == tableName)
            table = database.Describe(entry);
    }
    ReadRequest request;
    request.Columns = {1};
    request.From = RecordKey{Cell{CellType::Integer, from, 0, {}}};
    QStringList values;
    const std::unique_ptr<RowCursor> cursor = database.Read(table, request);
    while (cursor->Next())
        values << QString::fromUtf8(cursor->Value(0).Bytes);
    return values;
}

void setHeaderByte(const QString& path, qint64 offset, char value)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(offset));
    QCOMPARE(file.write(&value, 1), 1);
}
} // namespace

// Database files that other programs made, read as untrusted input: nothing is ever written
// beside them, a log the program cannot read without writing is a clear error, and a schema
// cannot make the program run code or hold unbounded values.
class SqliteFilesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void nothingWrittenBesideTheFile_data();
    void nothingWrittenBesideTheFile();
    void committedLogWithoutItsIndexIsAClearError();
    void missingColumnIsAnErrorNotItsName();
    void hostileSchema_data();
    void hostileSchema();
    void everyColumnIsAFieldAndShows_data();
    void everyColumnIsAFieldAndShows();
    void numberInTextColumnIsFoundAsShown_data();
    void numberInTextColumnIsFoundAsShown();
    void onlyRegularFilesAreOpened_data();
    void onlyRegularFilesAreOpened();
    void endlessOrSlowViewStops_data();
    void endlessOrSlowViewStops();
    void viewOutgrowingTheHeapStops();
    void keyOfManyColumnsReadsEveryRecord();
    void extremeKeys_data();
    void extremeKeys();
    void scanAfterACommitReadsTheCommit_data();
    void scanAfterACommitReadsTheCommit();

private:
    QByteArray leftover(const QString& kind) const;

    std::unique_ptr<SqliteFixture> fixture_;
};

void SqliteFilesTest::init()
{
    fixture_ = std::make_unique<SqliteFixture>();
}

void SqliteFilesTest::cleanup()
{
    DatabaseRegistry::Instance().CloseAll();
    fixture_.reset();
}

void SqliteFilesTest::nothingWrittenBesideTheFile_data()
{
    QTest::addColumn<QString>("journalMode");
    // Bytes 18 and 19 of the header: SQLite reads the file as a write-ahead-log database when
    // the second says so.
    QTest::addColumn<int>("writeVersion");
    QTest::addColumn<int>("readVersion");
    QTest::addColumn<QString>("leftoverLog"); // none, empty, garbage or header
    QTest::newRow("rollback journal") << "DELETE" << 1 << 1 << "none";
    QTest::newRow("write-ahead log") << "WAL" << 2 << 2 << "none";
    QTest::newRow("log named by the read version only") << "DELETE" << 1 << 2 << "none";
    QTest::newRow("an empty log left over") << "WAL" << 2 << 2 << "empty";
    QTest::newRow("a log of garbage left over") << "WAL" << 2 << 2 << "garbage";
    QTest::newRow("a log whose header alone is left") << "WAL" << 2 << 2 << "header";
}

// A log as a crash or a copy leaves it beside the database, holding no committed change.
QByteArray SqliteFilesTest::leftover(const QString& kind) const
{
    if (kind == u"garbage")
        return QByteArray("not a log at all, only noise").repeated(200);
    if (kind == u"header") {
        const QString path = fixture_->Create(QStringLiteral("scratch.db"),
                                              {QStringLiteral("PRAGMA journal_mode = WAL")});
        const SqliteFixture::Session writer(path);
        writer.Run({QStringLiteral("CREATE TABLE t (x)")});
        QFile log(path + QStringLiteral("-wal"));
        const QByteArray header = log.open(QIODevice::ReadOnly) ? log.read(32) : QByteArray();
        return header;
    }
    return {};
}

void SqliteFilesTest::nothingWrittenBesideTheFile()
{
    QFETCH(QString, journalMode);
    QFETCH(int, writeVersion);
    QFETCH(int, readVersion);
    QFETCH(QString, leftoverLog);
    QStringList statements{QStringLiteral("PRAGMA journal_mode = ") + journalMode};
    const QString path = fixture_->Create(QStringLiteral("customer.db"), statements + customerRows);
    setHeaderByte(path, 18, char(writeVersion));
    setHeaderByte(path, 19, char(readVersion));
    if (leftoverLog != u"none")
        writeFile(path + QStringLiteral("-wal"), leftover(leftoverLog));
    const QMap<QString, QByteArray> before = snapshot(fixture_->Folder());
    {
        auto customer = table(QStringLiteral("customer.db"));
        customer->Open();
        QCOMPARE(customer->RecordCount(), 3000);
        QCOMPARE(customer->Value(2999, 1).toString(), QStringLiteral("Name 2999"));
        QVERIFY(customer->Locate(QStringLiteral("Name"), QStringLiteral("name 2998"), both));
        QVERIFY(customer->Search().WaitForIndex(QStringLiteral("Name")));
        QVERIFY(customer->Locate(QStringLiteral("Name"), QStringLiteral("NAME 42"), both));
        QCOMPARE(customer->CurrentRecord(), 42);
    }
    QCOMPARE(snapshot(fixture_->Folder()), before);
}

// A log that holds committed changes is only read through its index; making one would be
// writing, and leaving the log out would show data older than what was committed.
void SqliteFilesTest::committedLogWithoutItsIndexIsAClearError()
{
    const QString path = fixture_->Create(QStringLiteral("live.db"),
                                          QStringList{"PRAGMA journal_mode = WAL"} + customerRows);
    {
        const SqliteFixture::Session writer(path);
        writer.Run({QStringLiteral("PRAGMA wal_autocheckpoint = 0"),
                    QStringLiteral("UPDATE customer SET Name = 'Changed' WHERE No = 7")});
        const QString copy = fixture_->Folder() + QStringLiteral("/customer.db");
        QVERIFY(QFile::copy(path, copy));
        QVERIFY(QFile::copy(path + QStringLiteral("-wal"), copy + QStringLiteral("-wal")));
    }
    const QMap<QString, QByteArray> before = snapshot(fixture_->Folder());
    const QString message = openError(QStringLiteral("customer.db"));
    QVERIFY2(message.contains(u"customer.db-shm\" is missing"), qPrintable(message));
    QVERIFY2(!message.contains(u"cannot be opened for reading"), qPrintable(message));
    QCOMPARE(snapshot(fixture_->Folder()), before);
}

// SQLite reads a double-quoted name that is no column as a text: a column renamed by another
// program would show its old name in every record, and be found by it. Read before the change
// is seen, it is an error; once seen, the table shows no records and says why.
void SqliteFilesTest::missingColumnIsAnErrorNotItsName()
{
    const QString path = fixture_->Create(QStringLiteral("customer.db"), customerRows);
    auto customer = table(QStringLiteral("customer.db"));
    customer->Open();
    SqliteFixture::Run(path, {QStringLiteral("ALTER TABLE customer RENAME COLUMN Name TO Title")});
    const QVariant value = customer->Value(2000, 1);
    QVERIFY2(value.isNull(), qPrintable(value.toString()));
    QVERIFY2(customer->LastError().contains(u"no such column: Name"),
             qPrintable(customer->LastError()));
    QTRY_COMPARE(customer->RecordCount(), 0);
    QVERIFY2(customer->LastError().contains(u"The columns of table \"customer\""),
             qPrintable(customer->LastError()));
    QVERIFY(!customer->Locate(QStringLiteral("Name"), QStringLiteral("name"), both));
    QVERIFY(customer->Active());
}

void SqliteFilesTest::hostileSchema_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a view loading code") << "SELECT load_extension('libc.so.6') AS Name"
                                         << "load_extension()";
    QTest::newRow("a view calling a function not marked harmless")
        << "SELECT json_extract('{\"a\": 1}', '$.a') AS Name"
        << "unsafe use of json_extract()";
    QTest::newRow("a view naming a column that is not there")
        << "SELECT \"Nmae\" AS Name FROM customer"
        << "no such column: Nmae";
    QTest::newRow("a view making a huge text") << "SELECT hex(randomblob(20000000)) AS Name"
                                               << "string or blob too big";
    QTest::newRow("a view defined by megabytes of SQL")
        << "SELECT '" + QString(1100000, u'x') + "' AS Name"
        << "is defined by more SQL than the 1 MB this program reads";
    QTest::newRow("a view making a huge blob") << "SELECT zeroblob(200000000) AS Name"
                                               << "string or blob too big";
}

void SqliteFilesTest::hostileSchema()
{
    QFETCH(QString, view);
    QFETCH(QString, expected);
    fixture_->Create(QStringLiteral("hostile.db"),
                     customerRows + QStringList{QStringLiteral("CREATE VIEW v AS ") + view});
    fixture_->AddDatabaseAlias(QStringLiteral("HOSTILE"), QStringLiteral("hostile.db"),
                               QStringLiteral("v"));
    TTable hostile;
    hostile.SetDatabaseName(QStringLiteral("HOSTILE"));
    hostile.SetTableName(QStringLiteral("v"));
    QString message;
    try {
        hostile.Open();
        const QVariant value = hostile.Value(0, 0);
        message = hostile.LastError().isEmpty()
                      ? QStringLiteral("read ") + value.toString().left(40)
                      : hostile.LastError();
    } catch (const Exception& error) {
        message = error.Message();
    }
    QVERIFY2(message.contains(expected), qPrintable(message));
}

void SqliteFilesTest::everyColumnIsAFieldAndShows_data()
{
    QTest::addColumn<QString>("create");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("shown"); // record 1's values of `fields`
    QTest::addColumn<QString>("searched");
    QTest::addColumn<QString>("key");
    const QString generated =
        QStringLiteral("CREATE TABLE t (No INTEGER PRIMARY KEY, Raw TEXT, Company TEXT GENERATED "
                       "ALWAYS AS (upper(Raw)) VIRTUAL, Tag TEXT GENERATED ALWAYS AS (Raw || "
                       "'!') STORED)");
    QTest::newRow("generated columns") << generated << QStringList{"No", "Raw", "Company", "Tag"}
                                       << QStringList{"2", "row 1", "ROW 1", "row 1!"} << "Company"
                                       << "ROW 1";
    // SQLite's own maximum of columns, as its shell makes a table from a wide CSV file.
    QStringList columns;
    for (int column = 1; column < 2000; ++column)
        columns.append(QStringLiteral("c%1").arg(column));
    const QString rest = columns.join(u", ");
    QTest::newRow("2,000 columns in rowid order")
        << "CREATE TABLE t (Raw TEXT, " + rest + ")" << QStringList{"Raw", "c1999"}
        << QStringList{"row 1", "1999"} << "Raw"
        << "row 1";
    QTest::newRow("2,000 columns, the key the rowid")
        << "CREATE TABLE t (No INTEGER PRIMARY KEY, Raw TEXT, " + columns.mid(1).join(u", ") + ")"
        << QStringList{"No", "Raw", "c1999"} << QStringList{"2", "row 1", "1999"} << "Raw"
        << "row 1";
    QTest::newRow("2,000 columns, a key of its own")
        << "CREATE TABLE t (Raw TEXT PRIMARY KEY, " + rest + ") WITHOUT ROWID"
        << QStringList{"Raw", "c1998", "c1999"} << QStringList{"row 1", "1998", "1999"} << "Raw"
        << "row 1";
}

// The grid shows every column the table holds, however it is made and however many there are,
// and a search finds what it shows.
void SqliteFilesTest::everyColumnIsAFieldAndShows()
{
    QFETCH(QString, create);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, shown);
    QFETCH(QString, searched);
    QFETCH(QString, key);
    const bool wide = create.contains(u"c1999");
    QStringList statements{
        create, QStringLiteral("INSERT INTO t (Raw) WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL "
                               "SELECT i + 1 FROM n WHERE i < 299) SELECT 'row ' || i FROM n")};
    if (wide)
        statements.append(
            QStringLiteral("UPDATE t SET c1998 = 1998, c1999 = 1999 WHERE Raw = 'row 1'"));
    fixture_->Create(QStringLiteral("t.db"), statements);
    auto t = table(QStringLiteral("t.db"));
    t->Open();
    QCOMPARE(t->RecordCount(), 300);
    QCOMPARE(t->FieldCount(), wide ? 2000 : int(fields.size()));
    QVERIFY(t->Locate(QStringLiteral("Raw"), QStringLiteral("row 1"), {}));
    const qint64 record = t->CurrentRecord();
    QStringList values;
    for (const QString& name : fields) {
        const TField* field = t->FieldByName(name);
        values.append(field->DisplayText(t->Value(record, field->Index())));
    }
    QCOMPARE(values, shown);
    QVERIFY2(t->LastError().isEmpty(), qPrintable(t->LastError()));
    t->First();
    QVERIFY(t->Locate(searched, key, both));
    QCOMPARE(t->CurrentRecord(), record);
}

void SqliteFilesTest::numberInTextColumnIsFoundAsShown_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("a sum that floating point cannot hold exactly") << "0.1 + 0.2";
    QTest::newRow("a third") << "1.0 / 3";
    QTest::newRow("a large number") << "1e20 + 12345678";
    QTest::newRow("a small number") << "1.5e-7";
}

// A number in a column that declares no type is shown as text; what a search compares is that
// text, whichever path answers.
void SqliteFilesTest::numberInTextColumnIsFoundAsShown()
{
    QFETCH(QString, value);
    fixture_->Create(
        QStringLiteral("t.db"),
        {QStringLiteral("CREATE TABLE t (No INTEGER PRIMARY KEY, Amount)"),
         QStringLiteral("INSERT INTO t (Amount) VALUES ('first'), (%1), ('last')").arg(value)});
    auto t = table(QStringLiteral("t.db"));
    t->Open();
    const TField* amount = t->FieldByName(QStringLiteral("Amount"));
    const QString shown = amount->DisplayText(t->Value(1, amount->Index()));
    for (const bool indexed : {false, true}) {
        auto searched = table(QStringLiteral("t.db"));
        searched->Open();
        if (indexed)
            QVERIFY(searched->Search().WaitForIndex(QStringLiteral("Amount")));
        for (const TLocateOptions options : {both, TLocateOptions()}) {
            searched->First();
            QVERIFY2(searched->Locate(QStringLiteral("Amount"), shown, options), qPrintable(shown));
            QCOMPARE(searched->CurrentRecord(), 1);
        }
    }
}

void SqliteFilesTest::onlyRegularFilesAreOpened_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a named pipe as the database")
        << "customer.db"
        << "customer.db\" is not a regular file but a named pipe";
    QTest::newRow("a named pipe as its log")
        << "customer.db-wal"
        << "customer.db-wal\" beside it is not a regular file but a named pipe";
    QTest::newRow("a named pipe as its log's index")
        << "customer.db-shm"
        << "customer.db-shm\" beside it is not a regular file but a named pipe";
    QTest::newRow("a named pipe as its journal")
        << "customer.db-journal"
        << "customer.db-journal\" beside it is not a regular file but a named pipe";
    QTest::newRow("a device as the database") << "/dev/zero"
                                              << "customer.db\" is not a regular file but a device";
}

// Opening a named pipe for reading waits for a writer, for ever: anyone who can write the folder
// could stop the program from starting. Nothing that is not a regular file is opened.
void SqliteFilesTest::onlyRegularFilesAreOpened()
{
    QFETCH(QString, planted);
    QFETCH(QString, expected);
    const QString path = fixture_->Folder() + QStringLiteral("/customer.db");
    if (planted.startsWith(u'/')) {
        QVERIFY(QFile::link(planted, path));
    } else {
        if (planted != u"customer.db")
            fixture_->Create(QStringLiteral("customer.db"), customerRows);
        QCOMPARE(::mkfifo(QFile::encodeName(fixture_->Folder() + u'/' + planted).constData(), 0600),
                 0);
    }
    const QString message = openError(QStringLiteral("customer.db"));
    QVERIFY2(message.contains(expected), qPrintable(message));
}

void SqliteFilesTest::endlessOrSlowViewStops_data()
{
    QTest::addColumn<QString>("view");
    QTest::newRow("endless rows") << "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 "
                                     "FROM n) SELECT i AS No, 'name ' || i AS Name FROM n";
    QTest::newRow("rows slow to compute")
        << "SELECT a.No AS No, 'name ' || (SELECT count(*) FROM customer x, customer y WHERE "
           "x.No < y.No AND y.No < a.No) AS Name FROM customer a";
}

// Every read of a view is bounded in SQLite's work (here a small bound, so that the test is
// quick): the view opens on the records it gave in time, a search that would read without end
// stops with an error that says why, and its count gives up instead of keeping a core busy for
// as long as the view is open.
void SqliteFilesTest::endlessOrSlowViewStops()
{
    QFETCH(QString, view);
    fixture_->Create(QStringLiteral("views.db"),
                     customerRows + QStringList{QStringLiteral("CREATE VIEW v AS ") + view});
    fixture_->AddDatabaseAlias(QStringLiteral("VIEWS"), QStringLiteral("views.db"),
                               QStringLiteral("v"));
    const auto restore = qScopeGuard(
        [bound = SqliteConnection::ViewWorkBound()] { SqliteConnection::SetViewWorkBound(bound); });
    SqliteConnection::SetViewWorkBound(20'000'000);
    TTable endless;
    endless.SetDatabaseName(QStringLiteral("VIEWS"));
    endless.SetTableName(QStringLiteral("v"));
    endless.Open();
    QVERIFY(endless.Active());
    QCOMPARE(endless.Value(0, 1).toString(), QStringLiteral("name 0"));
    QString message;
    try {
        endless.Locate(QStringLiteral("Name"), QStringLiteral("matches nothing"), both);
        message = QStringLiteral("the search ended");
    } catch (const Exception& error) {
        message = error.Message();
    }
    QVERIFY2(message.contains(u"more work than this program gives one read of a view"),
             qPrintable(message));
    QVERIFY_THROWS_EXCEPTION(Exception, endless.WaitForRecordCount());
    QVERIFY(endless.Active());
}

// What SQLite holds is bounded in the whole process (here a small bound, so that the test is
// quick), and the bound is this program's count, not SQLite's statistics, whose lock every
// allocation of every thread would take: a view whose one row outgrows it stops with an error
// that says why.
void SqliteFilesTest::viewOutgrowingTheHeapStops()
{
    QVERIFY(SqliteHeap::Counted());
    fixture_->Create(QStringLiteral("views.db"),
                     customerRows + QStringList{QStringLiteral(
                                        "CREATE VIEW v AS SELECT 1 AS No, group_concat(i) AS Name "
                                        "FROM (WITH RECURSIVE n(i) AS (SELECT 1000000 UNION ALL "
                                        "SELECT i + 1 FROM n LIMIT 2000000) SELECT i FROM n)")});
    fixture_->AddDatabaseAlias(QStringLiteral("VIEWS"), QStringLiteral("views.db"),
                               QStringLiteral("v"));
    const auto restore = qScopeGuard([bound = SqliteHeap::Bound()] { SqliteHeap::SetBound(bound); });
    SqliteHeap::SetBound(8 << 20);
    TTable large;
    large.SetDatabaseName(QStringLiteral("VIEWS"));
    large.SetTableName(QStringLiteral("v"));
    QString message = QStringLiteral("opened");
    try {
        large.Open();
        large.WaitForRecordCount();
    } catch (const Exception& error) {
        message = error.Message();
    }
    QVERIFY2(message.contains(u"more memory than the 8 MB this program gives SQLite"),
             qPrintable(message));
}

// A read from a record past the first page binds its key's columns, as many as the key has,
// beside the read's own numbers.
void SqliteFilesTest::keyOfManyColumnsReadsEveryRecord()
{
    constexpr int keyColumns = 100;
    constexpr int rows = 1000;
    QStringList columns;
    QStringList names;
    for (int c = 0; c < keyColumns; ++c) {
        columns << QStringLiteral("k%1 INTEGER").arg(c);
        names << QStringLiteral("k%1").arg(c);
    }
    fixture_->Create(
        QStringLiteral("wide.db"),
        {QStringLiteral("CREATE TABLE wide (%1, Name TEXT, PRIMARY KEY (%2)) "
                        "WITHOUT ROWID")
             .arg(columns.join(QStringLiteral(", ")), names.join(QStringLiteral(", "))),
         QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 "
                        "FROM n WHERE i < %1) INSERT INTO wide (k0, %2, Name) "
                        "SELECT i, %3, 'Name ' || i FROM n")
             .arg(rows - 1)
             .arg(names.mid(1).join(QStringLiteral(", ")),
                  QStringList(keyColumns - 1, QStringLiteral("0")).join(QStringLiteral(", ")))});
    auto wide = table(QStringLiteral("wide.db"));
    wide->Open();
    QCOMPARE(wide->RecordCount(), rows);
    const int name = wide->FieldByName(QStringLiteral("Name"))->Index();
    for (const int record : {rows - 1, 300, 700, 0}) {
        QCOMPARE(wide->Value(record, name).toString(), QStringLiteral("Name %1").arg(record));
        QVERIFY2(wide->LastError().isEmpty(), qPrintable(wide->LastError()));
    }
}

void SqliteFilesTest::extremeKeys_data()
{
    QTest::addColumn<QList<qint64>>("keys");
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    constexpr qint64 smallest = std::numeric_limits<qint64>::min();
    QTest::newRow("from -5 to the largest") << QList<qint64>{-5, largest};
    QTest::newRow("from the smallest to the largest") << QList<qint64>{smallest, 0, largest};
    QTest::newRow("the smallest and its neighbour") << QList<qint64>{smallest, smallest + 1};
    QTest::newRow("the largest three") << QList<qint64>{largest - 2, largest - 1, largest};
}

// Keys at the ends of 64 bits open, read and search like any others.
void SqliteFilesTest::extremeKeys()
{
    QFETCH(QList<qint64>, keys);
    QStringList rows;
    for (const qint64 key : keys)
        rows << QStringLiteral("(%1, 'Name %1')").arg(key);
    fixture_->Create(
        QStringLiteral("extremes.db"),
        {QStringLiteral("CREATE TABLE extremes (No INTEGER PRIMARY KEY, Name TEXT)"),
         QStringLiteral("INSERT INTO extremes VALUES ") + rows.join(QStringLiteral(", "))});
    auto extremes = table(QStringLiteral("extremes.db"));
    extremes->Open();
    QCOMPARE(extremes->RecordCount(), keys.size());
    for (qsizetype record = keys.size() - 1; record >= 0; --record) {
        QCOMPARE(extremes->Value(record, 0).toLongLong(), keys[record]);
        QVERIFY(extremes->Locate(QStringLiteral("Name"),
                                 QStringLiteral("name %1").arg(keys[record]), both));
        QCOMPARE(extremes->CurrentRecord(), record);
    }
}

void SqliteFilesTest::scanAfterACommitReadsTheCommit_data()
{
    QTest::addColumn<QString>("journalMode");
    QTest::addColumn<bool>("checkpointed");
    QTest::newRow("rollback journal") << "DELETE" << false;
    QTest::newRow("write-ahead log") << "WAL" << false;
    QTest::newRow("write-ahead log written back to the file") << "WAL" << true;
}

// A connection that scanned the whole table, its last pages read ahead, reads them again after
// another program's commit changed every page, each value kept as long so that it stays in its
// page: it reads what was committed, from the log or,
// once the log is written back, from the file.
void SqliteFilesTest::scanAfterACommitReadsTheCommit()
{
    QFETCH(QString, journalMode);
    QFETCH(bool, checkpointed);
    constexpr int rows = 20000;
    constexpr int lastRows = 1000;
    const QString path = fixture_->Create(
        QStringLiteral("pages.db"),
        {QStringLiteral("PRAGMA journal_mode = ") + journalMode,
         QStringLiteral("CREATE TABLE pages (No INTEGER PRIMARY KEY, Name TEXT)"),
         QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < "
                        "%1) INSERT INTO pages SELECT i, printf('Old %05d of the first scan', i) "
                        "FROM n")
             .arg(rows - 1)});
    // A running writer keeps a log in place, so that the reader opened after it reads through
    // the log rather than the file alone.
    const SqliteFixture::Session writer(path);
    QCOMPARE(writer.Text(QStringLiteral("SELECT count(*) FROM pages")), QString::number(rows));
    SqliteDatabase database(path, 0);
    const QStringList before = secondColumn(database, QStringLiteral("pages"));
    QCOMPARE(before.size(), rows);
    QCOMPARE(before.back(), QStringLiteral("Old 19999 of the first scan"));
    writer.Run(
        {QStringLiteral("UPDATE pages SET Name = printf('New %05d of the later scan', No)")});
    // The first column says whether the checkpoint was kept from finishing.
    if (checkpointed)
        QCOMPARE(writer.Text(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")),
                 QStringLiteral("0"));
    for (const qint64 from : {qint64(rows - lastRows), qint64(0)}) {
        const QStringList after = secondColumn(database, QStringLiteral("pages"), from);
        QCOMPARE(after.size(), rows - from);
        for (qsizetype i = 0; i < after.size(); ++i)
            QCOMPARE(
                after[i],
                QStringLiteral("New %1 of the later scan").arg(from + i, 5, 10, QLatin1Char('0')));
    }
}

QTEST_GUILESS_MAIN(SqliteFilesTest)
#include "tst_sqlitefiles.moc"
