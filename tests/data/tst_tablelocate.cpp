#include "SqliteFixture.h"

#include "core/Exception.h"
#include "data/DatabaseRegistry.h"
#include "data/Field.h"
#include "data/Table.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {
const TLocateOptions both = TLocateOption::CaseInsensitive | TLocateOption::PartialKey;

// Record numbers are the ids minus one; rows a wildcard would match come before the rows
// that match literally.
const QStringList customerRows{
    "(1, 'Straße 1', 1.5, 10, '2024-03-01 00:00:00', NULL)",
    "(2, 'apple', 2.5, 42, '2024-03-01 12:30:00', x'01')",
    "(3, 'Apple Pie', NULL, NULL, NULL, NULL)",
    "(4, 'ÉLAN', 2.5, 42, NULL, NULL)",
    "(5, NULL, 7, 7, '2023-12-31', NULL)",
    "(6, '100 percent', NULL, NULL, NULL, NULL)",
    "(7, '100% pure', NULL, NULL, NULL, NULL)",
    "(8, 'axb', NULL, NULL, NULL, NULL)",
    "(9, 'a_b', NULL, NULL, NULL, NULL)",
    "(10, 'O''Brien', NULL, NULL, NULL, NULL)",
    "(11, 'say \"hi\"', NULL, NULL, NULL, NULL)",
    "(12, 'backXslash', NULL, NULL, NULL, NULL)",
    "(13, 'back\\slash', NULL, NULL, NULL, NULL)",
    "(14, '[bracket]', NULL, NULL, NULL, NULL)",
    "(15, 'tab' || char(9) || 'here', NULL, NULL, NULL, NULL)",
    "(16, 'ΣΊΣΥΦΟΣ', NULL, NULL, NULL, NULL)",
    "(17, 'İstanbul', NULL, NULL, NULL, NULL)",
    "(18, '東京', NULL, NULL, NULL, NULL)",
    "(19, '', NULL, NULL, NULL, NULL)",
    "(20, 'ǅemal', NULL, NULL, NULL, NULL)",
    "(21, 'e' || char(769) || 'cole', NULL, NULL, NULL, NULL)",
    "(22, '  padded  ', NULL, NULL, NULL, NULL)",
    "(23, 'nul' || char(1) || 'x', NULL, NULL, NULL, NULL)",
    "(24, CAST(x'4261642dff21' AS TEXT), NULL, NULL, NULL, NULL)",
    "(25, char(65279) || 'bom', NULL, NULL, NULL, NULL)",
};

// Pieces that fold in unusual ways, for the seeded comparison of index and scan.
const QStringList pieces{"a", "A", "ß", "ss", "SS", "ς",      "σ",       "Σ", "İ",  "i",
                         "ı", "I", "ǅ", "ǆ",  "Ǆ",  "é",      "e\u0301", "É", "東", "京",
                         " ", "%", "_", "ﬀ",  "K",  "\u212A", "\uFEFF",  "ſ", "ǰ",  "ΐ"};

QString randomText(QRandomGenerator& random)
{
    QString text;
    const int length = random.bounded(5);
    for (int i = 0; i < length; ++i)
        text += pieces[random.bounded(pieces.size())];
    return text;
}

// How a locate is answered: by SQL alone, from records the grid has read (then SQL), or by
// the locate index.
enum class Path { Scan, ReadRecords, Index };

// Reads every record, as a grid showing them does, so that their pages are held.
void readAll(TTable& table)
{
    for (qint64 record = 0; record < table.RecordCount(); ++record) {
        for (int field = 0; field < table.FieldCount(); ++field)
            table.Value(record, field);
    }
}

QString sqlLiteral(QString text)
{
    return QLatin1Char('\'') + text.replace(u'\'', QStringLiteral("''")) + QLatin1Char('\'');
}
} // namespace

class TableLocateTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void locate_data();
    void locate();
    void conversionErrors_data();
    void conversionErrors();
    void moveOnlyOnMatch();
    void unknownField();
    void hugeKey();
    void indexAgreesWithScan();
    void keysBeforeIndexIsReady();
    void closeWhileIndexing();

private:
    // The customer table, or with `view` a view of it in the same order.
    std::unique_ptr<TTable> customer(bool indexed, bool view = false);
    void seed(const QString& fileName, int rows, quint32 seed);

    std::unique_ptr<SqliteFixture> fixture_;
};

