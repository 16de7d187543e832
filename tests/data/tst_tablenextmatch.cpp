#include "PostgresFixture.h"
#include "SqliteFixture.h"

#include "data/DatabaseRegistry.h"
#include "data/Field.h"
#include "data/Table.h"
#include "data/locate/CaseFold.h"
#include "data/locate/TableSearch.h"
#include "data/records/WorkerStepHook.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace {
const TLocateOptions both = TLocateOption::CaseInsensitive | TLocateOption::PartialKey;

// Shared beginnings, folds that expand (ß against "ss") and Turkish i's, NULLs, an empty text
// and one value that nothing else begins like. Then enough seeded rows that the records span
// pages the grid never read.
const QStringList namedRows{
    "'Smith'",
    "'smithers'",
    "NULL",
    "'Straße 1'",
    "'STRASSE 9'",
    "'Jones'",
    "'SMITH & Co'",
    "'İstanbul'",
    "'istanbul'",
    "'ıspanak'",
    "'Only one of its kind'",
    "'strasbourg'",
    "''",
    "NULL",
    "'Smith'",
    // Beyond the 64 folded bytes an index holds of a value: keys that long are confirmed row by
    // row.
    "'" + QString(70, u'a') + "Zebra'",
    "'" + QString(70, u'a') + "Yak'",
    "'" + QString(70, u'A') + "zulu'",
};
const QStringList pieces{"a", "S", "ß", "ss", "i", "İ", "ı", "I", "é", "E\u0301", " ", "東"};
constexpr int seededRows = 700;

QStringList rowValues()
{
    QStringList rows;
    for (qsizetype i = 0; i < namedRows.size(); ++i)
        rows << QStringLiteral("(%1, %2)").arg(i + 1).arg(namedRows[i]);
    QRandomGenerator random(17);
    for (int i = 0; i < seededRows; ++i) {
        QString text;
        for (int length = random.bounded(4); length > 0; --length)
            text += pieces[random.bounded(pieces.size())];
        rows << QStringLiteral("(%1, '%2')").arg(namedRows.size() + i + 1).arg(text);
    }
    return rows;
}

enum class Engine { SQLite, PostgreSQL };
enum class Source { Table, View };
// Indexed; or scanned, with the page of the record searched from held, as the grid holds it, or
// with none; or, as the window asks, answered after the call where the records held cannot, by
// reading the table or going through what a build held before its ranks has read.
enum class Path { Index, ScanHeld, Scan, Pending, PendingRead };

