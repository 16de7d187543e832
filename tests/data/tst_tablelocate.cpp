/*
 * Runs the same Locate() calls against a SQLite file and a PostgreSQL table and checks which
 * record each one lands on. An answer can come from an SQL scan, from records already read, from a
 * finished index or while an index is being built, and all of these have to agree. Some tests
 * compare with fixed record numbers; the seeded ones compare with a second table whose indexing is
 * off. The server's tables are filled once in initTestCase(), while init() makes a new SQLite
 * folder before each test row. cleanup() takes the worker hook away and closes the databases
 * before that folder goes, an order that new tests rely on too.
 */
#include "PostgresFixture.h"
#include "SqliteFixture.h"

#include "core/Exception.h"
#include "data/DatabaseRegistry.h"
#include "data/Field.h"
#include "data/Table.h"
#include "data/locate/TableSearch.h"
#include "data/records/WorkerStepHook.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {
// The options most tests use: a key matches the start of a value, whatever the case, so "APPLE"
// finds 'apple' as well as 'Apple Pie'.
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

// Joins zero to four entries of `pieces`. Keys are drawn from the same list, so that they often
// match a value or the start of one.
QString randomText(QRandomGenerator& random)
{
    QString text;
    // bounded(5) gives 0 to 4. A length of 0 leaves an empty string, which a locate must tell
    // apart from NULL.
    const int length = random.bounded(5);
    for (int i = 0; i < length; ++i)
        text += pieces[random.bounded(pieces.size())];
    return text;
}

// How a locate is answered: by SQL alone, from records the grid has read (then SQL), by the
// locate index, or while the index is being built, with builds failing and stopping.
enum class Path { Scan, ReadRecords, Index, Building };

// Makes the locate workers' builds and counts fail or stop at random steps, seeded, while it
// lives; counts what it did.
class FaultInjector {
public:
    // The two percentages share one draw from 0 to 99, so their sum must not pass 100. With 15 and
    // 15, draws 0 to 14 fail, 15 to 29 stop and 30 to 99 let the step go on; with 0 and 0 no step
    // is disturbed.
    FaultInjector(quint32 seed, int failPercent, int stopPercent)
        : random_(seed)
    {
        // The hook keeps the address of this object, so the injector has to outlive its use. Tests
        // declare it before the table it disturbs, and the table is then destroyed first.
        WorkerStepHook::Set([=, this](const WorkerStepHook::Step&) {
            // Steps run on worker threads while the test thread may call Faults(), so the
            // generator and the counter are touched only under the lock.
            const std::lock_guard lock(mutex_);
            const int draw = random_.bounded(100);
            if (draw < failPercent) {
                ++faults_;
                return WorkerStepHook::Fault::Fail;
            }
            if (draw < failPercent + stopPercent) {
                ++faults_;
                return WorkerStepHook::Fault::Stop;
            }
            return WorkerStepHook::Fault::None;
        });
    }
    // Setting an empty hook removes whatever hook is in place, not just this object's own, so two
    // injectors must not overlap.
    ~FaultInjector() { WorkerStepHook::Set({}); }
    // A copy would not be the object the hook points to, hence neither copying nor assigning is
    // allowed.
    FaultInjector(const FaultInjector&) = delete;
    FaultInjector& operator=(const FaultInjector&) = delete;

    int Faults() const
    {
        const std::lock_guard lock(mutex_);
        return faults_;
    }

private:
    // Mutable so that the const Faults() can lock it.
    mutable std::mutex mutex_;
    QRandomGenerator random_;
    int faults_ = 0;
};

// Reads every record, as a grid showing them does, so that their pages are held.
void readAll(TTable& table)
{
    // RecordCount() is asked again on each pass because a table may learn of more records while it
    // is open. The values themselves are dropped; only the reading matters.
    for (qint64 record = 0; record < table.RecordCount(); ++record) {
        for (int field = 0; field < table.FieldCount(); ++field)
            table.Value(record, field);
    }
}

// Takes the text by value because replace() edits it in place. Quotes are doubled, so O'Brien
// becomes 'O''Brien'; percent signs and underscores stay, as they mean nothing special in a
// literal.
QString sqlLiteral(QString text)
{
    return QLatin1Char('\'') + text.replace(u'\'', QStringLiteral("''")) + QLatin1Char('\'');
}

// Every case runs against a SQLite file and a table on a PostgreSQL server, with the same
// answers.
enum class Engine { SQLite, PostgreSQL };
// The order in which test rows are added: SQLite first, then PostgreSQL.
constexpr Engine engines[] = {Engine::SQLite, Engine::PostgreSQL};

const char* engineName(Engine engine)
{
    return engine == Engine::SQLite ? "SQLite" : "PostgreSQL";
}

// For tests whose only parameter is the engine. The column name has to stay "engine", since QFETCH
// looks the value up by the name of its variable.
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
    // The CAST has to be replaced first: the blob pattern below also matches the x'...' inside it
    // and would leave nothing for this line to find.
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
    // Whether a row is NULL is drawn first, and the text is drawn only if it is not. Any change to
    // the draws here or in randomText() therefore shifts all later rows, on both engines alike.
    // Keys start at 1, so a row's record number is its key minus one.
    QRandomGenerator random(seed);
    QStringList values;
    for (int row = 0; row < rows; ++row)
        values.append(QStringLiteral("(%1, %2)")
                          .arg(row + 1)
                          .arg(random.bounded(10) == 0 ? QStringLiteral("NULL")
                                                       : sqlLiteral(randomText(random))));
    return values;
}

