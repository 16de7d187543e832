/*
 * Runs TTable against real SQLite files: how a table is found and opened, the order of its records
 * and their lookup by position, moves, large and damaged values, failures and locks, and that
 * reading leaves the file as it was. A test typically writes its file through SqliteFixture, gets
 * a closed TTable from the helper table, opens it and reads by record number and field index.
 * Value reports a failed read through an invalid or empty value and LastError, while Open and
 * Locate throw. Open tables are listed in one DatabaseRegistry shared by the whole run, so cleanup
 * closes them before the fixture goes.
 */
#include "SqliteFixture.h"

#include "core/Exception.h"
#include "data/DatabaseRegistry.h"
#include "data/Field.h"
#include "data/Table.h"
#include "data/locate/TableSearch.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {
// 20,000 rows: more than the page cache's 64 pages of 256 records hold.
constexpr int bigRows = 20000;

// Gives i from 0 to 19999, so i equals the record number wherever the order follows i. The
// argument must end in its select list, because FROM n is appended. It is filled in last, so that
// percent signs inside it, such as printf's %05d, are not taken for places to fill.
QString rowsOf(const QString& insertSelect)
{
    return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                          "WHERE i < %1) %2 FROM n")
        .arg(bigRows - 1)
        .arg(insertSelect);
}

// Returns the table still closed, so that a test can change its names or attach a spy before Open.
// The name passed in is that of the file; which table inside it is used is settled on opening.
std::unique_ptr<TTable> table(const QString& fileName)
{
    auto result = std::make_unique<TTable>();
    result->setObjectName(QStringLiteral("Table1"));
    result->SetDatabaseName(QString::fromLatin1(SqliteFixture::Alias));
    result->SetTableName(fileName);
    return result;
}

// Hashes the whole file, so a single changed byte shows. A file that cannot be opened gives an
// empty array.
QByteArray digest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Reads one field of all records by position, in record order, without moving the current record.
QStringList column(TTable& table, const QString& fieldName)
{
    QStringList values;
    const int field = table.FieldByName(fieldName)->Index();
    for (qint64 record = 0; record < table.RecordCount(); ++record)
        values.append(table.Value(record, field).toString());
    return values;
}
} // namespace

class TableTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opensFieldsInTableOrderWithKinds();
    void openAndCloseTwiceAreHarmless();
    void namesChangeOnlyWhileClosed();
    void picksTheOnlyTableWhenNoneIsNamedAfterTheFile();
    void recordOrder_data();
    void recordOrder();
    void recordsByPosition_data();
    void recordsByPosition();
    void movesClampAndSignal();
    void valuesByStorageType();
    void hugeValuesAreHeldCutShort();
    void valueBeyondTheLimitIsSkippedAlone();
    void damagedRecordIsSkippedNotItsPage_data();
    void damagedRecordIsSkippedNotItsPage();
    void emptyTable();
    void badInput_data();
    void badInput();
    void noReadPermission();
    void lockedByWriter();
    void neverWrites_data();
    void neverWrites();
    void registryListsAndClosesOpenTables();
    void demoTableOpensThroughItsAlias();

private:
    std::unique_ptr<SqliteFixture> fixture_;
};

void TableTest::init()
{
    fixture_ = std::make_unique<SqliteFixture>();
}

// The registry outlives the tests, so tables still open in it are closed before the fixture with
// their files is dropped.
void TableTest::cleanup()
{
    DatabaseRegistry::Instance().CloseAll();
    fixture_.reset();
}

// The kind follows the declared type: DECIMAL(8,2) is a Real, DATETIME a DateTime, and a column
// declared without a type is Text. The fields keep the order of the CREATE TABLE statement.
void TableTest::opensFieldsInTableOrderWithKinds()
{
    fixture_->Create(QStringLiteral("customer.db"),
                     {QStringLiteral("CREATE TABLE customer (No INTEGER PRIMARY KEY, Name "
                                     "VARCHAR(30), Rate REAL, Price DECIMAL(8,2), Seen DATETIME, "
                                     "Photo BLOB, Loose)")});
    auto customer = table(QStringLiteral("customer.db"));
    customer->Open();
    QStringList names;
    QList<TFieldKind> kinds;
    for (const TField* field : customer->Fields()) {
        names.append(field->FieldName());
        kinds.append(field->Kind());
    }
    QCOMPARE(names, QStringList({"No", "Name", "Rate", "Price", "Seen", "Photo", "Loose"}));
    QCOMPARE(kinds, QList<TFieldKind>({TFieldKind::Integer, TFieldKind::Text, TFieldKind::Real,
                                       TFieldKind::Real, TFieldKind::DateTime, TFieldKind::Binary,
                                       TFieldKind::Text}));
    QCOMPARE(customer->Location(), QDir(fixture_->Folder()).filePath("customer.db"));
}