// Holds the builds of Name before their ranks while it lives, when `holding`. Made after the
// table, so that it lets the build go on before the table stops it.
class HeldRanks {
public:
    explicit HeldRanks(bool holding)
    {
        if (!holding)
            return;
        WorkerStepHook::Set([this](const WorkerStepHook::Step& step) {
            if (step.Field == 1 && step.Range == -2) {
                std::unique_lock lock(mutex_);
                released_.wait(lock, [this] { return free_; });
            }
            return WorkerStepHook::Fault::None;
        });
    }
    ~HeldRanks()
    {
        {
            const std::lock_guard lock(mutex_);
            free_ = true;
        }
        released_.notify_all();
        WorkerStepHook::Set({});
    }
    HeldRanks(const HeldRanks&) = delete;
    HeldRanks& operator=(const HeldRanks&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool free_ = false;
};

// F3 as the window asks for it: answered within the call or, when the call says it goes on, by
// the answer that lands; none when none lands.
std::optional<TNextMatch> findAsTheWindowDoes(TTable& table, const QString& key,
                                              TLocateDirection direction, bool& afterCall)
{
    QSignalSpy answered(&table, &TDataSet::LocateAnswered);
    const TNextMatch step = table.BeginLocateNext(QStringLiteral("Name"), key, both, direction);
    if (!table.LocatePending())
        return step;
    afterCall = true;
    if (!answered.wait(20'000))
        return std::nullopt;
    if (!answered.first().first().toBool())
        return TNextMatch::None;
    return table.AnswerWentRound() ? TNextMatch::Wrapped : TNextMatch::Moved;
}

// What a scan of every value finds: each record's folded value, NULL as none.
class Reference {
public:
    explicit Reference(TTable& table)
    {
        for (qint64 record = 0; record < table.RecordCount(); ++record) {
            const QVariant value = table.Value(record, 1);
            folded_.push_back(value.isNull()
                                  ? std::nullopt
                                  : std::optional(CaseFold::FoldToUtf8(value.toString())));
        }
    }
    bool Matches(qint64 record, const QByteArray& key) const
    {
        return folded_[std::size_t(record)] && folded_[std::size_t(record)]->startsWith(key);
    }
    // The next match from `record` on in `step`'s direction, going round the end once.
    std::optional<qint64> Next(qint64 record, const QByteArray& key, int step) const
    {
        const qint64 count = qint64(folded_.size());
        for (qint64 i = 1; i <= count; ++i) {
            const qint64 at = ((record + step * i) % count + count) % count;
            if (Matches(at, key))
                return at;
        }
        return std::nullopt;
    }
    TMatchPosition Position(qint64 record, const QByteArray& key) const
    {
        TMatchPosition position;
        for (qint64 at = 0; at < qint64(folded_.size()); ++at) {
            if (Matches(at, key)) {
                ++position.Count;
                position.Number += at <= record;
            }
        }
        return position;
    }

private:
    std::vector<std::optional<QByteArray>> folded_;
};
} // namespace

Q_DECLARE_METATYPE(Engine)
Q_DECLARE_METATYPE(Source)
Q_DECLARE_METATYPE(Path)

class TableNextMatchTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void nextAndPreviousAgreeWithScan_data();
    void nextAndPreviousAgreeWithScan();
    void everyMatchInTurnThenRound_data();
    void everyMatchInTurnThenRound();
    void positionsKnownOnceIndexIsReady();

private:
    std::unique_ptr<TTable> open(Engine engine, Source source, Path path) const;

    std::unique_ptr<PostgresFixture> server_;
    std::unique_ptr<SqliteFixture> fixture_;
};

void TableNextMatchTest::initTestCase()
{
    try {
        server_ = std::make_unique<PostgresFixture>();
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
    server_->Exec(QStringLiteral("CREATE TABLE people (\"Id\" int PRIMARY KEY, \"Name\" text); "
                                 "INSERT INTO people VALUES %1; "
                                 "CREATE MATERIALIZED VIEW people_view AS SELECT * FROM people; "
                                 "CREATE UNIQUE INDEX ON people_view (\"Id\")")
                      .arg(rowValues().join(u',')));
}

void TableNextMatchTest::cleanupTestCase()
{
    server_.reset();
}

void TableNextMatchTest::init()
{
    fixture_ = std::make_unique<SqliteFixture>();
    fixture_->AddAliasSection(QStringLiteral("PGDB"), server_->AliasLines());
    fixture_->AddAliasSection(QStringLiteral("PGVIEW"),
                              server_->AliasLines({QStringLiteral("Table=people_view")}));
    fixture_->Create(QStringLiteral("people.db"),
                     {QStringLiteral("CREATE TABLE people (Id INTEGER PRIMARY KEY, Name TEXT)"),
                      QStringLiteral("INSERT INTO people VALUES ") + rowValues().join(u','),
                      QStringLiteral("CREATE VIEW people_view AS SELECT * FROM people "
                                     "ORDER BY Id")});
    fixture_->AddDatabaseAlias(QStringLiteral("VIEWDB"), QStringLiteral("people.db"),
                               QStringLiteral("people_view"));
}

void TableNextMatchTest::cleanup()
{
    DatabaseRegistry::Instance().CloseAll();
    fixture_.reset();
}

std::unique_ptr<TTable> TableNextMatchTest::open(Engine engine, Source source, Path path) const
{
    auto table = std::make_unique<TTable>();
    const bool sqlite = engine == Engine::SQLite;
    const bool view = source == Source::View;
    table->SetDatabaseName(view ? QString::fromLatin1(sqlite ? "VIEWDB" : "PGVIEW")
                                : QString::fromLatin1(sqlite ? SqliteFixture::Alias : "PGDB"));
    table->SetTableName(QStringLiteral("people.db"));
    table->Search().SetIndexing(path == Path::Index || path == Path::PendingRead);
    if (path == Path::Pending || path == Path::PendingRead)
        table->SetSearchedWithinKey(0);

    table->Open();
    if (path == Path::Index)
        table->Search().WaitForIndex(QStringLiteral("Name"));
    return table;
}

namespace {
void addSourceRows()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<Source>("source");
    QTest::addColumn<Path>("path");
    for (const Engine engine : {Engine::SQLite, Engine::PostgreSQL}) {
        for (const Source source : {Source::Table, Source::View}) {
            for (const Path path :
                 {Path::Index, Path::ScanHeld, Path::Scan, Path::Pending, Path::PendingRead})
                QTest::addRow("%s %s, %s", engine == Engine::SQLite ? "SQLite" : "PostgreSQL",
                              source == Source::Table ? "table" : "view",
                              path == Path::Index      ? "indexed"
                              : path == Path::ScanHeld ? "scanned, its page held"
                              : path == Path::Scan     ? "scanned"
                              : path == Path::Pending  ? "after the call, read"
                                                       : "after the call, from the build")
                    << engine << source << path;
        }
    }
}

const QStringList keys{
    QStringLiteral("smith"),  QStringLiteral("STRASS"),  QStringLiteral("straß"),
    QStringLiteral("i"),      QStringLiteral("ı"),       QStringLiteral("only one"),
    QStringLiteral("nobody"), QStringLiteral(""),        QStringLiteral("ss"),
    QStringLiteral("é"),      QStringLiteral("E\u0301"), QStringLiteral("a"),
    QString(70, u'a') + "z",  QString(66, u'A'),
};
} // namespace

void TableNextMatchTest::nextAndPreviousAgreeWithScan_data()
{
    addSourceRows();
}

// From the first record, the last, and records picked at random, matching or not: the next and
// the previous match, whether it went round the end, and (with the index) the position, as a
// scan of every value finds them. Without the index the position is not known.
void TableNextMatchTest::nextAndPreviousAgreeWithScan()
{
    QFETCH(Engine, engine);
    QFETCH(Source, source);
    QFETCH(Path, path);
    const auto table = open(engine, source, path);
    const HeldRanks held(path == Path::PendingRead);
    const bool asTheWindow = path == Path::Pending || path == Path::PendingRead;
    bool afterCall = false;
    // Read through a table of its own, so the searched one holds only what it read itself.
    const Reference reference(*open(engine, source, Path::Scan));
    const qint64 last = table->RecordCount() - 1;
    QRandomGenerator random(3);
    for (const QString& key : keys) {
        const QByteArray folded = CaseFold::FoldToUtf8(key);
        for (const qint64 start : {qint64(0), last, qint64(random.bounded(int(last))),
                                   qint64(random.bounded(20)), qint64(random.bounded(int(last)))}) {
            for (const TLocateDirection direction :
                 {TLocateDirection::Forward, TLocateDirection::Backward}) {
                table->MoveTo(start);
                if (path == Path::ScanHeld)
                    table->Value(start, 1); // as the grid showing the current record reads it
                const bool forward = direction == TLocateDirection::Forward;
                const std::optional<qint64> expected =
                    reference.Next(start, folded, forward ? 1 : -1);
                const std::optional<TNextMatch> moved =
                    asTheWindow ? findAsTheWindowDoes(*table, key, direction, afterCall)
                                : table->LocateNext(QStringLiteral("Name"), key, both, direction);
                const QByteArray where = QStringLiteral("\"%1\" %2 from %3")
                                             .arg(key, forward ? "forward" : "backward")
                                             .arg(start)
                                             .toUtf8();
                QVERIFY2(table->CurrentRecord() == expected.value_or(start), where);
                const TNextMatch wanted = !expected ? TNextMatch::None
                                          : (forward ? *expected > start : *expected < start)
                                              ? TNextMatch::Moved
                                              : TNextMatch::Wrapped;
                QVERIFY2(moved == wanted, where);
                const std::optional<TMatchPosition> position =
                    table->MatchPosition(QStringLiteral("Name"), key, both);
                if (path == Path::Index)
                    QVERIFY2(position == reference.Position(table->CurrentRecord(), folded), where);
                else
                    QVERIFY2(!position, where);
            }
        }
    }
    QCOMPARE(afterCall, asTheWindow);
}

void TableNextMatchTest::everyMatchInTurnThenRound_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QList<qint64>>("matches");
    QTest::newRow("several, folded alike") << QStringLiteral("strass") << QList<qint64>{3, 4};
    QTest::newRow("one match") << QStringLiteral("only") << QList<qint64>{10};
    QTest::newRow("none") << QStringLiteral("nobody") << QList<qint64>{};
    QTest::newRow("prefix shared with a longer name")
        << QStringLiteral("smith") << QList<qint64>{0, 1, 6, 14};
}