void TableLocateTest::init()
{
    fixture_ = std::make_unique<SqliteFixture>();
    fixture_->Create(QStringLiteral("customer.db"),
                     {QStringLiteral("CREATE TABLE customer (Id INTEGER PRIMARY KEY, Name TEXT, "
                                     "Rate REAL, Qty INTEGER, Seen DATETIME, Photo BLOB)"),
                      QStringLiteral("INSERT INTO customer VALUES ") + customerRows.join(", "),
                      QStringLiteral("CREATE VIEW customer_view AS SELECT * FROM customer "
                                     "ORDER BY Id")});
    fixture_->AddDatabaseAlias(QStringLiteral("VIEWDB"), QStringLiteral("customer.db"),
                               QStringLiteral("customer_view"));
}

void TableLocateTest::cleanup()
{
    DatabaseRegistry::Instance().CloseAll();
    fixture_.reset();
}

std::unique_ptr<TTable> TableLocateTest::customer(bool indexed, bool view)
{
    auto table = std::make_unique<TTable>();
    table->SetDatabaseName(view ? QStringLiteral("VIEWDB")
                                : QString::fromLatin1(SqliteFixture::Alias));
    table->SetTableName(QStringLiteral("customer.db"));
    table->SetLocateIndexing(indexed);
    table->Open();
    if (indexed) {
        for (const TField* field : table->Fields()) {
            if (field->Kind() == TFieldKind::Text)
                table->WaitForLocateIndex(field->FieldName());
        }
    }
    return table;
}

void TableLocateTest::locate_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("key");
    QTest::addColumn<TLocateOptions>("options");
    QTest::addColumn<int>("expected");
    const TLocateOptions exact;
    const TLocateOptions partial = TLocateOption::PartialKey;
    const TLocateOptions caseless = TLocateOption::CaseInsensitive;
    QTest::newRow("case ignored") << "Name"
                                  << "APPLE" << both << 1;
    QTest::newRow("case kept without the option") << "Name"
                                                  << "Apple" << partial << 2;
    QTest::newRow("whole value without partial") << "Name"
                                                 << "apple pie" << caseless << 2;
    QTest::newRow("prefix is no whole value") << "Name"
                                              << "appl" << caseless << -1;
    QTest::newRow("exact is exact") << "Name"
                                    << "apple" << exact << 1;
    QTest::newRow("first match in record order") << "Name"
                                                 << "ap" << both << 1;
    QTest::newRow("sharp s folds to ss") << "Name"
                                         << "STRASSE" << both << 0;
    QTest::newRow("key ends inside a folded sharp s") << "Name"
                                                      << "STRAS" << both << 0;
    QTest::newRow("accented capital") << "Name"
                                      << "élan" << both << 3;
    QTest::newRow("percent is literal") << "Name"
                                        << "100%" << both << 6;
    QTest::newRow("underscore is literal") << "Name"
                                           << "a_" << both << 8;
    QTest::newRow("single quote") << "Name"
                                  << "o'b" << both << 9;
    QTest::newRow("double quote") << "Name"
                                  << "SAY \"" << both << 10;
    QTest::newRow("backslash is literal") << "Name"
                                          << "back\\" << both << 12;
    QTest::newRow("bracket") << "Name"
                             << "[BR" << both << 13;
    QTest::newRow("tab") << "Name"
                         << "tab\t" << both << 14;
    QTest::newRow("control character") << "Name"
                                       << "nul\u0001" << both << 22;
    QTest::newRow("final sigma folds like sigma") << "Name"
                                                  << "σίσυφος" << both << 15;
    QTest::newRow("dotted capital I") << "Name"
                                      << "i\u0307stanbul" << both << 16;
    QTest::newRow("dotless i is another letter") << "Name"
                                                 << "ıstanbul" << both << -1;
    QTest::newRow("CJK") << "Name"
                         << "東" << both << 17;
    QTest::newRow("titlecase digraph") << "Name"
                                       << "Ǆ" << both << 19;
    QTest::newRow("combining mark kept apart") << "Name"
                                               << "e\u0301c" << both << 20;
    QTest::newRow("precomposed is not decomposed") << "Name"
                                                   << "éc" << both << -1;
    QTest::newRow("invalid UTF-8 reads as replacement") << "Name"
                                                        << "BAD-\uFFFD!" << both << 23;
    QTest::newRow("byte order mark is a character") << "Name"
                                                    << "\uFEFFBOM" << both << 24;
    QTest::newRow("leading spaces count") << "Name"
                                          << "  PAD" << both << 21;
    QTest::newRow("empty key: first non-NULL") << "Name"
                                               << "" << both << 0;
    QTest::newRow("empty string is no NULL") << "Name"
                                             << "" << caseless << 18;
    QTest::newRow("no match") << "Name"
                              << "zzz" << both << -1;
    QTest::newRow("key longer than value") << "Name"
                                           << "apple pie and more" << both << -1;
    QTest::newRow("integer") << "Qty"
                             << "42" << both << 1;
    QTest::newRow("integer, spaces around") << "Qty"
                                            << " 7 " << both << 4;
    QTest::newRow("integer is not a prefix") << "Qty"
                                             << "4" << both << -1;
    QTest::newRow("real") << "Rate"
                          << "2.50" << both << 1;
    QTest::newRow("real equals integer value") << "Rate"
                                               << "7" << both << 4;
    QTest::newRow("date and time") << "Seen"
                                   << "2024-03-01 12:30:00" << both << 1;
    QTest::newRow("date alone is midnight") << "Seen"
                                            << "2024-03-01" << both << 0;
    QTest::newRow("date with T") << "Seen"
                                 << "2023-12-31T00:00:00" << both << 4;
}