void TableTest::openAndCloseTwiceAreHarmless()
{
    fixture_->Create(QStringLiteral("customer.db"),
                     {QStringLiteral("CREATE TABLE customer (Name TEXT)"),
                      QStringLiteral("INSERT INTO customer VALUES ('a'), ('b')")});
    auto customer = table(QStringLiteral("customer.db"));
    QSignalSpy states(customer.get(), &TDataSet::StateChanged);
    customer->Open();
    // Opening an open table changes no state, so the count below stays at the two signals of the
    // first Open.
    customer->Open();
    QVERIFY(customer->Active());
    QCOMPARE(customer->RecordCount(), 2);
    QCOMPARE(states.count(), 2); // Opening, Browse
    customer->Close();
    customer->Close();
    QVERIFY(!customer->Active());
    QCOMPARE(customer->RecordCount(), 0);
    QCOMPARE(customer->FieldCount(), 0);
    // Two from opening and one from the first Close; the second Close adds none.
    QCOMPARE(states.count(), 3);
    customer->SetActive(true);
    QCOMPARE(customer->Value(1, 0).toString(), QStringLiteral("b"));
}

void TableTest::namesChangeOnlyWhileClosed()
{
    fixture_->Create(QStringLiteral("customer.db"), {QStringLiteral("CREATE TABLE customer (a)")});
    auto customer = table(QStringLiteral("customer.db"));
    // setProperty returns true only for a property the class declares, so this also shows that
    // TableName can be set by name.
    QVERIFY(customer->setProperty("TableName", QStringLiteral("customer.db")));
    customer->Open();
    // Both names are fixed while the table is open. A setter that accepted a change here would
    // leave the table showing one file under the name of another.
    QVERIFY_THROWS_EXCEPTION(Exception, customer->SetTableName(QStringLiteral("other.db")));
    QVERIFY_THROWS_EXCEPTION(Exception, customer->SetDatabaseName(QStringLiteral("OTHER")));
    customer->Close();
    // There is no other.db in the folder: a closed table takes a name without looking for its
    // file.
    customer->SetTableName(QStringLiteral("other.db"));
    QCOMPARE(customer->property("TableName").toString(), QStringLiteral("other.db"));
}

// The file is people.db but its table is person. Being the only one, it is used; badInput covers a
// file that holds two.
void TableTest::picksTheOnlyTableWhenNoneIsNamedAfterTheFile()
{
    fixture_->Create(QStringLiteral("people.db"),
                     {QStringLiteral("CREATE TABLE person (Name TEXT)"),
                      QStringLiteral("INSERT INTO person VALUES ('only')")});
    auto people = table(QStringLiteral("people.db"));
    people->Open();
    // The field is declared as Name and found as name, so case does not count. DisplayText without
    // an argument shows the current record, which is the first one after Open.
    QCOMPARE(people->FieldByName(QStringLiteral("name"))->DisplayText(), QStringLiteral("only"));
}

// In each row the names spell the expected order, and most are inserted in another one, so a table
// read in the wrong order shows at once.
void TableTest::recordOrder_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QStringList>("expected");
    const QString insert = QStringLiteral("INSERT INTO t (k, Name) VALUES ");
    QTest::newRow("integer key, sparse")
        << QStringList{"CREATE TABLE t (k INTEGER PRIMARY KEY, Name TEXT)",
                       insert + "(50, 'c'), (-7, 'a'), (9, 'b')"}
        << QStringList{"a", "b", "c"};
    QTest::newRow("no key: rowid order")
        << QStringList{"CREATE TABLE t (k TEXT, Name TEXT)",
                       "INSERT INTO t (rowid, k, Name) VALUES (3, 'x', 'c'), (1, 'z', 'a'), "
                       "(2, 'y', 'b')"}
        << QStringList{"a", "b", "c"};
    // The rowids follow the inserts and would give b, c, a; the key gives a, b, c.
    QTest::newRow("text key, not rowid order")
        << QStringList{"CREATE TABLE t (k TEXT PRIMARY KEY, Name TEXT)",
                       insert + "('b', 'b'), ('c', 'c'), ('a', 'a')"}
        << QStringList{"a", "b", "c"};
    // Only the exact type INTEGER makes a primary key the rowid. With INT the key is a separate
    // index, and rowid order would give c, a, b.
    QTest::newRow("INT key is not the rowid")
        << QStringList{"CREATE TABLE t (k INT PRIMARY KEY, Name TEXT)",
                       insert + "(3, 'c'), (1, 'a'), (2, 'b')"}
        << QStringList{"a", "b", "c"};
    // SQLite allows NULL in such a key, more than once, so the key can't tell two records apart
    // and the order falls back to the rowid. By key the two NULL rows, b and d, would come first.
    QTest::newRow("key holding NULLs: rowid order")
        << QStringList{"CREATE TABLE t (k TEXT PRIMARY KEY, Name TEXT)",
                       insert + "('b', 'a'), (NULL, 'b'), ('a', 'c'), (NULL, 'd')"}
        << QStringList{"a", "b", "c", "d"};
    QTest::newRow("without rowid")
        << QStringList{"CREATE TABLE t (k TEXT PRIMARY KEY, Name TEXT) WITHOUT ROWID",
                       insert + "('q', 'b'), ('r', 'c'), ('p', 'a')"}
        << QStringList{"a", "b", "c"};
    // Ordered by k and then j: (1, a), (1, b), (1, c), (2, a).
    QTest::newRow("composite key")
        << QStringList{"CREATE TABLE t (Name TEXT, k INTEGER, j TEXT, PRIMARY KEY (k, j))",
                       "INSERT INTO t VALUES ('d', 2, 'a'), ('b', 1, 'b'), ('a', 1, 'a'), "
                       "('c', 1, 'c')"}
        << QStringList{"a", "b", "c", "d"};
    // SQLite does not make this key the rowid, because of DESC. The records still come in
    // ascending key order.
    QTest::newRow("INTEGER PRIMARY KEY DESC is no rowid")
        << QStringList{"CREATE TABLE t (k INTEGER PRIMARY KEY DESC, Name TEXT)",
                       insert + "(3, 'c'), (1, 'a'), (2, 'b')"}
        << QStringList{"a", "b", "c"};
    // A column of this name hides the real rowid, which is then reached as _rowid_. Ordering by
    // the column would put its 'a' before its 'z' and give b, a.
    QTest::newRow("a column named rowid")
        << QStringList{"CREATE TABLE t (rowid TEXT, Name TEXT)",
                       "INSERT INTO t (_rowid_, rowid, Name) VALUES (2, 'a', 'b'), (1, 'z', 'a')"}
        << QStringList{"a", "b"};
    // The view's own ORDER BY has to survive: the keys of base would give c, a, b.
    QTest::newRow("a view in its own order")
        << QStringList{"CREATE TABLE base (k INTEGER PRIMARY KEY, Name TEXT)",
                       "INSERT INTO base VALUES (1, 'c'), (2, 'a'), (3, 'b')",
                       "CREATE VIEW t AS SELECT Name FROM base ORDER BY Name"}
        << QStringList{"a", "b", "c"};
    // The key lists j before k, the reverse of their places in the table. Sorting by k first would
    // give a, c, b.
    QTest::newRow("composite key without rowid")
        << QStringList{"CREATE TABLE t (Name TEXT, k INTEGER, j TEXT, PRIMARY KEY (j, k)) "
                       "WITHOUT ROWID",
                       "INSERT INTO t VALUES ('c', 1, 'b'), ('b', 2, 'a'), ('a', 1, 'a')"}
        << QStringList{"a", "b", "c"};
}