// As a user pressing F3 again and again on the indexed table meets them: every match in record
// order, numbered, then round to the first; and back again with Shift+F3.
void TableNextMatchTest::everyMatchInTurnThenRound()
{
    QFETCH(QString, key);
    QFETCH(QList<qint64>, matches);
    const auto table = open(Engine::SQLite, Source::Table, Path::Index);
    const qint64 count = matches.size();
    QCOMPARE(table->Locate(QStringLiteral("Name"), key, both), count > 0);
    for (qint64 press = 1; press <= 2 * count; ++press) {
        const TNextMatch step =
            table->LocateNext(QStringLiteral("Name"), key, both, TLocateDirection::Forward);
        QCOMPARE(step, press % count == 0 ? TNextMatch::Wrapped : TNextMatch::Moved);
        QCOMPARE(table->CurrentRecord(), matches[press % count]);
        QCOMPARE(table->MatchPosition(QStringLiteral("Name"), key, both),
                 (TMatchPosition{press % count + 1, count}));
    }
    for (qint64 press = 1; press <= count; ++press) {
        const TNextMatch step =
            table->LocateNext(QStringLiteral("Name"), key, both, TLocateDirection::Backward);
        QCOMPARE(step, press == 1 ? TNextMatch::Wrapped : TNextMatch::Moved);
        QCOMPARE(table->CurrentRecord(), matches[count - press]);
    }
    if (count == 0)
        QCOMPARE(table->LocateNext(QStringLiteral("Name"), key, both, TLocateDirection::Forward),
                 TNextMatch::None);
}