// Both engines get this many rows. It has to stay above 900, because indexAgreesWithScan() reads
// record 900.
constexpr int seededRows = 1200;
// Used for the server's table in initTestCase() and for the file in keysBeforeIndexIsReady(),
// which must hold the same rows.
constexpr int typingRows = 800;
// The rows are numbered 0 to 99999, so the number in a name is also its record number.
constexpr int bigRows = 100000;
} // namespace

// Lets Engine be carried in a test data column. The macro specializes a Qt template, which cannot
// be done inside the anonymous namespace, so it stands after its end.
Q_DECLARE_METATYPE(Engine)

class TableLocateTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase() and cleanupTestCase() once around the whole run, but init() and
    // cleanup() around each data row, so a row never sees files left by the one before.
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
    // This test and those after it have no engine column and work on SQLite files alone, through
    // open().
    void answersWhileBuildingAgreeWithScan_data();
    void answersWhileBuildingAgreeWithScan();
    void evictionKeepsAnswersRight();
    void longValuesBeyondTheFoldedBound_data();
    void longValuesBeyondTheFoldedBound();
    void buildThatFailedIsTriedAgain();
    void longScansWhileSortingAgree();
    void countArrivesAfterOpening();

private:
    // The customer table of `engine`, or with `view` a view of it in the same order (on the
    // server a materialized view with a unique index, since a plain view has no key).
    std::unique_ptr<TTable> customer(Engine engine, bool indexed, bool view = false);
    // `tableName` of the alias of `engine`, open.
    std::unique_ptr<TTable> table(Engine engine, const QString& tableName) const;
    // `fileName` of the alias folder, open, with locate indexing on or off.
    std::unique_ptr<TTable> open(const QString& fileName, bool indexed);
    void seed(const QString& fileName, int rows, quint32 seed);
    void seedColumns(const QString& fileName, int rows, int columns, quint32 seed);

    // Lives from initTestCase() to cleanupTestCase(); init() asks it for the alias lines that lead
    // to its tables.
    std::unique_ptr<PostgresFixture> server_;
    // Made anew by init() and destroyed by cleanup(), so each row has its own alias folder and
    // files.
    std::unique_ptr<SqliteFixture> fixture_;
};