void TableTest::recordOrder()
{
    QFETCH(QStringList, statements);
    QFETCH(QStringList, expected);
    fixture_->Create(QStringLiteral("t.db"), statements);
    auto t = table(QStringLiteral("t.db"));
    t->Open();
    QCOMPARE(column(*t, QStringLiteral("Name")), expected);
}

// Record i holds Name "r<i>" in every layout; reads hop across far more pages than the cache
// holds, backwards and forwards, so checkpoints, page boundaries and evictions all show.
void TableTest::recordsByPosition_data()
{
    QTest::addColumn<QStringList>("statements");
    // The key of a record is its number plus 1000, without gaps.
    QTest::newRow("dense rowids") << QStringList{
        "CREATE TABLE t (k INTEGER PRIMARY KEY, Name TEXT)",
        rowsOf("INSERT INTO t SELECT i + 1000, 'r' || i")};
    // The keys run 0, 4, 6, 10 and so on, so a position can't be worked out from a key.
    QTest::newRow("sparse rowids")
        << QStringList{"CREATE TABLE t (k INTEGER PRIMARY KEY, Name TEXT)",
                       rowsOf("INSERT INTO t SELECT i * 3 + i % 2, 'r' || i")};
    // Record 301 has the key (1, '00001'). The padding to five digits makes the order of the texts
    // that of the numbers.
    QTest::newRow("composite key")
        << QStringList{"CREATE TABLE t (a INTEGER, b TEXT, Name TEXT, PRIMARY KEY (a, b))",
                       rowsOf("INSERT INTO t SELECT i / 300, printf('%05d', i % 300), 'r' || i")};
    QTest::newRow("text key without rowid")
        << QStringList{"CREATE TABLE t (k TEXT PRIMARY KEY, Name TEXT) WITHOUT ROWID",
                       rowsOf("INSERT INTO t SELECT printf('key%06d', i), 'r' || i")};
    // The key is declared DESC, yet r0 with key 0 is expected first.
    QTest::newRow("descending integer key")
        << QStringList{"CREATE TABLE t (k INTEGER PRIMARY KEY DESC, Name TEXT)",
                       rowsOf("INSERT INTO t SELECT i * 2, 'r' || i")};
    // Record 0 gets k = 20000, the largest, and the view sorts by k downwards, so r0 comes first
    // only if the view's order is kept.
    QTest::newRow("view") << QStringList{
        "CREATE TABLE base (k INTEGER PRIMARY KEY, Name TEXT)",
        rowsOf("INSERT INTO base SELECT " + QString::number(bigRows) + " - i, 'r' || i"),
        "CREATE VIEW t AS SELECT Name FROM base ORDER BY k DESC"};
}

