#include "SqliteFixture.h"

#include "core/Exception.h"
#include "data/DatabaseRegistry.h"
#include "data/Field.h"
#include "data/Table.h"
#include "data/locate/TableSearch.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTest>

#include <limits>
#include <memory>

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
    void keyOfManyColumnsReadsEveryRecord();
    void extremeKeys_data();
    void extremeKeys();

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

QTEST_GUILESS_MAIN(SqliteFilesTest)
#include "tst_sqlitefiles.moc"