// The server's tables are made once: every test only reads them.
void TableLocateTest::initTestCase()
{
    // Without a server the whole run is given up: once initTestCase() fails, Qt Test runs no test
    // function. QFAIL returns from here, so the statements below never meet a null server_.
    try {
        server_ = std::make_unique<PostgresFixture>();
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
    // The final arg() belongs to the last literal alone. The customer rows are joined on
    // unformatted, so the percent sign in '100% pure' cannot be taken for a placeholder.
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
    // The same seeds and row count as in indexAgreesWithScan(), which writes its files from them;
    // a seed changed in one place only would make the engines hold different rows. arg() fills
    // both %1 before the values are appended.
    for (const quint32 seedValue : {1u, 2u, 3u})
        server_->Exec(
            QStringLiteral("CREATE TABLE seeded%1 (\"No\" int PRIMARY KEY, \"Name\" text); "
                           "INSERT INTO seeded%1 VALUES ")
                .arg(seedValue) +
            seededValues(seededRows, seedValue).join(u','));
    // Seed 11 and typingRows match the file that keysBeforeIndexIsReady() writes.
    server_->Exec(QStringLiteral("CREATE TABLE typing (\"No\" int PRIMARY KEY, \"Name\" text); "
                                 "INSERT INTO typing VALUES ") +
                  seededValues(typingRows, 11).join(u','));
}

void TableLocateTest::cleanupTestCase()
{
    // cleanup() of the last test has run by now, so the databases were closed before their server
    // goes. If the server never started, the pointer is null and reset() does nothing.
    server_.reset();
}

void TableLocateTest::init()
{
    // customer() asks for customer.db under every alias. What it gets is decided by the alias:
    // PGVIEW and VIEWDB name customer_view, the other two lead to the table.
    fixture_ = std::make_unique<SqliteFixture>();
    fixture_->AddAliasSection(QStringLiteral("PGDB"), server_->AliasLines());
    fixture_->AddAliasSection(QStringLiteral("PGVIEW"),
                              server_->AliasLines({QStringLiteral("Table=customer_view")}));
    // The view sorts by Id so that its record numbers equal those of the table, and one expected
    // number serves for both.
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
    // A failed check returns from its test at once and may skip the line that removes a hook, so
    // it is removed here as well, before the next test starts workers. The databases are then
    // closed before fixture_ takes their files away.
    WorkerStepHook::Set({});
    DatabaseRegistry::Instance().CloseAll();
    fixture_.reset();
}

// Indexing is left as a new table has it, which is on: indexAgreesWithScan() waits for an index
// here without switching anything. Tests that want a plain scan turn it off themselves.
std::unique_ptr<TTable> TableLocateTest::table(Engine engine, const QString& tableName) const
{
    auto table = std::make_unique<TTable>();
    table->SetDatabaseName(engine == Engine::SQLite ? QString::fromLatin1(SqliteFixture::Alias)
                                                    : QStringLiteral("PGDB"));
    table->SetTableName(tableName);
    table->Open();
    return table;
}

// With `indexed` set, the table comes back only after waiting for the indexes of its text fields,
// so the first Locate() can already use them. Callers that want a build still under way pass false
// and start it themselves.
std::unique_ptr<TTable> TableLocateTest::customer(Engine engine, bool indexed, bool view)
{
    auto table = std::make_unique<TTable>();
    const bool sqlite = engine == Engine::SQLite;
    table->SetDatabaseName(view ? QString::fromLatin1(sqlite ? "VIEWDB" : "PGVIEW")
                                : QString::fromLatin1(sqlite ? SqliteFixture::Alias : "PGDB"));
    table->SetTableName(QStringLiteral("customer.db"));
    table->Search().SetIndexing(indexed);
    table->Open();
    if (indexed) {
        // Only text fields are waited for, which in the customer table means Name alone.
        for (const TField* field : table->Fields()) {
            if (field->Kind() == TFieldKind::Text)
                table->Search().WaitForIndex(field->FieldName());
        }
    }
    return table;
}

// Unlike customer(), this does not wait for an index: the callers go on to disturb, hold or time
// the build themselves.
std::unique_ptr<TTable> TableLocateTest::open(const QString& fileName, bool indexed)
{
    auto table = std::make_unique<TTable>();
    table->SetDatabaseName(QString::fromLatin1(SqliteFixture::Alias));
    table->SetTableName(fileName);
    table->Search().SetIndexing(indexed);
    table->Open();
    return table;
}

// Each row is added once per engine. `expected` is a record number counted from 0, or -1 for no
// match.
void TableLocateTest::locate_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("key");
    QTest::addColumn<TLocateOptions>("options");
    QTest::addColumn<int>("expected");
    // No option at all: the whole value has to equal the key, case included.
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
    // 'apple' at record 1 differs in case, so the search goes on to 'Apple Pie' at record 2.
    row("case kept without the option", "Name", "Apple", partial, 2);
    row("whole value without partial", "Name", "apple pie", caseless, 2);
    row("prefix is no whole value", "Name", "appl", caseless, -1);
    row("exact is exact", "Name", "apple", exact, 1);
    row("first match in record order", "Name", "ap", both, 1);
    // 'Straße 1' folds to 'strasse 1', one character turning into two, and "STRASSE" folds to the
    // start of that.
    row("sharp s folds to ss", "Name", "STRASSE", both, 0);
    // The key ends after the first of the two s that ß folds to. It still matches, because the
    // folded texts are compared and not the characters they came from.
    row("key ends inside a folded sharp s", "Name", "STRAS", both, 0);
    row("accented capital", "Name", "élan", both, 3);
    // Read as a wildcard, the percent sign would already match '100 percent' at record 5.
    row("percent is literal", "Name", "100%", both, 6);
    // Read as a wildcard, the underscore would already match 'apple' at record 1; taken literally,
    // it first matches 'a_b' at record 8.
    row("underscore is literal", "Name", "a_", both, 8);
    row("single quote", "Name", "o'b", both, 9);
    row("double quote", "Name", "SAY \"", both, 10);
    // 'backXslash' at record 11 comes first and must be passed over for the value with a real
    // backslash at record 12.
    row("backslash is literal", "Name", "back\\", both, 12);
    row("bracket", "Name", "[BR", both, 13);
    row("tab", "Name", "tab\t", both, 14);
    row("control character", "Name", "nul\u0001", both, 22);
    // The key ends in ς and the value in Σ; both fold to σ.
    row("final sigma folds like sigma", "Name", "σίσυφος", both, 15);
    // İ folds to an i followed by the combining dot U+0307, which is just what the key holds.
    row("dotted capital I", "Name", "i\u0307stanbul", both, 16);
    row("dotless i is another letter", "Name", "ıstanbul", both, -1);
    row("CJK", "Name", "東", both, 17);
    // The value begins with the titlecase ǅ and the key is the capital Ǆ; both fold to the small
    // ǆ.
    row("titlecase digraph", "Name", "Ǆ", both, 19);
    // Case is folded but nothing is normalized: the value holds e and U+0301 as two characters, so
    // this key finds it and the next one, with a single é, does not.
    row("combining mark kept apart", "Name", "e\u0301c", both, 20);
    row("precomposed is not decomposed", "Name", "éc", both, -1);
    row("invalid UTF-8 reads as replacement", "Name", "BAD-\uFFFD!", both, 23);
    // Typed keys keep a leading U+FEFF, which QString::fromUtf8 would drop.
    row("byte order mark is a character", "Name", u"\uFEFFBOM"_qs, both, 24);
    row("byte order mark alone", "Name", u"\uFEFF"_qs, both, 24);
    // The value at record 24 starts with the mark, so a key without it is no prefix of that value.
    row("no byte order mark is no match", "Name", u"bom"_qs, both, -1);
    row("leading spaces count", "Name", "  PAD", both, 21);
    // Every text starts with the empty key, so the first record that is not NULL wins, here record
    // 0.
    row("empty key: first non-NULL", "Name", "", both, 0);
    // Without PartialKey only an empty value equals the empty key. The NULL at record 4 is passed
    // over and '' at record 18 is found.
    row("empty string is no NULL", "Name", "", caseless, 18);
    row("no match", "Name", "zzz", both, -1);
    row("key longer than value", "Name", "apple pie and more", both, -1);
    // Records 1 and 3 both hold 42; the earlier one is the answer.
    row("integer", "Qty", "42", both, 1);
    row("integer, spaces around", "Qty", " 7 ", both, 4);
    // PartialKey is set but has no effect on numbers: 4 is compared with 42 as a whole and
    // differs.
    row("integer is not a prefix", "Qty", "4", both, -1);
    // The key is compared as a number, so "2.50" equals the stored 2.5.
    row("real", "Rate", "2.50", both, 1);
    row("real equals integer value", "Rate", "7", both, 4);
    row("date and time", "Seen", "2024-03-01 12:30:00", both, 1);
    // Record 0 holds midnight of that day and record 1 half past twelve, so a date without a time
    // finds only the former.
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
    // Each row is answered eight times, on the table and on the view by all four paths, and every
    // answer has to be the same.
    for (const bool view : {false, true}) {
        for (const Path path : {Path::Scan, Path::ReadRecords, Path::Index, Path::Building}) {
            // The injector is made on every path but has chances above zero only while building:
            // 30 in 100 steps fail and 30 stop. Its seed comes from the key, so it differs from
            // row to row.
            const FaultInjector faults(quint32(qHash(key)), path == Path::Building ? 30 : 0,
                                       path == Path::Building ? 30 : 0);
            // Only the Index path lets customer() wait for the index. For Building, indexing is
            // switched on after opening and PrepareLocate() asks for a build, so that Locate() may
            // run before it has ended.
            auto table = customer(engine, path == Path::Index, view);
            if (path == Path::Building) {
                table->Search().SetIndexing(true);
                table->PrepareLocate(field);
            }
            if (path == Path::ReadRecords)
                readAll(*table);
            // No row expects record 5, so a search that matches without moving is noticed.
            // Expected records below 5 also show that a search begins at the first record and not
            // at the current one.
            table->MoveTo(5);
            const bool found = table->Locate(field, key, options);
            QCOMPARE(found, expected >= 0);
            // A search without a match must leave the table on record 5.
            QCOMPARE(table->CurrentRecord(), found ? expected : 5);
        }
    }
}