void TableTest::recordsByPosition()
{
    QFETCH(QStringList, statements);
    fixture_->Create(QStringLiteral("t.db"), statements);
    auto t = table(QStringLiteral("t.db"));
    t->Open();
    QCOMPARE(t->RecordCount(), bigRows);
    const int name = t->FieldByName(QStringLiteral("Name"))->Index();
    // Starts at the far end, jumps back to the first record, then crosses the edge between the
    // first two pages, at 255 and 256.
    for (qint64 record : {qint64(bigRows - 1), qint64(0), qint64(255), qint64(256), qint64(257),
                          qint64(bigRows / 2), qint64(bigRows - 256)})
        QCOMPARE(t->Value(record, name).toString(), QStringLiteral("r%1").arg(record));
    // 97 shares no factor with 256, so successive reads land at different places within their
    // pages.
    for (qint64 record = bigRows - 1; record >= 0; record -= 97)
        QCOMPARE(t->Value(record, name).toString(), QStringLiteral("r%1").arg(record));
    for (qint64 record = 0; record < bigRows; record += 101)
        QCOMPARE(t->Value(record, name).toString(), QStringLiteral("r%1").arg(record));
    // A position just past either end gives an invalid value. It is no failure, so LastError stays
    // empty.
    QVERIFY(!t->Value(bigRows, name).isValid());
    QVERIFY(!t->Value(-1, name).isValid());
    QVERIFY(t->LastError().isEmpty());
}

void TableTest::movesClampAndSignal()
{
    fixture_->Create(QStringLiteral("t.db"),
                     {QStringLiteral("CREATE TABLE t (Name TEXT)"),
                      QStringLiteral("INSERT INTO t VALUES ('a'), ('b'), ('c'), ('d')")});
    auto t = table(QStringLiteral("t.db"));
    // Moving needs an open table.
    QVERIFY_THROWS_EXCEPTION(Exception, t->Next());
    t->Open();
    // Attached after Open, so only the moves below are counted.
    QSignalSpy moved(t.get(), &TDataSet::CurrentRecordChanged);
    const TField* name = t->FieldByName(QStringLiteral("Name"));
    QCOMPARE(name->DisplayText(), QStringLiteral("a"));
    // Already at the first record: the position stays and no signal is sent.
    t->Prior();
    QCOMPARE(t->CurrentRecord(), 0);
    QCOMPARE(moved.count(), 0);
    t->Last();
    QCOMPARE(name->DisplayText(), QStringLiteral("d"));
    t->Next();
    QCOMPARE(t->CurrentRecord(), 3);
    t->MoveBy(-2);
    QCOMPARE(name->DisplayText(), QStringLiteral("b"));
    // A target past the end is clamped to the last record, 3.
    t->MoveTo(100);
    QCOMPARE(t->CurrentRecord(), 3);
    t->First();
    // The four moves that changed the position are Last to 3, MoveBy to 1, MoveTo to 3 and First
    // to 0. Prior at the start and Next at the end add nothing.
    QCOMPARE(moved.count(), 4);
    // The signal carries the new record number.
    QCOMPARE(moved.last().first().toLongLong(), 0);
}

// Comparing whole QVariants checks the type along with the value: a 64-bit integer, a double, a
// string and a byte array. NULL gives a null variant and an empty display text.
void TableTest::valuesByStorageType()
{
    fixture_->Create(QStringLiteral("t.db"),
                     {QStringLiteral("CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB, n)"),
                      QStringLiteral("INSERT INTO t VALUES (7, 2.5, 'Zoë', x'00ff', NULL)")});
    auto t = table(QStringLiteral("t.db"));
    t->Open();
    QCOMPARE(t->Value(0, 0), QVariant(qint64(7)));
    QCOMPARE(t->Value(0, 1), QVariant(2.5));
    QCOMPARE(t->Value(0, 2), QVariant(QStringLiteral("Zoë")));
    // The length is passed because the first byte is zero and would otherwise end the literal.
    QCOMPARE(t->Value(0, 3), QVariant(QByteArray("\x00\xff", 2)));
    QVERIFY(t->Value(0, 4).isNull());
    QVERIFY(t->Field(4)->DisplayText().isEmpty());
}