void TableLocateTest::locate()
{
    QFETCH(QString, field);
    QFETCH(QString, key);
    QFETCH(TLocateOptions, options);
    QFETCH(int, expected);
    for (const bool view : {false, true}) {
        for (const Path path : {Path::Scan, Path::ReadRecords, Path::Index}) {
            auto table = customer(path == Path::Index, view);
            if (path == Path::ReadRecords)
                readAll(*table);
            table->MoveTo(5);
            const bool found = table->Locate(field, key, options);
            QCOMPARE(found, expected >= 0);
            QCOMPARE(table->CurrentRecord(), found ? expected : 5);
        }
    }
}

void TableLocateTest::conversionErrors_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("letters for a whole number") << "Qty"
                                                << "4x"
                                                << "\"4x\" is not a valid whole "
                                                   "number for field \"Qty\"";
    QTest::newRow("fraction for a whole number") << "Qty"
                                                 << "4.5"
                                                 << "\"4.5\"";
    QTest::newRow("empty key for a number") << "Rate"
                                            << ""
                                            << "field \"Rate\"";
    QTest::newRow("not a date") << "Seen"
                                << "yesterday"
                                << "\"yesterday\" is not a valid date";
    QTest::newRow("binary") << "Photo"
                            << "01"
                            << "\"Photo\" holds binary data";
}

void TableLocateTest::conversionErrors()
{
    QFETCH(QString, field);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    auto table = customer(true);
    table->MoveTo(3);
    try {
        table->Locate(field, key, both);
        QFAIL("located");
    } catch (const Exception& error) {
        QVERIFY2(error.Message().contains(expected), qPrintable(error.Message()));
    }
    QCOMPARE(table->CurrentRecord(), 3);
}

void TableLocateTest::moveOnlyOnMatch()
{
    auto table = customer(true);
    QSignalSpy moved(table.get(), &TDataSet::CurrentRecordChanged);
    QVERIFY(table->Locate(QStringLiteral("Name"), QStringLiteral("東京"), both));
    QCOMPARE(moved.count(), 1);
    QVERIFY(!table->Locate(QStringLiteral("Name"), QStringLiteral("東京x"), both));
    QCOMPARE(moved.count(), 1);
    QCOMPARE(table->FieldByName(QStringLiteral("Name"))->DisplayText(), QStringLiteral("東京"));
}

void TableLocateTest::unknownField()
{
    auto table = customer(false);
    try {
        table->Locate(QStringLiteral("Nmae"), QStringLiteral("a"), both);
        QFAIL("located");
    } catch (const Exception& error) {
        QVERIFY2(error.Message().contains(u"\"Nmae\""), qPrintable(error.Message()));
    }
}

void TableLocateTest::hugeKey()
{
    const QString key = QStringLiteral("apple") + QString(100000 - 5, u'x');
    for (const bool indexed : {false, true}) {
        auto table = customer(indexed);
        QVERIFY(!table->Locate(QStringLiteral("Name"), key, both));
        QVERIFY(!table->Locate(QStringLiteral("Name"), key.chopped(1), both));
        QVERIFY_THROWS_EXCEPTION(Exception,
                                 table->Locate(QStringLiteral("Qty"), QString(100000, u'9'), both));
    }
}

void TableLocateTest::seed(const QString& fileName, int rows, quint32 seed)
{
    QRandomGenerator random(seed);
    QStringList values;
    for (int row = 0; row < rows; ++row)
        values.append(random.bounded(10) == 0 ? QStringLiteral("NULL")
                                              : sqlLiteral(randomText(random)));
    QStringList statements{QStringLiteral("CREATE TABLE customer (Name TEXT)")};
    for (const QString& value : std::as_const(values))
        statements.append(QStringLiteral("INSERT INTO customer VALUES (%1)").arg(value));
    fixture_->Run(fixture_->Folder() + u'/' + fileName, statements);
}