// Until the field's index and its ranks are ready no position is known; the table says the
// field is prepared once its index answers keys and again once its ranks are built, and
// positions are known from then on.
void TableNextMatchTest::positionsKnownOnceIndexIsReady()
{
    auto table = std::make_unique<TTable>();
    table->SetDatabaseName(QString::fromLatin1(SqliteFixture::Alias));
    table->SetTableName(QStringLiteral("people.db"));
    table->Open();
    QSignalSpy prepared(table.get(), &TDataSet::LocatePrepared);
    QCOMPARE(table->MatchPosition(QStringLiteral("Name"), QStringLiteral("smith"), both),
             std::nullopt);
    table->PrepareLocate(QStringLiteral("Name"));
    QVERIFY(prepared.wait());
    QCOMPARE(prepared.first().first().toString(), QStringLiteral("Name"));
    QVERIFY(table->Locate(QStringLiteral("Name"), QStringLiteral("smith"), both));
    while (!table->MatchPosition(QStringLiteral("Name"), QStringLiteral("smith"), both))
        QVERIFY(prepared.wait());
    QCOMPARE(prepared.last().first().toString(), QStringLiteral("Name"));
    QCOMPARE(table->MatchPosition(QStringLiteral("Name"), QStringLiteral("smith"), both),
             (TMatchPosition{1, 4}));
}

QTEST_GUILESS_MAIN(TableNextMatchTest)
#include "tst_tablenextmatch.moc"