// `expected` is a part of the message and need not be all of it; conversionErrors() looks for it
// inside the text.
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
    // A key that cannot be converted has to throw and not just report no match. If Locate()
    // returns, QFAIL ends the test.
    try {
        table->Locate(field, key, both);
        QFAIL("located");
    } catch (const Exception& error) {
        QVERIFY2(error.Message().contains(expected), qPrintable(error.Message()));
    }
    // The failed conversion must not have moved the table.
    QCOMPARE(table->CurrentRecord(), 3);
}

void TableLocateTest::moveOnlyOnMatch()
{
    QFETCH(Engine, engine);
    auto table = customer(engine, true);
    // The spy counts moves: the match gives one signal, and the miss after it must add none.
    QSignalSpy moved(table.get(), &TDataSet::CurrentRecordChanged);
    QVERIFY(table->Locate(QStringLiteral("Name"), QStringLiteral("東京"), both));
    QCOMPARE(moved.count(), 1);
    QVERIFY(!table->Locate(QStringLiteral("Name"), QStringLiteral("東京x"), both));
    QCOMPARE(moved.count(), 1);
    // After the miss the table still shows the value found before it.
    QCOMPARE(table->FieldByName(QStringLiteral("Name"))->DisplayText(), QStringLiteral("東京"));
}

void TableLocateTest::unknownField()
{
    QFETCH(Engine, engine);
    auto table = customer(engine, false);
    try {
        // The name is misspelled on purpose; the message has to quote it as it was given.
        table->Locate(QStringLiteral("Nmae"), QStringLiteral("a"), both);
        QFAIL("located");
    } catch (const Exception& error) {
        QVERIFY2(error.Message().contains(u"\"Nmae\""), qPrintable(error.Message()));
    }
}

void TableLocateTest::hugeKey()
{
    QFETCH(Engine, engine);
    // The key starts with "apple" so that it agrees with stored values at first and differs only
    // further on. It is 100,000 characters long, far longer than any value.
    const QString key = QStringLiteral("apple") + QString(100000 - 5, u'x');
    for (const bool indexed : {false, true}) {
        auto table = customer(engine, indexed);
        QVERIFY(!table->Locate(QStringLiteral("Name"), key, both));
        // One character shorter, as after a backspace: the key is now a prefix of the one just
        // searched.
        QVERIFY(!table->Locate(QStringLiteral("Name"), key.chopped(1), both));
        // A number of 100,000 digits fits no integer type; it has to be refused with an exception
        // and must not wrap around to some value.
        QVERIFY_THROWS_EXCEPTION(Exception,
                                 table->Locate(QStringLiteral("Qty"), QString(100000, u'9'), both));
    }
}

