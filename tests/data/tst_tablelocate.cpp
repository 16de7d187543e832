#include "PostgresFixture.h"
#include "SqliteFixture.h"

#include "core/Exception.h"
#include "data/DatabaseRegistry.h"
#include "data/Field.h"
#include "data/Table.h"

#include <QRandomGenerator>
#include <QRegularExpression>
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
const QStringList pieces{"a", "A", "ß", "ss", "SS", "ς",      "σ",          "Σ", "İ",  "i",
                         "ı", "I", "ǅ", "ǆ",  "Ǆ",  "é",      "e\u0301",    "É", "東", "京",
                         " ", "%", "_", "ﬀ",  "K",  "\u212A", u"\uFEFF"_qs, "ſ", "ǰ",  "ΐ"};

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

// Every case runs against a SQLite file and a table on a PostgreSQL server, with the same
// answers.
enum class Engine { SQLite, PostgreSQL };
constexpr Engine engines[] = {Engine::SQLite, Engine::PostgreSQL};

const char* engineName(Engine engine)
{
    return engine == Engine::SQLite ? "SQLite" : "PostgreSQL";
}

void addEngineRows()
{
    QTest::addColumn<Engine>("engine");
    for (const Engine engine : engines)
        QTest::newRow(engineName(engine)) << engine;
}

// The customer rows in PostgreSQL's dialect: chr() for char(), bytea literals, and the one
// value that is no UTF-8 stored as SQLite reads it, since a server keeps only valid text.
QString inPostgres(QString row)
{
    static const QRegularExpression character(QStringLiteral("char\\((\\d+)\\)"));
    static const QRegularExpression blob(QStringLiteral("x'([0-9a-f]*)'"));
    row.replace(QStringLiteral("CAST(x'4261642dff21' AS TEXT)"), QStringLiteral("'Bad-\uFFFD!'"));
    row.replace(character, QStringLiteral("chr(\\1)"));
    row.replace(blob, QStringLiteral("'\\\\x\\1'::bytea"));
    return row;
}

QStringList inPostgres(const QStringList& rows)
{
    QStringList converted;
    for (const QString& row : rows)
        converted.append(inPostgres(row));
    return converted;
}

// Texts of the seeded comparisons, NULL one time in ten, the same for a seed on either engine.
QStringList seededValues(int rows, quint32 seed)
{
    QRandomGenerator random(seed);
    QStringList values;
    for (int row = 0; row < rows; ++row)
        values.append(QStringLiteral("(%1, %2)")
                          .arg(row + 1)
                          .arg(random.bounded(10) == 0 ? QStringLiteral("NULL")
                                                       : sqlLiteral(randomText(random))));
    return values;
}

constexpr int seededRows = 1200;
constexpr int typingRows = 800;
constexpr int bigRows = 100000;
} // namespace

Q_DECLARE_METATYPE(Engine)

class TableLocateTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void locate_data();
    void locate();
    void conversionErrors_data();
    void conversionErrors();
    void moveOnlyOnMatch_data() { addEngineRows(); }
    void moveOnlyOnMatch();
    void unknownField_data() { addEngineRows(); }
    void unknownField();
    void hugeKey_data() { addEngineRows(); }
    void hugeKey();
    void indexAgreesWithScan_data() { addEngineRows(); }
    void indexAgreesWithScan();
    void keysBeforeIndexIsReady_data() { addEngineRows(); }
    void keysBeforeIndexIsReady();
    void closeWhileIndexing_data() { addEngineRows(); }
    void closeWhileIndexing();

private:
    // The customer table of `engine`, or with `view` a view of it in the same order (on the
    // server a materialized view with a unique index, since a plain view has no key).
    std::unique_ptr<TTable> customer(Engine engine, bool indexed, bool view = false);
    // `tableName` of the alias of `engine`, open.
    std::unique_ptr<TTable> table(Engine engine, const QString& tableName) const;
    void seed(const QString& fileName, int rows, quint32 seed);

    std::unique_ptr<PostgresFixture> server_;
    std::unique_ptr<SqliteFixture> fixture_;
};