// The scan is the reference: over texts built from pieces that fold unusually, an indexed
// table answers every key, typed letter by letter, as a table that only scans does.
void TableLocateTest::indexAgreesWithScan()
{
    for (const quint32 seedValue : {1u, 2u, 3u}) {
        const QString fileName = QStringLiteral("seeded%1.db").arg(seedValue);
        seed(fileName, 1200, seedValue);
        TTable indexed;
        TTable scanned;
        TTable partlyRead;
        for (TTable* table : {&indexed, &scanned, &partlyRead}) {
            table->SetDatabaseName(QString::fromLatin1(SqliteFixture::Alias));
            table->SetTableName(fileName);
            table->Open();
        }
        scanned.SetLocateIndexing(false);
        partlyRead.SetLocateIndexing(false);
        // The first two pages and one further on are held; the rest comes through SQL.
        for (const qint64 record : {0, 300, 900})
            partlyRead.Value(record, 0);
        QVERIFY(indexed.WaitForLocateIndex(QStringLiteral("Name")));
        QRandomGenerator random(seedValue * 7919);
        for (int typed = 0; typed < 150; ++typed) {
            const TLocateOptions options =
                random.bounded(4) == 0 ? TLocateOptions(TLocateOption::CaseInsensitive) : both;
            QString key;
            for (int letter = 0; letter < 4; ++letter) {
                key += pieces[random.bounded(pieces.size())];
                const bool byIndex = indexed.Locate(QStringLiteral("Name"), key, options);
                const bool byScan = scanned.Locate(QStringLiteral("Name"), key, options);
                const bool byRead = partlyRead.Locate(QStringLiteral("Name"), key, options);
                QCOMPARE(byIndex, byScan);
                QCOMPARE(byRead, byScan);
                QCOMPARE(indexed.CurrentRecord(), scanned.CurrentRecord());
                QCOMPARE(partlyRead.CurrentRecord(), scanned.CurrentRecord());
            }
        }
    }
}

// Keys typed while no index is ready are answered by scans that resume from the previous
// answer; once the index is ready the same typing goes on through it, with the same answers.
void TableLocateTest::keysBeforeIndexIsReady()
{
    seed(QStringLiteral("typing.db"), 800, 11);
    TTable reference;
    TTable typing;
    for (TTable* table : {&reference, &typing}) {
        table->SetDatabaseName(QString::fromLatin1(SqliteFixture::Alias));
        table->SetTableName(QStringLiteral("typing.db"));
        table->SetLocateIndexing(false);
        table->Open();
    }
    QRandomGenerator random(5);
    for (int typed = 0; typed < 60; ++typed) {
        if (typed == 20)
            typing.SetLocateIndexing(true); // builds in the background from the next key on
        if (typed == 40)
            QVERIFY(typing.WaitForLocateIndex(QStringLiteral("Name")));
        QString key;
        for (int letter = 0; letter < 4; ++letter) {
            key += pieces[random.bounded(pieces.size())];
            QCOMPARE(typing.Locate(QStringLiteral("Name"), key, both),
                     reference.Locate(QStringLiteral("Name"), key, both));
            QCOMPARE(typing.CurrentRecord(), reference.CurrentRecord());
        }
    }
}

void TableLocateTest::closeWhileIndexing()
{
    fixture_->Create(QStringLiteral("big.db"),
                     {QStringLiteral("CREATE TABLE big (Name TEXT)"),
                      QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 "
                                     "FROM n WHERE i < 99999) INSERT INTO big SELECT 'Name ' || "
                                     "i FROM n")});
    auto table = std::make_unique<TTable>();
    table->SetDatabaseName(QString::fromLatin1(SqliteFixture::Alias));
    table->SetTableName(QStringLiteral("big.db"));
    table->Open();
    QVERIFY(table->Locate(QStringLiteral("Name"), QStringLiteral("name 9"), both));
    QCOMPARE(table->CurrentRecord(), 9);
    table->Close();
    table->Open();
    QVERIFY(table->Locate(QStringLiteral("Name"), QStringLiteral("name 99999"), both));
    QCOMPARE(table->CurrentRecord(), 99999);
    table.reset();
}

QTEST_GUILESS_MAIN(TableLocateTest)
#include "tst_tablelocate.moc"