// The SQLite file `fileName` of the seeded texts; the server has the same as table `name`.
void TableLocateTest::seed(const QString& fileName, int rows, quint32 seed)
{
    // The table inside is called customer whatever the file's name, and its rows are those
    // seededValues() gave the server for the same seed and count.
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
        scanned->Search().SetIndexing(false);
        partlyRead->Search().SetIndexing(false);
        // The first two pages and one further on are held; the rest comes through SQL.
        for (const qint64 record : {0, 300, 900})
            partlyRead->Value(record, 0);
        // Without this wait the keys could be answered while the index is still being built, and
        // the test would show little about the finished index.
        QVERIFY(indexed->Search().WaitForIndex(QStringLiteral("Name")));
        // Another seed than the one the values came from, so the keys do not repeat their draws.
        QRandomGenerator random(seedValue * 7919);
        for (int typed = 0; typed < 150; ++typed) {
            // One key in four has to match the whole value; the others only need to match its
            // start.
            const TLocateOptions options =
                random.bounded(4) == 0 ? TLocateOptions(TLocateOption::CaseInsensitive) : both;
            QString key;
            // The key grows by one piece at a time, as in typing, so each search follows one for a
            // shorter prefix. That makes 600 searches per seed.
            for (int letter = 0; letter < 4; ++letter) {
                key += pieces[random.bounded(pieces.size())];
                const bool byIndex = indexed->Locate(QStringLiteral("Name"), key, options);
                const bool byScan = scanned->Locate(QStringLiteral("Name"), key, options);
                const bool byRead = partlyRead->Locate(QStringLiteral("Name"), key, options);
                QCOMPARE(byIndex, byScan);
                QCOMPARE(byRead, byScan);
                // The record is compared after a miss too. All three tables have had the same
                // searches, so a miss must leave them on the same earlier record.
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
    reference->Search().SetIndexing(false);
    typing->Search().SetIndexing(false);
    QRandomGenerator random(5);
    // Three stretches of 20 keys: the first with indexing off, the second while the index may be
    // building, the third with it ready. The reference table only scans throughout.
    for (int typed = 0; typed < 60; ++typed) {
        if (typed == 20)
            typing->Search().SetIndexing(true); // builds in the background from the next key on
        if (typed == 40)
            QVERIFY(typing->Search().WaitForIndex(QStringLiteral("Name")));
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
    // The recursion adds i + 1 as long as i is below 99999, so the rows run from 0 to 99999. The
    // file is written for either engine, but PostgreSQL reads its own table of that name.
    fixture_->Create(QStringLiteral("big.db"),
                     {QStringLiteral("CREATE TABLE big (Name TEXT)"),
                      QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 "
                                     "FROM n WHERE i < %1) INSERT INTO big SELECT 'Name ' || "
                                     "i FROM n")
                          .arg(bigRows - 1)});
    // The local variable hides the member function of the same name, hence `this->`.
    auto table = this->table(engine, QStringLiteral("big.db"));
    // 'Name 9' is the first value with this start; 'Name 90' and the others come later. The search
    // also asks for the index of 100,000 rows, so the Close() below can fall into its build.
    QVERIFY(table->Locate(QStringLiteral("Name"), QStringLiteral("name 9"), both));
    QCOMPARE(table->CurrentRecord(), 9);
    table->Close();
    table->Open();
    // The same on the reopened table, with a key that matches the last record only. What the
    // closed table had begun must not disturb this answer.
    QVERIFY(table->Locate(QStringLiteral("Name"), QStringLiteral("name 99999"), both));
    QCOMPARE(table->CurrentRecord(), 99999);
    // Destroyed without Close() and possibly in the middle of the second build, which has to end
    // cleanly.
    table.reset();
}

// Makes columns Text0, Text1 and so on, each value being NULL one time in ten by itself. Draws go
// row by row and then column by column, so a change of `columns` changes the texts of every
// column.
void TableLocateTest::seedColumns(const QString& fileName, int rows, int columns, quint32 seed)
{
    QRandomGenerator random(seed);
    QStringList names;
    for (int column = 0; column < columns; ++column)
        names.append(QStringLiteral("Text%1 TEXT").arg(column));
    QStringList statements{QStringLiteral("CREATE TABLE customer (%1)").arg(names.join(", "))};
    for (int row = 0; row < rows; ++row) {
        QStringList values;
        for (int column = 0; column < columns; ++column)
            values.append(random.bounded(10) == 0 ? QStringLiteral("NULL")
                                                  : sqlLiteral(randomText(random)));
        statements.append(
            QStringLiteral("INSERT INTO customer VALUES (%1)").arg(values.join(", ")));
    }
    fixture_->Run(fixture_->Folder() + u'/' + fileName, statements);
}

void TableLocateTest::answersWhileBuildingAgreeWithScan_data()
{
    // Chances in percent for each worker step, handed to FaultInjector. The row with two zeros
    // covers builds that nothing disturbs.
    QTest::addColumn<int>("failPercent");
    QTest::addColumn<int>("stopPercent");
    QTest::newRow("builds that run through") << 0 << 0;
    QTest::newRow("builds that fail") << 25 << 0;
    QTest::newRow("builds that stop") << 0 << 25;
    QTest::newRow("builds that fail and stop") << 15 << 15;
}

// Keys typed while builds start, fail, stop, give way to another field's build and start again
// at random points are answered as a table that only scans answers them; once builds run
// through, the index built answers the same.
void TableLocateTest::answersWhileBuildingAgreeWithScan()
{
    QFETCH(int, failPercent);
    QFETCH(int, stopPercent);
    for (const quint32 seedValue : {1u, 2u, 3u}) {
        const QString fileName = QStringLiteral("building%1.db").arg(seedValue);
        // Over a thousand rows, read in several ranges.
        seedColumns(fileName, 1300, 2, seedValue);
        auto reference = open(fileName, false);
        auto typing = open(fileName, true);
        // Held by pointer so that it can be dropped after 100 keys, while both tables stay open.
        auto faults = std::make_unique<FaultInjector>(seedValue, failPercent, stopPercent);
        QRandomGenerator random(seedValue * 31);
        for (int typed = 0; typed < 120; ++typed) {
            if (typed == 100) {
                // Faults did happen; a build that began under them may still fail once.
                QVERIFY(failPercent + stopPercent == 0 || faults->Faults() > 0);
                faults.reset();
                // The second wait happens only if the first returned false, and by then no more
                // faults are injected.
                QVERIFY(typing->Search().WaitForIndex(QStringLiteral("Text0")) ||
                        typing->Search().WaitForIndex(QStringLiteral("Text0")));
            }
            // Of the six draws, 0 and 1 ask for Text0, 2 asks for Text1 and the other three ask
            // for nothing.
            const int hint = random.bounded(6);
            if (hint < 2)
                typing->PrepareLocate(QStringLiteral("Text0"));
            else if (hint == 2)
                typing->PrepareLocate(QStringLiteral("Text1"));
            // Drawn apart from the hint, so the field searched is often not the one just prepared
            // and one build has to give way to another.
            const QString field =
                random.bounded(4) == 0 ? QStringLiteral("Text1") : QStringLiteral("Text0");
            QString key;
            for (int letter = 0; letter < 4; ++letter) {
                key += pieces[random.bounded(pieces.size())];
                QCOMPARE(typing->Locate(field, key, both), reference->Locate(field, key, both));
                QCOMPARE(typing->CurrentRecord(), reference->CurrentRecord());
            }
        }
    }
}

// With room for about one index, each field searched builds its index and drops the one searched
// least recently; answers stay those of a scan throughout.
void TableLocateTest::evictionKeepsAnswersRight()
{
    seedColumns(QStringLiteral("three.db"), 900, 3, 7);
    auto reference = open(QStringLiteral("three.db"), false);
    auto typing = open(QStringLiteral("three.db"), true);
    const QStringList fields{"Text0", "Text1", "Text2"};
    QVERIFY(typing->Search().WaitForIndex(fields[0]));
    // The size of one finished index is measured rather than assumed. The three columns hold like
    // amounts of text, so a budget of one and a half times that has room for one index but not for
    // two.
    const std::size_t one = typing->Search().IndexBytes(fields[0]);
    typing->Search().SetIndexBudget(one * 3 / 2);
    QCOMPARE(typing->Search().IndexBudget(), one * 3 / 2);
    QRandomGenerator random(9);
    for (int round = 0; round < 9; ++round) {
        const QString& field = fields[round % 3];
        QString key;
        for (int letter = 0; letter < 3; ++letter) {
            key += pieces[random.bounded(pieces.size())];
            QCOMPARE(typing->Locate(field, key, both), reference->Locate(field, key, both));
            QCOMPARE(typing->CurrentRecord(), reference->CurrentRecord());
        }
        // The searches may have been answered before the index was done; the sizes below mean
        // something only once it is.
        QVERIFY(typing->Search().WaitForIndex(field));
        std::size_t kept = 0;
        for (const QString& other : fields)
            kept += typing->Search().IndexBytes(other);
        QVERIFY2(kept <= typing->Search().IndexBudget(), qPrintable(QString::number(kept)));
        QVERIFY(typing->Search().IndexBytes(field) > 0);
        // (round + 2) % 3 is the field of the round before: in round 1 it is 0, so Text0 must have
        // gone when Text1 was built. In round 0 it is Text2, which has not been searched yet.
        QCOMPARE(typing->Search().IndexBytes(fields[(round + 2) % 3]), std::size_t{0});
    }
    // A budget of zero drops every index at once, and the search after it still has to answer as
    // the scan does.
    typing->Search().SetIndexBudget(0);
    for (const QString& field : fields)
        QCOMPARE(typing->Search().IndexBytes(field), std::size_t{0});
    QCOMPARE(typing->Locate(fields[1], pieces[0], both),
             reference->Locate(fields[1], pieces[0], both));
    QCOMPARE(typing->CurrentRecord(), reference->CurrentRecord());
}

void TableLocateTest::longValuesBeyondTheFoldedBound_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<TLocateOptions>("options");
    QTest::addColumn<int>("expected");
    const TLocateOptions caseless = TLocateOption::CaseInsensitive;
    // The lengths lie around the bound of 64 bytes: one below it, exactly on it, and six past it.
    const QString a63(63, u'a');
    const QString a64(64, u'A');
    const QString a70(70, u'a');
    // Records 0 and 1 both start with 70 letters a, so their first 64 bytes are equal. Only the
    // letters after them tell 'zeta' from 'alpha' and lead to record 1.
    QTest::newRow("key past the bound, last letters decide") << a70 + "AL" << both << 1;
    QTest::newRow("key past the bound, first candidate") << a70 + "z" << both << 0;
    QTest::newRow("key as long as the bound") << a64 << both << 0;
    QTest::newRow("key one past the bound") << a64 + "a" << both << 0;
    QTest::newRow("key past the bound, no value that long") << a70 + "aa" << both << -1;
    // In UTF-8 é takes two bytes, here the 64th and the 65th, so the bound falls inside the
    // letter. The x after it then tells record 3 from record 4.
    QTest::newRow("bound cuts a two-byte letter, key past it") << a63 + "ÉX" << both << 3;
    QTest::newRow("folded capital past the bound") << a63 + "éy" << both << 4;
    // The 40 ß of record 5 fold to 80 s, as many as this key has. The next row's 41 ß fold to 82,
    // more than any value holds.
    QTest::newRow("sharp s folds past the bound")
        << QString(40, u'S') + QString(40, u's') << both << 5;
    QTest::newRow("sharp s, one too many") << QString(41, u'ß') << both << -1;
    // Records 0 and 1 start with these 64 letters too but are longer, so only record 2 equals the
    // key.
    QTest::newRow("whole value as long as the bound") << a64 << caseless << 2;
    QTest::newRow("whole value past the bound") << a70 << caseless << 6;
    QTest::newRow("whole value past the bound, last letters") << a70 + "ZETA" << caseless << 0;
    QTest::newRow("whole value that is only a prefix") << a70 + "ZET" << caseless << -1;
}

// Values keep at most 64 folded bytes each; a longer key is confirmed against the record, so
// scans, the index and searches during its build all find values longer than that.
void TableLocateTest::longValuesBeyondTheFoldedBound()
{
    QFETCH(QString, key);
    QFETCH(TLocateOptions, options);
    QFETCH(int, expected);
    const QString a63(63, u'a');
    const QString a70(70, u'a');
    // Ids are given in the order of the list, so the first value is record 0 and the last, 70
    // letters a, is record 6.
    fixture_->Create(QStringLiteral("long.db"),
                     {QStringLiteral("CREATE TABLE t (Id INTEGER PRIMARY KEY, Name TEXT)"),
                      QStringLiteral("INSERT INTO t (Name) VALUES ('%1'), ('%2'), ('%3'), ('%4'), "
                                     "('%5'), ('%6'), ('%7')")
                          .arg(a70 + "zeta", a70 + "alpha", QString(64, u'A'), a63 + "éx",
                               a63 + "Éy", QString(40, u'ß'), a70)});
    // ReadRecords is left out; the paths here are the scan, the finished index and the index being
    // built.
    for (const Path path : {Path::Scan, Path::Index, Path::Building}) {
        auto table = open(QStringLiteral("long.db"), path != Path::Scan);
        if (path == Path::Index)
            QVERIFY(table->Search().WaitForIndex(QStringLiteral("Name")));
        if (path == Path::Building)
            table->PrepareLocate(QStringLiteral("Name"));
        table->MoveTo(5);
        const bool found = table->Locate(QStringLiteral("Name"), key, options);
        QCOMPARE(found, expected >= 0);
        QCOMPARE(table->CurrentRecord(), found ? expected : 5);
    }
}

// A writer holding the file locked makes the build fail; the next search asks for it again and,
// the lock gone, it is built.
void TableLocateTest::buildThatFailedIsTriedAgain()
{
    seed(QStringLiteral("locked.db"), 600, 4);
    DatabaseRegistry& registry = DatabaseRegistry::Instance();
    // The registry is shared by the whole process, so the former timeout is kept here and set back
    // below.
    const int timeout = registry.BusyTimeoutMs();
    // With only 20 ms to wait for a lock, the build gives up soon after it meets the writer.
    registry.SetBusyTimeoutMs(20);
    auto reference = open(QStringLiteral("locked.db"), false);
    auto typing = open(QStringLiteral("locked.db"), true);
    {
        // Keeps the file locked until the end of this block; the wait must then report failure and
        // no index may be held.
        const SqliteFixture::Writer writer(fixture_->Folder() + QStringLiteral("/locked.db"));
        QVERIFY(!typing->Search().WaitForIndex(QStringLiteral("Name")));
        QCOMPARE(typing->Search().IndexBytes(QStringLiteral("Name")), std::size_t{0});
    }
    registry.SetBusyTimeoutMs(timeout);
    {
        // The second failure comes from the hook, with no lock involved: at 100 percent every step
        // fails. The injector goes at the end of the block, so the last build below runs
        // undisturbed.
        const FaultInjector failEveryStep(1, 100, 0);
        QVERIFY(!typing->Search().WaitForIndex(QStringLiteral("Name")));
        QVERIFY(failEveryStep.Faults() > 0);
    }
    const QString key = pieces[1] + pieces[3];
    // With both builds failed there is no index, and the answer must still be that of a scan.
    QCOMPARE(typing->Locate(QStringLiteral("Name"), key, both),
             reference->Locate(QStringLiteral("Name"), key, both));
    QCOMPARE(typing->CurrentRecord(), reference->CurrentRecord());
    QVERIFY(typing->Search().WaitForIndex(QStringLiteral("Name")));
    QVERIFY(typing->Search().IndexBytes(QStringLiteral("Name")) > 0);
}

// Keys typed while the index is being sorted scan everything read, on several threads, and find
// what a scan finds; the sort is held until they are answered.
void TableLocateTest::longScansWhileSortingAgree()
{
    constexpr int rows = 200'000;
    // Record 150000 is the only 'Zebra' and record 170000 is NULL; every other record holds 'Name
    // ' and its own number.
    fixture_->Create(QStringLiteral("sorting.db"),
                     {QStringLiteral("CREATE TABLE t (Name TEXT)"),
                      QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 "
                                     "FROM n WHERE i < %1) INSERT INTO t SELECT CASE i WHEN 150000 "
                                     "THEN 'Zebra' WHEN 170000 THEN NULL ELSE 'Name ' || i END "
                                     "FROM n")
                          .arg(rows - 1)});
    std::mutex mutex;
    std::condition_variable changed;
    bool sorting = false;
    bool released = false;
    // The lambda refers to locals of this test, so the hook has to be removed before they go out
    // of scope.
    WorkerStepHook::Set([&](const WorkerStepHook::Step& step) {
        std::unique_lock lock(mutex);
        // The step with range -1 is the one held back. The worker first reports that it got there
        // and then waits; wait() gives the lock up meanwhile, so the test thread can take it.
        if (step.Range == -1) {
            sorting = true;
            changed.notify_all();
            // The predicate covers wake-ups without a reason, and it lets later steps through at
            // once when the release has already been given.
            changed.wait(lock, [&] { return released; });
        }
        return WorkerStepHook::Fault::None;
    });
    auto reference = open(QStringLiteral("sorting.db"), false);
    auto typing = open(QStringLiteral("sorting.db"), true);
    typing->PrepareLocate(QStringLiteral("Name"));
    {
        // Searching starts only when the worker stands at the held step, so none of the keys below
        // is answered from a finished index.
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return sorting; });
    }
    // The keys have matches at both ends and deep inside, or none at all. "name 1500" must give
    // record 1500 and not 15000, "name 170000" finds nothing because that record is NULL, and
    // "zebra" has its only match at record 150000.
    const QStringList keys{"zebra",     "name 199999", "name 5",      "nothing",
                           "name 1500", "name 1700",   "name 170000", "name 17000"};
    for (const QString& key : keys) {
        QCOMPARE(typing->Locate(QStringLiteral("Name"), key, both),
                 reference->Locate(QStringLiteral("Name"), key, both));
        QCOMPARE(typing->CurrentRecord(), reference->CurrentRecord());
    }
    // Still no index after all the keys, which shows that the answers above were found without
    // one.
    QCOMPARE(typing->Search().IndexBytes(QStringLiteral("Name")), std::size_t{0});
    {
        // The flag is set under the lock: otherwise the worker could test it, find it false and go
        // to sleep just after the notification.
        const std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    QVERIFY(typing->Search().WaitForIndex(QStringLiteral("Name")));
    // The index is done, so no worker is inside the hook any more, and it can go before the mutex
    // and the condition variable do.
    WorkerStepHook::Set({});
    // The same keys again, now answered through the finished index.
    for (const QString& key : keys) {
        QCOMPARE(typing->Locate(QStringLiteral("Name"), key, both),
                 reference->Locate(QStringLiteral("Name"), key, both));
        QCOMPARE(typing->CurrentRecord(), reference->CurrentRecord());
    }
}