// The server's tables are made once: every test only reads them.
void TableLocateTest::initTestCase()
{
    try {
        server_ = std::make_unique<PostgresFixture>();
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
    server_->Exec(QStringLiteral("CREATE TABLE customer (\"Id\" int PRIMARY KEY, \"Name\" text, "
                                 "\"Rate\" float8, \"Qty\" int, \"Seen\" timestamp, "
                                 "\"Photo\" bytea); "
                                 "INSERT INTO customer VALUES ") +
                  inPostgres(customerRows).join(u',') +
                  QStringLiteral("; CREATE MATERIALIZED VIEW customer_view AS SELECT * FROM "
                                 "customer; CREATE UNIQUE INDEX ON customer_view (\"Id\"); "
                                 "CREATE TABLE big (\"No\" int PRIMARY KEY, \"Name\" text); "
                                 "INSERT INTO big SELECT i, 'Name ' || i "
                                 "FROM generate_series(0, %1) i")
                      .arg(bigRows - 1));
    for (const quint32 seedValue : {1u, 2u, 3u})
        server_->Exec(
            QStringLiteral("CREATE TABLE seeded%1 (\"No\" int PRIMARY KEY, \"Name\" text); "
                           "INSERT INTO seeded%1 VALUES ")
                .arg(seedValue) +
            seededValues(seededRows, seedValue).join(u','));
    server_->Exec(QStringLiteral("CREATE TABLE typing (\"No\" int PRIMARY KEY, \"Name\" text); "
                                 "INSERT INTO typing VALUES ") +
                  seededValues(typingRows, 11).join(u','));
}

void TableLocateTest::cleanupTestCase()
{
    server_.reset();
}

void TableLocateTest::init()
{
    fixture_ = std::make_unique<SqliteFixture>();
    fixture_->AddAliasSection(QStringLiteral("PGDB"), server_->AliasLines());
    fixture_->AddAliasSection(QStringLiteral("PGVIEW"),
                              server_->AliasLines({QStringLiteral("Table=customer_view")}));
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

std::unique_ptr<TTable> TableLocateTest::table(Engine engine, const QString& tableName) const
{
    auto table = std::make_unique<TTable>();
    table->SetDatabaseName(engine == Engine::SQLite ? QString::fromLatin1(SqliteFixture::Alias)
                                                    : QStringLiteral("PGDB"));
    table->SetTableName(tableName);
    table->Open();
    return table;
}

std::unique_ptr<TTable> TableLocateTest::customer(Engine engine, bool indexed, bool view)
{
    auto table = std::make_unique<TTable>();
    const bool sqlite = engine == Engine::SQLite;
    table->SetDatabaseName(view ? QString::fromLatin1(sqlite ? "VIEWDB" : "PGVIEW")
                                : QString::fromLatin1(sqlite ? SqliteFixture::Alias : "PGDB"));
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
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("key");
    QTest::addColumn<TLocateOptions>("options");
    QTest::addColumn<int>("expected");
    const TLocateOptions exact;
    const TLocateOptions partial = TLocateOption::PartialKey;
    const TLocateOptions caseless = TLocateOption::CaseInsensitive;
    const auto row = [](const char* name, const char* field, const QString& key,
                        TLocateOptions options, int expected) {
        for (const Engine engine : engines)
            QTest::addRow("%s: %s", engineName(engine), name)
                << engine << QString::fromUtf8(field) << key << options << expected;
    };
    row("case ignored", "Name", "APPLE", both, 1);
    row("case kept without the option", "Name", "Apple", partial, 2);
    row("whole value without partial", "Name", "apple pie", caseless, 2);
    row("prefix is no whole value", "Name", "appl", caseless, -1);
    row("exact is exact", "Name", "apple", exact, 1);
    row("first match in record order", "Name", "ap", both, 1);
    row("sharp s folds to ss", "Name", "STRASSE", both, 0);
    row("key ends inside a folded sharp s", "Name", "STRAS", both, 0);
    row("accented capital", "Name", "élan", both, 3);
    row("percent is literal", "Name", "100%", both, 6);
    row("underscore is literal", "Name", "a_", both, 8);
    row("single quote", "Name", "o'b", both, 9);
    row("double quote", "Name", "SAY \"", both, 10);
    row("backslash is literal", "Name", "back\\", both, 12);
    row("bracket", "Name", "[BR", both, 13);
    row("tab", "Name", "tab\t", both, 14);
    row("control character", "Name", "nul\u0001", both, 22);
    row("final sigma folds like sigma", "Name", "σίσυφος", both, 15);
    row("dotted capital I", "Name", "i\u0307stanbul", both, 16);
    row("dotless i is another letter", "Name", "ıstanbul", both, -1);
    row("CJK", "Name", "東", both, 17);
    row("titlecase digraph", "Name", "Ǆ", both, 19);
    row("combining mark kept apart", "Name", "e\u0301c", both, 20);
    row("precomposed is not decomposed", "Name", "éc", both, -1);
    row("invalid UTF-8 reads as replacement", "Name", "BAD-\uFFFD!", both, 23);
    // Typed keys keep a leading U+FEFF, which QString::fromUtf8 would drop.
    row("byte order mark is a character", "Name", u"\uFEFFBOM"_qs, both, 24);
    row("byte order mark alone", "Name", u"\uFEFF"_qs, both, 24);
    row("no byte order mark is no match", "Name", u"bom"_qs, both, -1);
    row("leading spaces count", "Name", "  PAD", both, 21);
    row("empty key: first non-NULL", "Name", "", both, 0);
    row("empty string is no NULL", "Name", "", caseless, 18);
    row("no match", "Name", "zzz", both, -1);
    row("key longer than value", "Name", "apple pie and more", both, -1);
    row("integer", "Qty", "42", both, 1);
    row("integer, spaces around", "Qty", " 7 ", both, 4);
    row("integer is not a prefix", "Qty", "4", both, -1);
    row("real", "Rate", "2.50", both, 1);
    row("real equals integer value", "Rate", "7", both, 4);
    row("date and time", "Seen", "2024-03-01 12:30:00", both, 1);
    row("date alone is midnight", "Seen", "2024-03-01", both, 0);
    row("date with T", "Seen", "2023-12-31T00:00:00", both, 4);
}

void TableLocateTest::locate()
{
    QFETCH(Engine, engine);
    QFETCH(QString, field);
    QFETCH(QString, key);
    QFETCH(TLocateOptions, options);
    QFETCH(int, expected);
    for (const bool view : {false, true}) {
        for (const Path path : {Path::Scan, Path::ReadRecords, Path::Index}) {
            auto table = customer(engine, path == Path::Index, view);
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
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char* name, const char* field, const char* key,
                        const char* expected) {
        for (const Engine engine : engines)
            QTest::addRow("%s: %s", engineName(engine), name)
                << engine << QString::fromUtf8(field) << QString::fromUtf8(key)
                << QString::fromUtf8(expected);
    };
    row("letters for a whole number", "Qty", "4x",
        "\"4x\" is not a valid whole "
        "number for field \"Qty\"");
    row("fraction for a whole number", "Qty", "4.5", "\"4.5\"");
    row("empty key for a number", "Rate", "", "field \"Rate\"");
    row("not a date", "Seen", "yesterday", "\"yesterday\" is not a valid date");
    row("binary", "Photo", "01", "\"Photo\" holds binary data");
}

void TableLocateTest::conversionErrors()
{
    QFETCH(Engine, engine);
    QFETCH(QString, field);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    auto table = customer(engine, true);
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
    QFETCH(Engine, engine);
    auto table = customer(engine, true);
    QSignalSpy moved(table.get(), &TDataSet::CurrentRecordChanged);
    QVERIFY(table->Locate(QStringLiteral("Name"), QStringLiteral("東京"), both));
    QCOMPARE(moved.count(), 1);
    QVERIFY(!table->Locate(QStringLiteral("Name"), QStringLiteral("東京x"), both));
    QCOMPARE(moved.count(), 1);
    QCOMPARE(table->FieldByName(QStringLiteral("Name"))->DisplayText(), QStringLiteral("東京"));
}

void TableLocateTest::unknownField()
{
    QFETCH(Engine, engine);
    auto table = customer(engine, false);
    try {
        table->Locate(QStringLiteral("Nmae"), QStringLiteral("a"), both);
        QFAIL("located");
    } catch (const Exception& error) {
        QVERIFY2(error.Message().contains(u"\"Nmae\""), qPrintable(error.Message()));
    }
}

void TableLocateTest::hugeKey()
{
    QFETCH(Engine, engine);
    const QString key = QStringLiteral("apple") + QString(100000 - 5, u'x');
    for (const bool indexed : {false, true}) {
        auto table = customer(engine, indexed);
        QVERIFY(!table->Locate(QStringLiteral("Name"), key, both));
        QVERIFY(!table->Locate(QStringLiteral("Name"), key.chopped(1), both));
        QVERIFY_THROWS_EXCEPTION(Exception,
                                 table->Locate(QStringLiteral("Qty"), QString(100000, u'9'), both));
    }
}

// The SQLite file `fileName` of the seeded texts; the server has the same as table `name`.
void TableLocateTest::seed(const QString& fileName, int rows, quint32 seed)
{
    fixture_->Run(
        fixture_->Folder() + u'/' + fileName,
        {QStringLiteral("CREATE TABLE customer (No INTEGER PRIMARY KEY, Name TEXT)"),
         QStringLiteral("INSERT INTO customer VALUES ") + seededValues(rows, seed).join(u',')});
}

// The scan is the reference: over texts built from pieces that fold unusually, an indexed
// table answers every key, typed letter by letter, as a table that only scans does.
void TableLocateTest::indexAgreesWithScan()
{
    QFETCH(Engine, engine);
    for (const quint32 seedValue : {1u, 2u, 3u}) {
        const QString fileName = QStringLiteral("seeded%1.db").arg(seedValue);
        seed(fileName, seededRows, seedValue);
        const auto indexed = table(engine, fileName);
        const auto scanned = table(engine, fileName);
        const auto partlyRead = table(engine, fileName);
        scanned->SetLocateIndexing(false);
        partlyRead->SetLocateIndexing(false);
        // The first two pages and one further on are held; the rest comes through SQL.
        for (const qint64 record : {0, 300, 900})
            partlyRead->Value(record, 0);
        QVERIFY(indexed->WaitForLocateIndex(QStringLiteral("Name")));
        QRandomGenerator random(seedValue * 7919);
        for (int typed = 0; typed < 150; ++typed) {
            const TLocateOptions options =
                random.bounded(4) == 0 ? TLocateOptions(TLocateOption::CaseInsensitive) : both;
            QString key;
            for (int letter = 0; letter < 4; ++letter) {
                key += pieces[random.bounded(pieces.size())];
                const bool byIndex = indexed->Locate(QStringLiteral("Name"), key, options);
                const bool byScan = scanned->Locate(QStringLiteral("Name"), key, options);
                const bool byRead = partlyRead->Locate(QStringLiteral("Name"), key, options);
                QCOMPARE(byIndex, byScan);
                QCOMPARE(byRead, byScan);
                QCOMPARE(indexed->CurrentRecord(), scanned->CurrentRecord());
                QCOMPARE(partlyRead->CurrentRecord(), scanned->CurrentRecord());
            }
        }
    }
}

// Keys typed while no index is ready are answered by scans that resume from the previous
// answer; once the index is ready the same typing goes on through it, with the same answers.
void TableLocateTest::keysBeforeIndexIsReady()
{
    QFETCH(Engine, engine);
    seed(QStringLiteral("typing.db"), typingRows, 11);
    const auto reference = table(engine, QStringLiteral("typing.db"));
    const auto typing = table(engine, QStringLiteral("typing.db"));
    reference->SetLocateIndexing(false);
    typing->SetLocateIndexing(false);
    QRandomGenerator random(5);
    for (int typed = 0; typed < 60; ++typed) {
        if (typed == 20)
            typing->SetLocateIndexing(true); // builds in the background from the next key on
        if (typed == 40)
            QVERIFY(typing->WaitForLocateIndex(QStringLiteral("Name")));
        QString key;
        for (int letter = 0; letter < 4; ++letter) {
            key += pieces[random.bounded(pieces.size())];
            QCOMPARE(typing->Locate(QStringLiteral("Name"), key, both),
                     reference->Locate(QStringLiteral("Name"), key, both));
            QCOMPARE(typing->CurrentRecord(), reference->CurrentRecord());
        }
    }
}

void TableLocateTest::closeWhileIndexing()
{
    QFETCH(Engine, engine);
    fixture_->Create(QStringLiteral("big.db"),
                     {QStringLiteral("CREATE TABLE big (Name TEXT)"),
                      QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 "
                                     "FROM n WHERE i < %1) INSERT INTO big SELECT 'Name ' || "
                                     "i FROM n")
                          .arg(bigRows - 1)});
    auto table = this->table(engine, QStringLiteral("big.db"));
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