// A page of records holds a value's beginning and its size, not megabytes of it; a search
// still compares whole values.
void TableTest::hugeValuesAreHeldCutShort()
{
    constexpr int megabyte = 1 << 20;
    // Twelve rows, i from 0 to 11, so record and key agree. hex writes two characters for a byte,
    // so half a megabyte of zeros becomes 1048576 characters, after a start such as 'Row 0 '.
    fixture_->Create(
        QStringLiteral("t.db"),
        {QStringLiteral("CREATE TABLE t (k INTEGER PRIMARY KEY, Body TEXT, Photo BLOB)"),
         QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM "
                        "n WHERE i < 11) INSERT INTO t SELECT i, 'Row ' || i || ' ' "
                        "|| hex(zeroblob(%1)), zeroblob(%2) FROM n")
             .arg(megabyte / 2)
             .arg(megabyte)});
    auto t = table(QStringLiteral("t.db"));
    t->Open();
    const TField* body = t->FieldByName(QStringLiteral("Body"));
    const QString shown = body->DisplayText(t->Value(0, body->Index()));
    QVERIFY2(shown.size() < 5000, qPrintable(QString::number(shown.size())));
    QVERIFY2(shown.startsWith(u"Row 0 0000"), qPrintable(shown.left(20)));
    // The size told is that of the whole value: six bytes of 'Row 0 ' and 1048576 zeros, 1048582
    // in all.
    QVERIFY2(shown.endsWith(QStringLiteral("… (%1 bytes in all)").arg(megabyte + 6)),
             qPrintable(shown.right(40)));
    const TField* photo = t->FieldByName(QStringLiteral("Photo"));
    QCOMPARE(photo->DisplayText(t->Value(3, photo->Index())),
             QStringLiteral("(binary, %1 bytes)").arg(megabyte));
    const TLocateOptions both = TLocateOption::CaseInsensitive | TLocateOption::PartialKey;
    // Partial and without regard to case, this matches only the row whose number is 11.
    QVERIFY(t->Locate(QStringLiteral("Body"), QStringLiteral("row 11 0000"), both));
    QCOMPARE(t->CurrentRecord(), 11);
    // This text agrees with record 1 up to the value's end and then asks for one more character. A
    // search that compared only the shortened beginning would wrongly report a match.
    QVERIFY(!t->Locate(QStringLiteral("Body"),
                       QStringLiteral("row 1 ") + QString(megabyte, u'0') + u'1', both));
    // Without PartialKey the whole value has to match, and the same text less its last character
    // does.
    QVERIFY(t->Locate(QStringLiteral("Body"), QStringLiteral("row 1 ") + QString(megabyte, u'0'),
                      TLocateOption::CaseInsensitive));
    QCOMPARE(t->CurrentRecord(), 1);
}

// A value larger than the 32 MB this program reads (written by a program that allows more) is
// the only thing not shown: the rest of its record and of its page show, and a search, before
// the index and with it, steps over it.
void TableTest::valueBeyondTheLimitIsSkippedAlone()
{
    // hex makes 34000000 characters of 17000000 zero bytes, and with 'name 300 ' before them the
    // value has 34000009 bytes, above 32 MB, which is 33554432. Keys run from 0 to 599, so the
    // record number equals the key.
    fixture_->Create(
        QStringLiteral("t.db"),
        {QStringLiteral("CREATE TABLE t (k INTEGER PRIMARY KEY, Name TEXT, City TEXT)"),
         QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < "
                        "599) INSERT INTO t SELECT i, 'name ' || i, 'city ' || i FROM n"),
         QStringLiteral(
             "UPDATE t SET Name = 'name 300 ' || hex(zeroblob(17000000)) WHERE k = 300")});
    auto t = table(QStringLiteral("t.db"));
    t->Open();
    const TField* name = t->FieldByName(QStringLiteral("Name"));
    QCOMPARE(t->Value(299, name->Index()).toString(), QStringLiteral("name 299"));
    QCOMPARE(name->DisplayText(t->Value(300, name->Index())),
             QStringLiteral("(too large to read)"));
    // City comes after the large value in the same record and must still be read.
    QCOMPARE(t->Value(300, t->FieldByName(QStringLiteral("City"))->Index()).toString(),
             QStringLiteral("city 300"));
    QCOMPARE(t->Value(301, name->Index()).toString(), QStringLiteral("name 301"));
    // The message is still there after the good reads that followed.
    QVERIFY2(t->LastError().contains(u"larger than the 32 MB"), qPrintable(t->LastError()));
    const TLocateOptions both = TLocateOption::CaseInsensitive | TLocateOption::PartialKey;
    // Each round opens a table of its own, so nothing the first search gathered can help the
    // second.
    for (const bool indexed : {false, true}) {
        auto searched = table(QStringLiteral("t.db"));
        searched->Open();
        if (indexed)
            QVERIFY(searched->Search().WaitForIndex(QStringLiteral("Name")));
        QVERIFY(searched->Locate(QStringLiteral("Name"), QStringLiteral("NAME 301"), both));
        QCOMPARE(searched->CurrentRecord(), 301);
        // Empty options ask for the exact text. This is the last record, beyond the one that can't
        // be read.
        QVERIFY(searched->Locate(QStringLiteral("Name"), QStringLiteral("name 599"), {}));
        QCOMPARE(searched->CurrentRecord(), 599);
        // The large value does begin with this text, but since it is skipped there is no match.
        QVERIFY(!searched->Locate(QStringLiteral("Name"), QStringLiteral("name 300 "), both));
    }
}

// In both rows the keys ascend with i, so record 500 is the damaged one; they differ in whether
// the keys leave gaps.
void TableTest::damagedRecordIsSkippedNotItsPage_data()
{
    QTest::addColumn<QString>("keys");
    QTest::newRow("dense keys") << "i";
    QTest::newRow("sparse keys") << "i * 3";
}