// A table larger than opening counts holds the records it has seen until the worker's count
// arrives; a search that finds a record past them takes the count first, and a count that
// failed is tried again.
void TableLocateTest::countArrivesAfterOpening()
{
    constexpr int rows = 150'000;
    fixture_->Create(QStringLiteral("many.db"),
                     {QStringLiteral("CREATE TABLE many (Name TEXT)"),
                      QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 "
                                     "FROM n WHERE i < %1) INSERT INTO many SELECT 'Name ' || i "
                                     "FROM n")
                          .arg(rows - 1)});
    {
        // Every step of the count fails, so waiting for it has to throw and the table keeps the
        // smaller number it had after opening.
        const FaultInjector failEveryStep(2, 100, 0);
        auto table = open(QStringLiteral("many.db"), false);
        QVERIFY(table->RecordCount() < rows);
        QVERIFY_THROWS_EXCEPTION(Exception, table->WaitForRecordCount());
        QVERIFY(table->RecordCount() < rows);
    }
    auto table = open(QStringLiteral("many.db"), true);
    // Connected after Open(), so only changes from here on are counted.
    QSignalSpy counted(table.get(), &TDataSet::RecordCountChanged);
    QVERIFY(table->RecordCount() < rows);
    // The match is the last record, which lies past those known so far. Moving there needs the
    // full count, so the search has to bring it in before it returns.
    QVERIFY(table->Locate(QStringLiteral("Name"), QStringLiteral("name 149999"), both));
    QCOMPARE(table->CurrentRecord(), rows - 1);
    QCOMPARE(table->RecordCount(), rows);
    QCOMPARE(counted.count(), 1);
    // The signal carries the new number of records as its first argument.
    QCOMPARE(counted.first().first().toLongLong(), rows);
    QCOMPARE(table->FieldByName(QStringLiteral("Name"))->DisplayText(),
             QStringLiteral("Name 149999"));
    // The count is known already, so this wait must change nothing and send no second signal.
    table->WaitForRecordCount();
    QCOMPARE(table->RecordCount(), rows);
    QCOMPARE(counted.count(), 1);
}

// Makes a main() with a QCoreApplication, so no display is needed. The include after it brings in
// the code moc generates, which a Q_OBJECT class declared in a .cpp file needs there.
QTEST_GUILESS_MAIN(TableLocateTest)
#include "tst_tablelocate.moc"