// One record's header is broken: the records around it, on its page too, still read, and the
// failure is told once, not for every cell.
void TableTest::damagedRecordIsSkippedNotItsPage()
{
    QFETCH(QString, keys);
    const QString path = fixture_->Create(
        QStringLiteral("t.db"),
        {QStringLiteral("CREATE TABLE t (k INTEGER PRIMARY KEY, Name TEXT)"),
         QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < "
                        "999) INSERT INTO t SELECT %1, printf('name-%06d', i) FROM n")
             .arg(keys)});
    {
        // The file is closed at the end of this block, which writes the change out before the
        // table opens it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        const qsizetype text = bytes.indexOf("name-000500");
        // The record's header: its size, then the key's type (NULL: the key is the rowid) and
        // the text's; a header larger than the record is damage SQLite detects.
        QCOMPARE(bytes.mid(text - 3, 3), QByteArray("\x03\x00\x23", 3));
        // The header now claims 127 bytes in a record of 14: three of header and eleven of text.
        // The check above makes sure that the right byte is hit: 0x23 is 35, which SQLite reads as
        // a text of (35 - 13) / 2 = 11 bytes, the length of name-000500.
        bytes[text - 3] = '\x7f';
        file.seek(0);
        file.write(bytes);
    }
    auto t = table(QStringLiteral("t.db"));
    t->Open();
    // Attached before the first value is asked for, so it counts what the reads report.
    QSignalSpy errors(t.get(), &TDataSet::ErrorChanged);
    QStringList values;
    for (qint64 record = 0; record < t->RecordCount(); ++record)
        values.append(t->Value(record, 1).toString());
    QCOMPARE(values.size(), 1000);
    QCOMPARE(values[499], QStringLiteral("name-000499"));
    // The damaged record gives an empty text. Its neighbours and record 511, the last of its page
    // of 256, are intact.
    QCOMPARE(values[500], QString());
    QCOMPARE(values[501], QStringLiteral("name-000501"));
    QCOMPARE(values[511], QStringLiteral("name-000511"));
    QCOMPARE(values[999], QStringLiteral("name-000999"));
    // Exactly one of the thousand names is empty.
    QCOMPARE(values.count(QString()), 1);
    // One signal for the whole pass, so a grid that reads cell by cell is not flooded with the
    // same message.
    QCOMPARE(errors.count(), 1);
    QVERIFY2(t->LastError().contains(u"damaged"), qPrintable(t->LastError()));
}

// With no records there is no current one either: the position is -1, and Last leaves it there.
void TableTest::emptyTable()
{
    fixture_->Create(QStringLiteral("t.db"),
                     {QStringLiteral("CREATE TABLE t (k TEXT PRIMARY KEY, Name TEXT) WITHOUT "
                                     "ROWID")});
    auto t = table(QStringLiteral("t.db"));
    t->Open();
    QCOMPARE(t->RecordCount(), 0);
    QCOMPARE(t->CurrentRecord(), -1);
    QVERIFY(!t->Locate(QStringLiteral("Name"), QStringLiteral("a"),
                       TLocateOption::CaseInsensitive | TLocateOption::PartialKey));
    // Building an index over no records still has to finish, and to report success, or a caller
    // would wait in vain.
    QVERIFY(t->Search().WaitForIndex(QStringLiteral("Name")));
    // An empty text is the beginning of any value, so only the lack of records makes this search
    // fail.
    QVERIFY(!t->Locate(QStringLiteral("Name"), QString(),
                       TLocateOption::CaseInsensitive | TLocateOption::PartialKey));
    t->Last();
    QCOMPARE(t->CurrentRecord(), -1);
}

// The last column is a part of the message that Open has to raise, chosen to name what the user
// must put right: the alias, the folder or the file.
void TableTest::badInput_data()
{
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("tableName");
    QTest::addColumn<QString>("expected");
    const QString alias = QString::fromLatin1(SqliteFixture::Alias);
    QTest::newRow("missing alias") << "NOSUCH"
                                   << "customer.db"
                                   << "\"NOSUCH\"";
    QTest::newRow("alias folder missing") << "GONE"
                                          << "customer.db"
                                          << "gone\" of database alias \"GONE\" does not exist";
    QTest::newRow("no alias given") << ""
                                    << "customer.db"
                                    << "DatabaseName";
    QTest::newRow("no table name given") << alias << ""
                                         << "No table name";
    QTest::newRow("table file missing") << alias << "absent.db"
                                        << "absent.db\" does not exist";
    QTest::newRow("table file is a folder") << alias << "folder.db"
                                            << "folder.db\" is a folder, not a file";
    QTest::newRow("not a database") << alias << "text.db"
                                    << "not a SQLite database";
    // To SQLite a file of zero bytes is a valid database without tables, so the complaint is about
    // the table and not the format.
    QTest::newRow("empty file has no table") << alias << "empty.db"
                                             << "holds no table";
    QTest::newRow("truncated") << alias << "truncated.db"
                               << "damaged or truncated";
    QTest::newRow("corrupt") << alias << "corrupt.db"
                             << "damaged or truncated";
    // Neither table is named after the file, and with two of them there is no single one to fall
    // back on, so the message lists both.
    QTest::newRow("table absent") << alias << "customer.db"
                                  << "holds no table or view named \"customer.db\" or "
                                     "\"customer\". It holds the tables \"a\", \"b\"";
}

// All the files are made for each data row, and the row only picks which one to open. After the
// failure the table must look as if it had not been opened.
void TableTest::badInput()
{
    QFETCH(QString, alias);
    QFETCH(QString, tableName);
    QFETCH(QString, expected);
    // The alias points to a folder that is not created, for the row that expects it to be missing.
    fixture_->AddAlias(QStringLiteral("GONE"), QStringLiteral("gone"));
    const QDir folder(fixture_->Folder());
    folder.mkdir(QStringLiteral("folder.db"));
    QFile text(folder.filePath(QStringLiteral("text.db")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    // 21 bytes 300 times, 6300 in all: longer than SQLite's 100-byte header, so the file is
    // refused for its content and not for being short.
    text.write(QByteArray("Name,City\nAcme,Paris\n").repeated(300));
    text.close();
    // The temporary QFile creates the file and closes it at once, leaving it empty.
    QFile(folder.filePath(QStringLiteral("empty.db"))).open(QIODevice::WriteOnly);
    fixture_->Create(QStringLiteral("customer.db"),
                     {QStringLiteral("CREATE TABLE a (x)"), QStringLiteral("CREATE TABLE b (x)")});
    // Each y is a number padded to 100 digits, so the table takes about 2 MB over many pages, and
    // both half the file and four of its pages are a real loss.
    const QStringList filled{QStringLiteral("CREATE TABLE t (x INTEGER PRIMARY KEY, y TEXT)"),
                             rowsOf(QStringLiteral("INSERT INTO t SELECT i, printf('%0100d', i)"))};
    QFile truncated(fixture_->Create(QStringLiteral("truncated.db"), filled));
    QVERIFY(truncated.resize(truncated.size() / 2));
    QFile corrupt(fixture_->Create(QStringLiteral("corrupt.db"), filled));
    QVERIFY(corrupt.open(QIODevice::ReadWrite));
    // Page 2 onward, the table's b-tree, becomes noise.
    corrupt.seek(4096);
    // Four pages of 4096 bytes are overwritten. Page 1 stays whole, so the file still passes for a
    // database and the damage shows only in the table.
    corrupt.write(QByteArray(4096 * 4, '\xA5'));
    corrupt.close();
    const QByteArray before = digest(folder.filePath(QStringLiteral("corrupt.db")));

    auto t = table(tableName);
    t->SetDatabaseName(alias);
    try {
        t->Open();
        // Reached only when Open did not throw.
        QFAIL("opened");
    } catch (const Exception& error) {
        QVERIFY2(error.Message().contains(expected), qPrintable(error.Message()));
    }
    // A failed Open leaves nothing half done: the table is inactive, has no fields and is not in
    // the registry.
    QVERIFY(!t->Active());
    QCOMPARE(t->FieldCount(), 0);
    QVERIFY(DatabaseRegistry::Instance().OpenTables().isEmpty());
    // Opening a damaged file must not try to repair it.
    QCOMPARE(digest(folder.filePath(QStringLiteral("corrupt.db"))), before);
}

void TableTest::noReadPermission()
{
    const QString path =
        fixture_->Create(QStringLiteral("t.db"), {QStringLiteral("CREATE TABLE t (Name TEXT)")});
    // The owner may write but not read.
    QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    // A privileged user can read a file whatever its permissions say, so the open runs through
    // AsUnprivileged. The outcome comes back as text, either the error's message or "opened".
    const QString message = fixture_->AsUnprivileged([] {
        try {
            table(QStringLiteral("t.db"))->Open();
        } catch (const Exception& error) {
            return error.Message();
        }
        return QStringLiteral("opened");
    });
    QVERIFY2(message.contains(u"No permission to read"), qPrintable(message));
}

void TableTest::lockedByWriter()
{
    const QString path = fixture_->Create(
        QStringLiteral("t.db"), {QStringLiteral("CREATE TABLE t (Name TEXT)"),
                                 rowsOf(QStringLiteral("INSERT INTO t SELECT 'Name ' || i"))});
    DatabaseRegistry& registry = DatabaseRegistry::Instance();
    // The registry is shared by all tests, so the old timeout is kept here and set again at the
    // end.
    const int timeout = registry.BusyTimeoutMs();
    // With a short wait the attempts on the locked file give up quickly.
    registry.SetBusyTimeoutMs(20);
    // This table is opened before the lock is taken, to show what a lock does to a table already
    // in use.
    auto open = table(QStringLiteral("t.db"));
    open->Open();
    {
        // A writer in the middle of committing holds the file exclusively.
        const SqliteFixture::Writer writer(path);
        auto t = table(QStringLiteral("t.db"));
        try {
            t->Open();
            QFAIL("opened");
        } catch (const Exception& error) {
            QVERIFY2(error.Message().contains(u"locked"), qPrintable(error.Message()));
        }
        // The last record has not been read yet, so it has to come from the locked file. Value
        // does not throw: it gives an invalid value and leaves the reason in LastError, while
        // Locate below raises.
        QVERIFY(!open->Value(bigRows - 1, 0).isValid());
        QVERIFY2(open->LastError().contains(u"locked"), qPrintable(open->LastError()));
        QVERIFY_THROWS_EXCEPTION(
            Exception, open->Locate(QStringLiteral("Name"), QStringLiteral("Name 5"), {}));
    }
    // The writer is gone at the end of the block. The same value now reads, so the failed attempt
    // was not kept as the answer.
    QCOMPARE(open->Value(bigRows - 1, 0).toString(), QStringLiteral("Name %1").arg(bigRows - 1));
    registry.SetBusyTimeoutMs(timeout);
}

// A WAL database is the harder case, since even a reader may create files beside it.
void TableTest::neverWrites_data()
{
    QTest::addColumn<QString>("journalMode");
    QTest::newRow("rollback journal") << "DELETE";
    QTest::newRow("write-ahead log") << "WAL";
}

void TableTest::neverWrites()
{
    QFETCH(QString, journalMode);
    const QString path = fixture_->Create(
        QStringLiteral("customer.db"),
        {QStringLiteral("PRAGMA journal_mode = ") + journalMode,
         QStringLiteral("CREATE TABLE customer (No INTEGER PRIMARY KEY, Name TEXT)"),
         rowsOf(QStringLiteral("INSERT INTO customer SELECT i, 'Name ' || i"))});
    // Permissions set to a known value, so that a change to them would show.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadGroup));
    const QFileInfo before(path);
    const QByteArray bytes = digest(path);
    // The names of all files in the folder, so that a journal or an index left beside the database
    // shows as well.
    const QStringList files = QDir(fixture_->Folder()).entryList(QDir::Files);
    {
        // Destroyed at the end of this block, so the comparisons also cover whatever closing the
        // table does.
        auto customer = table(QStringLiteral("customer.db"));
        customer->Open();
        // Steps of 300 touch a different page of 256 records with each read.
        for (qint64 record = 0; record < customer->RecordCount(); record += 300)
            QVERIFY(!customer->Value(record, 1).toString().isEmpty());
        const TLocateOptions options = TLocateOption::CaseInsensitive | TLocateOption::PartialKey;
        QVERIFY(customer->Locate(QStringLiteral("Name"), QStringLiteral("name 1999"), options));
        // The searches run both before and after the index is built, and neither way may leave a
        // trace on disk.
        QVERIFY(customer->Search().WaitForIndex(QStringLiteral("Name")));
        QVERIFY(customer->Locate(QStringLiteral("Name"), QStringLiteral("NAME 42"), options));
        // An integer field is searched with a text.
        QVERIFY(customer->Locate(QStringLiteral("No"), QStringLiteral("77"), options));
        customer->Close();
        customer->Open();
    }
    const QFileInfo after(path);
    QCOMPARE(digest(path), bytes);
    QCOMPARE(after.lastModified(), before.lastModified());
    QCOMPARE(after.permissions(), before.permissions());
    QCOMPARE(QDir(fixture_->Folder()).entryList(QDir::Files), files);
}

void TableTest::registryListsAndClosesOpenTables()
{
    fixture_->Create(QStringLiteral("a.db"), {QStringLiteral("CREATE TABLE a (x)")});
    fixture_->Create(QStringLiteral("b.db"), {QStringLiteral("CREATE TABLE b (x)")});
    DatabaseRegistry& registry = DatabaseRegistry::Instance();
    auto a = table(QStringLiteral("a.db"));
    auto b = table(QStringLiteral("b.db"));
    // A second table on the same file as b: the registry lists tables, not files, in the order
    // they were opened.
    auto c = table(QStringLiteral("b.db"));
    a->Open();
    b->Open();
    c->Open();
    QCOMPARE(registry.OpenTables(), QList<TTable*>({a.get(), b.get(), c.get()}));
    // Destroying an open table takes it off the list, so no dangling pointer stays there.
    c.reset();
    QCOMPARE(registry.OpenTables(), QList<TTable*>({a.get(), b.get()}));
    // The tables are closed but not deleted; a and b still own theirs and can be asked for their
    // state.
    registry.CloseAll();
    QVERIFY(!a->Active());
    QVERIFY(!b->Active());
    QVERIFY(registry.OpenTables().isEmpty());
    // With nothing left open, a further call does nothing.
    registry.CloseAll();
}

// The alias file of the fixture does not name DBDEMOS, so it is the demo built in this tree.
void TableTest::demoTableOpensThroughItsAlias()
{
    // Built by hand because the helper would set the fixture's alias.
    TTable customer;
    customer.SetDatabaseName(QStringLiteral("DBDEMOS"));
    customer.SetTableName(QStringLiteral("customer.db"));
    customer.Open();
    QVERIFY(customer.RecordCount() > 0);
    QCOMPARE(customer.Field(0)->FieldName(), QStringLiteral("CustomerNo"));
    QVERIFY(customer.FindField(QStringLiteral("Company")));
    QVERIFY(!customer.FieldByName(QStringLiteral("Company"))->DisplayText().isEmpty());
}

QTEST_GUILESS_MAIN(TableTest)
#include "tst_table.moc"
