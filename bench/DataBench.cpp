// The data engine against plain SQLite on the same generated customer files: locate per
// keystroke with the field indexed (ours), before its index exists and while it is being built,
// the LIKE scan and the NOCASE index that SQLite offers, how long a field's index takes to be
// ready and what it holds, and opening a table to its first record. The same over the
// generated table on a private PostgreSQL server, against ILIKE and an index on lower().
#include "PostgresServer.h"
#include "bench/BenchData.h"
#include "bench/PgBenchData.h"
#include "data/DataSet.h"
#include "data/DatabaseRegistry.h"
#include "data/Field.h"
#include "data/Table.h"
#include "data/locate/KeptIndexCache.h"
#include "data/locate/TableSearch.h"
#include "data/records/WorkerReaper.h"
#include "demo/BenchCases.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <malloc.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>
#include <tuple>

namespace {
using Clock = std::chrono::steady_clock;
const TLocateOptions both = TLocateOption::CaseInsensitive | TLocateOption::PartialKey;

// The keys a case types, in order: each a prefix of the typed text, or each letter alone.
QStringList keysOf(const BenchCase& benchCase)
{
    QStringList keys;
    for (qsizetype i = 0; i < benchCase.Typed.size(); ++i)
        keys.append(benchCase.NewTextEachKey ? benchCase.Typed.mid(i, 1)
                                             : benchCase.Typed.left(i + 1));
    return keys;
}

// A table on a generated file, reached through an alias that names the file's folder.
std::unique_ptr<TTable> openCustomer(const QString& path)
{
    const QFileInfo file(path);
    const QString aliases = file.absoluteDir().filePath(QStringLiteral("bench-aliases.ini"));
    if (!QFile::exists(aliases)) {
        QFile ini(aliases);
        if (!ini.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write " + aliases.toStdString());
        ini.write("[BENCH]\nPath=.\n");
    }
    qputenv("INCSEARCH_ALIASES", QFile::encodeName(aliases));
    auto table = std::make_unique<TTable>();
    table->SetDatabaseName(QStringLiteral("BENCH"));
    table->SetTableName(file.fileName());
    table->Open();
    return table;
}

// A first open meets no index kept by an earlier one.
void forgetKeptIndexes()
{
    QDir(KeptIndexCache::Folder()).removeRecursively();
}

// The bytes of the file that keeps Company's index of `path`, kept by an open made first, with
// the cache emptied before: a file the cache held may be another table's, of another size.
qint64 keptCompanyIndex(const QString& path)
{
    forgetKeptIndexes();
    {
        auto table = openCustomer(path);
        table->Search().WaitForIndex(QStringLiteral("Company"));
        table->Search().WaitForKeptIndexes();
    }
    // A new process meets no earlier table's memory being given back meanwhile.
    WorkerReaper::Instance().Wait();
    const QFileInfoList files = QDir(KeptIndexCache::Folder()).entryInfoList(QDir::Files);
    return files.size() == 1 ? files.front().size() : 0;
}

double seconds(Clock::duration elapsed)
{
    return std::chrono::duration<double>(elapsed).count();
}

struct Sqlite {
    sqlite3* db = nullptr;
    explicit Sqlite(const QString& path, int flags = SQLITE_OPEN_READONLY)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        // A writer waits while a table's worker reads the file again to rebuild an index.
        sqlite3_busy_timeout(db, 60000);
    }
    ~Sqlite() { sqlite3_close_v2(db); }
    void Exec(const char* sql) const
    {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    qint64 Integer(const char* sql) const
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        const qint64 value =
            sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
        sqlite3_finalize(statement);
        return value;
    }
    QString Text(const char* sql) const
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        const QString value = sqlite3_step(statement) == SQLITE_ROW
                                  ? QString::fromUtf8(reinterpret_cast<const char*>(
                                        sqlite3_column_text(statement, 0)))
                                  : QString();
        sqlite3_finalize(statement);
        return value;
    }
};

struct Statement {
    sqlite3_stmt* statement = nullptr;
    Statement(const Sqlite& db, const char* sql)
    {
        if (sqlite3_prepare_v2(db.db, sql, -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db.db));
    }
    ~Statement() { sqlite3_finalize(statement); }
    // Binds the UTF-8 texts, steps once and returns whether the first column is not NULL.
    bool Answer(std::initializer_list<const QByteArray*> texts) const
    {
        int parameter = 1;
        for (const QByteArray* text : texts)
            sqlite3_bind_text(statement, parameter++, text->constData(), int(text->size()),
                              SQLITE_STATIC);
        const bool found = sqlite3_step(statement) == SQLITE_ROW &&
                           sqlite3_column_type(statement, 0) != SQLITE_NULL;
        sqlite3_reset(statement);
        return found;
    }
};

QByteArray likeEscaped(const QString& key)
{
    QByteArray escaped;
    for (const char byte : key.toUtf8()) {
        if (byte == '%' || byte == '_' || byte == '\\')
            escaped += '\\';
        escaped += byte;
    }
    return escaped;
}

// Times each keystroke on its own (manual time) and reports the slowest as worst_us.
template <typename Answer>
void timeKeystrokes(benchmark::State& state, const QStringList& keys, Answer&& answer)
{
    std::size_t next = 0;
    double worst = 0;
    for (auto _ : state) {
        const QString& key = keys[qsizetype(next++ % std::size_t(keys.size()))];
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(answer(key));
        const double elapsed = seconds(Clock::now() - start);
        worst = std::max(worst, elapsed);
        state.SetIterationTime(elapsed);
    }
    state.counters["worst_us"] = worst * 1e6;
}

// One table per size with Company indexed, shared by every case: building a 10-million-row
// index once is enough.
TTable& indexedCustomer(qint64 rows)
{
    // The registry is made first, so that it is still there when the tables close at exit.
    [[maybe_unused]] static DatabaseRegistry& registry = DatabaseRegistry::Instance();
    static std::map<qint64, std::unique_ptr<TTable>> tables;
    std::unique_ptr<TTable>& table = tables[rows];
    if (!table) {
        table = openCustomer(BenchData::CustomerFile(rows));
        table->Search().WaitForIndex(QStringLiteral("Company"));
    }
    return *table;
}

void BM_Locate(benchmark::State& state, const BenchCase& benchCase)
{
    const qint64 rows = state.range(0);
    const QString path = BenchData::CustomerFile(rows);
    TTable* table = &indexedCustomer(rows);
    if (table->Search().IndexBytes(QStringLiteral("Company")) == 0) {
        state.SkipWithError("the locate index could not be built");
        return;
    }
    timeKeystrokes(state, keysOf(benchCase), [&](const QString& key) {
        return table->Locate(QStringLiteral("Company"), key, both);
    });
    const qint64 textBytes =
        Sqlite(path).Integer("SELECT sum(length(CAST(Company AS BLOB))) FROM customer");
    state.counters["index_bytes_per_row"] =
        double(qint64(table->Search().IndexBytes(QStringLiteral("Company"))) - textBytes) /
        double(rows);
}

// The first search on a table just opened, for each of the texts its peer scans for in turn,
// so that the two means are over the same texts.
void BM_LocateFirst(benchmark::State& state, const BenchCase& benchCase)
{
    const QString path = BenchData::CustomerFile(state.range(0));
    const QStringList keys = keysOf(benchCase);
    qsizetype next = 0;
    forgetKeptIndexes();
    for (auto _ : state) {
        const QString& key = keys[next++ % keys.size()];
        auto table = openCustomer(path);
        // As the grid does before anyone can type: show the first record.
        benchmark::DoNotOptimize(table->FieldByName(QStringLiteral("Company"))->DisplayText());
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(table->Locate(QStringLiteral("Company"), key, both));
        state.SetIterationTime(seconds(Clock::now() - start));
    }
}

// One locate on a table with a text key, just opened, for the Company of its record 300: the
// build reads the table as one range, so the answer comes from what it has read so far. Against
// the same locate with indexing off, which reads the table from the first record.
void locateTextKeyEarly(benchmark::State& state, bool indexing)
{
    const QString path = BenchData::TextKeyCustomerFile(state.range(0));
    const QString key =
        Sqlite(path).Text("SELECT Company FROM customer ORDER BY CustomerCode LIMIT 1 OFFSET 300");
    for (auto _ : state) {
        forgetKeptIndexes();
        auto table = openCustomer(path);
        table->Search().SetIndexing(indexing);
        benchmark::DoNotOptimize(table->FieldByName(QStringLiteral("Company"))->DisplayText());
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(table->Locate(QStringLiteral("Company"), key, both));
        state.SetIterationTime(seconds(Clock::now() - start));
    }
}

void BM_TextKeyLocateEarly(benchmark::State& state)
{
    locateTextKeyEarly(state, true);
}

void BM_TextKeyScanEarly(benchmark::State& state)
{
    locateTextKeyEarly(state, false);
}

BENCHMARK(BM_TextKeyLocateEarly)
    ->Arg(2'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(6);
BENCHMARK(BM_TextKeyScanEarly)
    ->Arg(2'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(6);

void BM_SqlScan(benchmark::State& state, const BenchCase& benchCase)
{
    const Sqlite db(BenchData::CustomerFile(state.range(0)));
    const Statement query(db, "SELECT rowid FROM customer WHERE Company LIKE ?1 || '%' "
                              "ESCAPE '\\' ORDER BY rowid LIMIT 1");
    timeKeystrokes(state, keysOf(benchCase), [&](const QString& key) {
        const QByteArray escaped = likeEscaped(key);
        return query.Answer({&escaped});
    });
}

QString indexedCopy(qint64 rows)
{
    const QString path = BenchData::CustomerFileCopy(rows, QStringLiteral("nocase"));
    Sqlite(path, SQLITE_OPEN_READWRITE)
        .Exec("CREATE INDEX IF NOT EXISTS customer_company_nocase ON customer(Company COLLATE "
              "NOCASE)");
    return path;
}

void BM_SqlIndex(benchmark::State& state, const BenchCase& benchCase)
{
    const Sqlite db(indexedCopy(state.range(0)));
    const Statement query(db, "SELECT min(rowid) FROM customer WHERE Company >= ?1 COLLATE "
                              "NOCASE AND Company < ?2 COLLATE NOCASE");
    timeKeystrokes(state, keysOf(benchCase), [&](const QString& key) {
        const QByteArray low = key.toUtf8();
        // Above every text that begins with the key: the key and the last code point.
        const QByteArray high = low + "\xF4\x8F\xBF\xBF";
        return query.Answer({&low, &high});
    });
}

// Finding again and counting, over the matches of each case's whole text (a single letter for
// OneLetter) in the indexed table; the SQL peers answer the same question on the plain file and
// on its copy with a NOCASE index. The generated keys are dense, rowid = record + 1.
QString findKeyOf(const BenchCase& benchCase)
{
    return benchCase.NewTextEachKey ? benchCase.Typed.left(1) : benchCase.Typed;
}

// Matches to start from, picked at random, and the last one, from which the next goes round:
// each user of F3 meets it.
std::vector<qint64> startingMatches(TTable& table, const QString& key, int count)
{
    std::mt19937_64 random(42);
    std::vector<qint64> starts;
    const auto landOn = [&](qint64 record, TLocateDirection direction) {
        table.MoveTo(record);
        if (table.LocateNext(QStringLiteral("Company"), key, both, direction) != TNextMatch::None)
            starts.push_back(table.CurrentRecord());
    };
    for (int i = 0; i + 1 < count; ++i)
        landOn(qint64(random() % quint64(table.RecordCount())), TLocateDirection::Forward);
    landOn(0, TLocateDirection::Backward);
    return starts;
}

void BM_NextMatch(benchmark::State& state, const BenchCase& benchCase)
{
    TTable& table = indexedCustomer(state.range(0));
    const QString key = findKeyOf(benchCase);
    // Without a match every F3 asks from the first record and finds none.
    const std::vector<qint64> starts = startingMatches(table, key, 200);
    std::size_t next = 0;
    double worst = 0;
    for (auto _ : state) {
        table.MoveTo(starts.empty() ? 0 : starts[next++ % starts.size()]);
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(
            table.LocateNext(QStringLiteral("Company"), key, both, TLocateDirection::Forward));
        const double elapsed = seconds(Clock::now() - start);
        worst = std::max(worst, elapsed);
        state.SetIterationTime(elapsed);
    }
    state.counters["worst_us"] = worst * 1e6;
}

// The next match after a record, and round to the first when there is none, as F3 does.
template <typename Next>
void timeSqlNext(benchmark::State& state, const BenchCase& benchCase, Next&& nextAfter)
{
    TTable& table = indexedCustomer(state.range(0));
    const QString key = findKeyOf(benchCase);
    // Fewer starts than ours, a scan past the last match costing a second: the last one, from
    // which the next goes round, among them all the same.
    const std::vector<qint64> starts = startingMatches(table, key, 12);
    std::size_t next = 0;
    double worst = 0;
    for (auto _ : state) {
        const qint64 rowid = starts.empty() ? 1 : starts[next++ % starts.size()] + 1;
        const Clock::time_point start = Clock::now();
        if (!nextAfter(key, rowid))
            benchmark::DoNotOptimize(nextAfter(key, 0));
        const double elapsed = seconds(Clock::now() - start);
        worst = std::max(worst, elapsed);
        state.SetIterationTime(elapsed);
    }
    state.counters["worst_us"] = worst * 1e6;
}

void BM_SqlNext(benchmark::State& state, const BenchCase& benchCase)
{
    const Sqlite db(BenchData::CustomerFile(state.range(0)));
    const Statement query(db, "SELECT rowid FROM customer WHERE Company LIKE ?1 || '%' "
                              "ESCAPE '\\' AND rowid > ?2 ORDER BY rowid LIMIT 1");
    timeSqlNext(state, benchCase, [&](const QString& key, qint64 after) {
        const QByteArray escaped = likeEscaped(key);
        sqlite3_bind_int64(query.statement, 2, after);
        return query.Answer({&escaped});
    });
}

void BM_SqlIndexNext(benchmark::State& state, const BenchCase& benchCase)
{
    const Sqlite db(indexedCopy(state.range(0)));
    const Statement query(db, "SELECT min(rowid) FROM customer WHERE Company >= ?1 COLLATE "
                              "NOCASE AND Company < ?2 COLLATE NOCASE AND rowid > ?3");
    timeSqlNext(state, benchCase, [&](const QString& key, qint64 after) {
        const QByteArray low = key.toUtf8();
        const QByteArray high = low + "\xF4\x8F\xBF\xBF";
        sqlite3_bind_int64(query.statement, 3, after);
        return query.Answer({&low, &high});
    });
}

void BM_MatchCount(benchmark::State& state, const BenchCase& benchCase)
{
    TTable& table = indexedCustomer(state.range(0));
    const QString key = findKeyOf(benchCase);
    const std::vector<qint64> starts = startingMatches(table, key, 200);
    std::size_t next = 0;
    double worst = 0;
    qint64 count = 0;
    for (auto _ : state) {
        table.MoveTo(starts.empty() ? 0 : starts[next++ % starts.size()]);
        const Clock::time_point start = Clock::now();
        const std::optional<TMatchPosition> position =
            table.MatchPosition(QStringLiteral("Company"), key, both);
        const double elapsed = seconds(Clock::now() - start);
        count = position ? position->Count : -1;
        worst = std::max(worst, elapsed);
        state.SetIterationTime(elapsed);
    }
    state.counters["worst_us"] = worst * 1e6;
    state.counters["matches"] = double(count);
    const qint64 textBytes =
        Sqlite(BenchData::CustomerFile(state.range(0)))
            .Integer("SELECT sum(length(CAST(Company AS BLOB))) FROM customer");
    state.counters["index_bytes_per_row"] =
        double(qint64(table.Search().IndexBytes(QStringLiteral("Company"))) - textBytes) /
        double(state.range(0));
}

// Binds the texts and steps once; the first column as a number.
qint64 countOf(const Statement& query, std::initializer_list<const QByteArray*> texts)
{
    int parameter = 1;
    for (const QByteArray* text : texts)
        sqlite3_bind_text(query.statement, parameter++, text->constData(), int(text->size()),
                          SQLITE_STATIC);
    const qint64 count =
        sqlite3_step(query.statement) == SQLITE_ROW ? sqlite3_column_int64(query.statement, 0) : 0;
    sqlite3_reset(query.statement);
    return count;
}

void BM_SqlCount(benchmark::State& state, const BenchCase& benchCase)
{
    const Sqlite db(BenchData::CustomerFile(state.range(0)));
    const Statement query(db, "SELECT count(*) FROM customer WHERE Company LIKE ?1 || '%' "
                              "ESCAPE '\\'");
    const QByteArray escaped = likeEscaped(findKeyOf(benchCase));
    timeKeystrokes(state, {findKeyOf(benchCase)},
                   [&](const QString&) { return countOf(query, {&escaped}); });
}

void BM_SqlIndexCount(benchmark::State& state, const BenchCase& benchCase)
{
    const Sqlite db(indexedCopy(state.range(0)));
    const Statement query(db, "SELECT count(*) FROM customer WHERE Company >= ?1 COLLATE "
                              "NOCASE AND Company < ?2 COLLATE NOCASE");
    const QByteArray low = findKeyOf(benchCase).toUtf8();
    const QByteArray high = low + "\xF4\x8F\xBF\xBF";
    timeKeystrokes(state, {findKeyOf(benchCase)}, [&](const QString&) {
        return countOf(query, {&low, &high});
    });
}

// The process's resident memory in bytes: all of it, and what is not file pages (a file
// SQLite maps in counts as shared).
struct Resident {
    double All = 0;
    double Private = 0;

    static Resident Now()
    {
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read /proc/self/statm");
        const QList<QByteArray> pages = statm.readAll().split(' ');
        const double page = double(sysconf(_SC_PAGESIZE));
        const double resident = pages.value(1).toDouble() * page;
        return {resident, resident - pages.value(2).toDouble() * page};
    }
};

// The highest private resident memory seen while it lives, looked at every millisecond.
class PeakSampler {
public:
    PeakSampler()
        : peak_(Resident::Now().Private)
        , thread_([this](const std::stop_token& stop) {
            while (!stop.stop_requested()) {
                Note();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        })
    {
    }

    double Peak()
    {
        Note();
        return peak_;
    }

private:
    void Note()
    {
        const double now = Resident::Now().Private;
        double seen = peak_;
        while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
        }
    }

    std::atomic<double> peak_;
    std::jthread thread_;
};

qint64 companyTextBytes(const QString& path)
{
    static std::map<QString, qint64> bytes;
    auto& known = bytes[path];
    if (known == 0)
        known = Sqlite(path).Integer("SELECT sum(min(length(CAST(Company AS BLOB)), 64)) FROM "
                                     "customer");
    return known;
}

// Runs the event loop, where a pending search's answer lands, until `until` or until no search
// is pending; true when none is.
bool landOrAwait(const TTable& table, Clock::time_point until)
{
    while (table.LocatePending() && Clock::now() < until) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return !table.LocatePending();
}

// Search switched on over Company of a table just opened, then `keys` 100 ms apart, the first
// `firstKeyMs` after switching on, each as the window searches (BeginLocate), the event loop
// running between them; an iteration's time is its slowest key, the time the key held the
// window. answer_us is the longest from a key to its answer, at once or landed after the key;
// a key given up by the next before it landed counts until then, and as superseded.
void timeKeysAfterSwitchingOn(benchmark::State& state, const QString& path, const QStringList& keys,
                              int firstKeyMs, const std::function<void()>& beforeOpen)
{
    double worst = 0;
    double answer = 0;
    double ready = 0;
    int superseded = 0;
    for (auto _ : state) {
        beforeOpen();
        auto table = openCustomer(path);
        benchmark::DoNotOptimize(table->FieldByName(QStringLiteral("Company"))->DisplayText());
        const Clock::time_point on = Clock::now();
        table->PrepareLocate(QStringLiteral("Company"));
        double slowest = 0;
        for (qsizetype k = 0; k < keys.size(); ++k) {
            std::this_thread::sleep_until(on + std::chrono::milliseconds(firstKeyMs + 100 * k));
            const Clock::time_point start = Clock::now();
            benchmark::DoNotOptimize(table->BeginLocate(QStringLiteral("Company"), keys[k], both));
            slowest = std::max(slowest, seconds(Clock::now() - start));
            const bool last = k + 1 == keys.size();
            const Clock::time_point next =
                last ? start + std::chrono::seconds(60)
                     : on + std::chrono::milliseconds(firstKeyMs + 100 * (k + 1));
            superseded += !landOrAwait(*table, next);
            answer = std::max(answer, seconds(Clock::now() - start));
        }
        state.SetIterationTime(slowest);
        worst = std::max(worst, slowest);
        table->Search().WaitForIndex(QStringLiteral("Company"));
        ready = std::max(ready, seconds(Clock::now() - on));
    }
    state.counters["worst_us"] = worst * 1e6;
    state.counters["answer_us"] = answer * 1e6;
    state.counters["superseded"] = superseded;
    state.counters["ready_ms"] = ready * 1e3;
}

// As a fast typist meets a table just opened: search switched on over Company, then the case's
// keys 100 ms apart, the first 300 ms after switching on, while the index is still being built.
void BM_LocateDuringBuild(benchmark::State& state, const BenchCase& benchCase)
{
    timeKeysAfterSwitchingOn(state, BenchData::CustomerFile(state.range(0)), keysOf(benchCase), 300,
                             forgetKeptIndexes);
}

// Times, timing paused, from now to `table`'s Company index answering keys, and adds the time to
// its ranks to `ranked`; false, the benchmark skipped, when the index could not be built.
bool timeIndexReady(benchmark::State& state, TTable& table, double& ranked)
{
    const Clock::time_point asked = Clock::now();
    state.ResumeTiming();
    if (!table.Search().WaitForKeys(QStringLiteral("Company"))) {
        state.SkipWithError("the locate index could not be built");
        return false;
    }
    state.PauseTiming();
    table.Search().WaitForIndex(QStringLiteral("Company"));
    ranked += seconds(Clock::now() - asked);
    return true;
}

// From asking for Company's index on a table just opened to the index answering keys (and, as
// ranked_ms, to its ranks for F3 and the count, built after it), and the memory: what the index
// keeps a row beside its folded text, and the most the build held above what it keeps, resident,
// the worst of the runs. The allocator keeps what a run freed for the next, so the first run, from
// fresh memory, is the one that shows the peak.
void BM_IndexReady(benchmark::State& state)
{
    const qint64 rows = state.range(0);
    const QString path = BenchData::CustomerFile(rows);
    const double textBytes = double(companyTextBytes(path));
    double peak = 0;
    double ranked = 0;
    for (auto _ : state) {
        state.PauseTiming();
        forgetKeptIndexes();
        auto table = openCustomer(path);
        benchmark::DoNotOptimize(table->FieldByName(QStringLiteral("Company"))->DisplayText());
        table->WaitForRecordCount();
        // Memory freed by earlier runs goes back first, or the build would reuse it unseen.
        malloc_trim(0);
        PeakSampler sampler;
        const double before = Resident::Now().Private;
        if (!timeIndexReady(state, *table, ranked))
            return;
        const double kept = double(table->Search().IndexBytes(QStringLiteral("Company")));
        state.counters["bytes_per_row"] = (kept - textBytes) / double(rows);
        peak = std::max(peak, (sampler.Peak() - before - kept) / double(rows));
        state.counters["build_peak_bytes_per_row"] = peak;
        table.reset();
        state.ResumeTiming();
    }
    state.counters["ranked_ms"] = ranked * 1e3 / double(state.iterations());
}

// As BM_LocateDuringBuild on a file whose Company index an earlier open kept, as a new process
// meets it, the first key at once.
void BM_ReopenFirstKey(benchmark::State& state, const BenchCase& benchCase)
{
    const QString path = BenchData::CustomerFile(state.range(0));
    if (keptCompanyIndex(path) == 0) {
        state.SkipWithError("the locate index was not kept");
        return;
    }
    timeKeysAfterSwitchingOn(state, path, keysOf(benchCase), 0, [] {});
}

// Shift+F3 from the first record on a table just opened and counted, its index being built, the
// search text the case's whole text (a letter for OneLetter): it goes round to the last match,
// which only the whole column can tell. `withinCall` asks as the window did when F3 answered within the
// call (LocateNext); otherwise as it does now (BeginLocateNext), the event loop running until
// the answer lands. The time is how long the call held the window; answer_us until the answer.
void timeFindBeforeIndex(benchmark::State& state, const BenchCase& benchCase, bool withinCall)
{
    const QString path = BenchData::CustomerFile(state.range(0));
    const QString key = findKeyOf(benchCase);
    double worst = 0;
    double answer = 0;
    for (auto _ : state) {
        forgetKeptIndexes();
        auto table = openCustomer(path);
        table->PrepareLocate(QStringLiteral("Company"));
        // Counted, so that both ways look through every record.
        table->WaitForRecordCount();
        const Clock::time_point start = Clock::now();
        if (withinCall)
            benchmark::DoNotOptimize(table->LocateNext(QStringLiteral("Company"), key, both,
                                                       TLocateDirection::Backward));
        else
            benchmark::DoNotOptimize(table->BeginLocateNext(QStringLiteral("Company"), key, both,
                                                            TLocateDirection::Backward));
        const double held = seconds(Clock::now() - start);
        landOrAwait(*table, start + std::chrono::seconds(60));
        state.SetIterationTime(held);
        worst = std::max(worst, held);
        answer = std::max(answer, seconds(Clock::now() - start));
    }
    state.counters["worst_us"] = worst * 1e6;
    state.counters["answer_us"] = answer * 1e6;
}

void BM_FindBeforeIndex(benchmark::State& state, const BenchCase& benchCase)
{
    timeFindBeforeIndex(state, benchCase, false);
}

void BM_FindBeforeIndexWithinCall(benchmark::State& state, const BenchCase& benchCase)
{
    timeFindBeforeIndex(state, benchCase, true);
}

// From opening a file whose Company index an earlier open kept to that index being ready; the
// kept file's bytes a row, the index's in memory beside them, and the resident memory then.
void BM_ReopenIndexReady(benchmark::State& state)
{
    const qint64 rows = state.range(0);
    const QString path = BenchData::CustomerFile(rows);
    const qint64 fileBytes = keptCompanyIndex(path);
    if (fileBytes == 0) {
        state.SkipWithError("the locate index was not kept");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        state.ResumeTiming();
        auto table = openCustomer(path);
        if (!table->Search().WaitForIndex(QStringLiteral("Company"))) {
            state.SkipWithError("the kept locate index could not be read");
            return;
        }
        state.PauseTiming();
        state.counters["kept_bytes_per_row"] = double(fileBytes) / double(rows);
        state.counters["index_bytes_per_row"] =
            double(table->Search().IndexBytes(QStringLiteral("Company"))) / double(rows);
        state.counters["rss_mb"] = Resident::Now().All / (1024.0 * 1024.0);
        table.reset();
        WorkerReaper::Instance().Wait();
        state.ResumeTiming();
    }
}

// Opening to the first record shown; the resident memory then, and how long the count that
// arrives later takes.
void BM_Open(benchmark::State& state)
{
    const QString path = BenchData::CustomerFile(state.range(0));
    forgetKeptIndexes();
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        const double before = Resident::Now().All;
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        auto table = openCustomer(path);
        benchmark::DoNotOptimize(table->FieldByName(QStringLiteral("Company"))->DisplayText());
        state.PauseTiming();
        state.counters["rss_mb_after_open"] = Resident::Now().All / (1024.0 * 1024.0);
        state.counters["opening_added_mb"] = (Resident::Now().All - before) / (1024.0 * 1024.0);
        table->WaitForRecordCount();
        state.counters["count_ms"] = seconds(Clock::now() - start) * 1e3;
        table.reset();
        state.ResumeTiming();
    }
}

// Three rounds of opening, indexing a field and closing: the private resident memory after each
// close, against what the process held before the first. Nothing here trims the heap: what
// the program gives back by itself is what a user's window gives back, once the thread that
// destroys a closed table's workers is done.
void BM_MemoryAfterClose(benchmark::State& state)
{
    const QString path = BenchData::CustomerFile(state.range(0));
    for (auto _ : state) {
        const double before = Resident::Now().Private;
        for (int round = 1; round <= 3; ++round) {
            auto table = openCustomer(path);
            if (!table->Search().WaitForIndex(QStringLiteral("Company"))) {
                state.SkipWithError("the locate index could not be built");
                return;
            }
            table.reset();
            WorkerReaper::Instance().Wait();
            state.counters["kept_mb_after_close_" + std::to_string(round)] =
                (Resident::Now().Private - before) / (1024.0 * 1024.0);
        }
    }
}

// Another connection inserts one row at the table's end; timed from its commit to the first
// search that finds it. Ours has to see the change, count the table again and drop the stale
// index, so the search scans. On a copy, so that the shared file never changes; the rows it
// adds go again afterwards.
void BM_RefreshAfterInsert(benchmark::State& state)
{
    const QString path = BenchData::CustomerFileCopy(state.range(0), QStringLiteral("refresh"));
    const Sqlite writer(path, SQLITE_OPEN_READWRITE);
    writer.Exec("DELETE FROM customer WHERE Company LIKE 'Refresh %'");
    auto table = openCustomer(path);
    table->Search().WaitForIndex(QStringLiteral("Company"));
    int inserted = 0;
    for (auto _ : state) {
        const QByteArray company = "Refresh " + QByteArray::number(++inserted) + " Zyqx";
        writer.Exec(("INSERT INTO customer (Company) VALUES ('" + company + "')").constData());
        const Clock::time_point start = Clock::now();
        while (!table->Locate(QStringLiteral("Company"), QString::fromUtf8(company), both))
            ;
        state.SetIterationTime(seconds(Clock::now() - start));
    }
    writer.Exec("DELETE FROM customer WHERE Company LIKE 'Refresh %'");
}

// The peer: the same insert, then SQLite's own LIKE scan finds the row.
void BM_SqlScanAfterInsert(benchmark::State& state)
{
    const QString path = BenchData::CustomerFileCopy(state.range(0), QStringLiteral("refresh"));
    const Sqlite writer(path, SQLITE_OPEN_READWRITE);
    const Sqlite reader(path);
    const Statement query(reader, "SELECT rowid FROM customer WHERE Company LIKE ?1 || '%' "
                                  "ESCAPE '\\' ORDER BY rowid LIMIT 1");
    int inserted = 0;
    for (auto _ : state) {
        const QByteArray company = "Refresh " + QByteArray::number(++inserted) + " Zyqx";
        writer.Exec(("INSERT INTO customer (Company) VALUES ('" + company + "')").constData());
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(query.Answer({&company}));
        state.SetIterationTime(seconds(Clock::now() - start));
    }
    writer.Exec("DELETE FROM customer WHERE Company LIKE 'Refresh %'");
}

std::unique_ptr<TTable> openPgCustomer()
{
    auto table = std::make_unique<TTable>();
    table->SetDatabaseName(PgBenchData::Alias());
    table->SetTableName(QStringLiteral("customer.db"));
    table->Open();
    return table;
}

// The server's table with Company indexed, shared by every case, and how long after the first
// search on the field its index was ready.
struct PgIndexed {
    std::unique_ptr<TTable> Table;
    double ReadySeconds = 0;
};

PgIndexed& pgIndexedCustomer()
{
    [[maybe_unused]] static DatabaseRegistry& registry = DatabaseRegistry::Instance();
    static PgIndexed indexed = [] {
        PgIndexed made{openPgCustomer(), 0};
        benchmark::DoNotOptimize(made.Table->FieldByName(QStringLiteral("Company"))->DisplayText());
        const Clock::time_point start = Clock::now();
        made.Table->Locate(QStringLiteral("Company"), QStringLiteral("G"), both);
        made.Table->Search().WaitForIndex(QStringLiteral("Company"));
        made.ReadySeconds = seconds(Clock::now() - start);
        return made;
    }();
    return indexed;
}

void BM_PgLocate(benchmark::State& state, const BenchCase& benchCase)
{
    PgIndexed& indexed = pgIndexedCustomer();
    if (indexed.Table->Search().IndexBytes(QStringLiteral("Company")) == 0) {
        state.SkipWithError("the locate index could not be built");
        return;
    }
    timeKeystrokes(state, keysOf(benchCase), [&](const QString& key) {
        return indexed.Table->Locate(QStringLiteral("Company"), key, both);
    });
    state.counters["index_ready_s"] = indexed.ReadySeconds;
}

void BM_PgLocateFirst(benchmark::State& state, const BenchCase& benchCase)
{
    const QStringList keys = keysOf(benchCase);
    qsizetype next = 0;
    for (auto _ : state) {
        const QString& key = keys[next++ % keys.size()];
        auto table = openPgCustomer();
        benchmark::DoNotOptimize(table->FieldByName(QStringLiteral("Company"))->DisplayText());
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(table->Locate(QStringLiteral("Company"), key, both));
        state.SetIterationTime(seconds(Clock::now() - start));
    }
}

// One session of the peer on the benchmark's server, asking one query per key.
struct PgPeer {
    PGconn* connection;
    const char* sql;
    PgPeer(const QString& connectionString, const char* query)
        : connection(PQconnectdb(connectionString.toUtf8().constData()))
        , sql(query)
    {
        if (PQstatus(connection) != CONNECTION_OK)
            throw std::runtime_error(PQerrorMessage(connection));
    }
    ~PgPeer() { PQfinish(connection); }
    // An unnamed statement is planned with its parameter, as the LIKE prefix needs.
    bool Answer(const QByteArray& text) const
    {
        const char* values[] = {text.constData()};
        PGresult* result = PQexecParams(connection, sql, 1, nullptr, values, nullptr, nullptr, 0);
        if (PQresultStatus(result) != PGRES_TUPLES_OK)
            throw std::runtime_error(PQresultErrorMessage(result));
        const bool found = PQntuples(result) > 0;
        PQclear(result);
        return found;
    }
};

void BM_PgIlike(benchmark::State& state, const BenchCase& benchCase)
{
    const PgPeer peer(PgBenchData::Server().Connection(),
                      "SELECT CustomerNo FROM customer WHERE Company ILIKE $1 || '%' "
                      "ORDER BY CustomerNo LIMIT 1");
    timeKeystrokes(state, keysOf(benchCase),
                   [&](const QString& key) { return peer.Answer(likeEscaped(key)); });
}

void BM_PgLowerIndex(benchmark::State& state, const BenchCase& benchCase)
{
    const PgPeer peer(PgBenchData::PeerConnection(),
                      "SELECT CustomerNo FROM customer WHERE lower(Company) LIKE lower($1) || "
                      "'%' ORDER BY CustomerNo LIMIT 1");
    timeKeystrokes(state, keysOf(benchCase),
                   [&](const QString& key) { return peer.Answer(likeEscaped(key)); });
}

// From asking for Company's index on server table `name` just opened, counted, to the index
// answering keys (and, as ranked_ms, to its ranks).
void timePgIndexReady(benchmark::State& state, const QString& name)
{
    const QString alias = PgBenchData::SizedAlias(state.range(0));
    double ranked = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<TTable>();
        table->SetDatabaseName(alias);
        table->SetTableName(name);
        table->Open();
        benchmark::DoNotOptimize(table->FieldByName(QStringLiteral("Company"))->DisplayText());
        table->WaitForRecordCount();
        if (!timeIndexReady(state, *table, ranked))
            return;
        table.reset();
        state.ResumeTiming();
    }
    state.counters["ranked_ms"] = ranked * 1e3 / double(state.iterations());
}

void BM_PgIndexReady(benchmark::State& state)
{
    timePgIndexReady(state, QStringLiteral("customer"));
}

// The same over the Company values in the order of a text key, whose ranges come from the
// server's statistics.
void BM_PgTextKeyIndexReady(benchmark::State& state)
{
    PgBenchData::MakeTextKeyTable(state.range(0));
    timePgIndexReady(state, QStringLiteral("customer_text"));
}

// The peer of a field's index: one ILIKE query for a text that no record holds, which reads
// every record of the field.
void BM_PgIlikeScan(benchmark::State& state)
{
    const PgPeer peer(PgBenchData::SizedConnection(state.range(0)),
                      "SELECT CustomerNo FROM customer WHERE Company ILIKE $1 || '%' "
                      "ORDER BY CustomerNo LIMIT 1");
    for (auto _ : state)
        benchmark::DoNotOptimize(peer.Answer(QByteArray("zzqx no such company")));
}

void onServer(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(PgBenchData::Rows)->Unit(benchmark::kMillisecond)->UseManualTime();
}

void sizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
}

// Registered at start-up, one benchmark per case, named BM_<What>_<Case>.
const bool registered = [] {
    for (const BenchCase& benchCase : BenchCases::All()) {
        const std::string name = benchCase.Name;
        sizes(benchmark::RegisterBenchmark(("BM_Locate_" + name).c_str(), BM_Locate, benchCase)
                  ->UseManualTime()
                  ->Iterations(600));
        sizes(benchmark::RegisterBenchmark(("BM_LocateFirst_" + name).c_str(), BM_LocateFirst,
                                           benchCase)
                  ->UseManualTime()
                  ->Iterations(6));
        sizes(benchmark::RegisterBenchmark(("BM_SqlScan_" + name).c_str(), BM_SqlScan, benchCase)
                  ->UseManualTime()
                  ->Iterations(6));
        sizes(benchmark::RegisterBenchmark(("BM_SqlIndex_" + name).c_str(), BM_SqlIndex, benchCase)
                  ->UseManualTime()
                  ->Iterations(12));
        benchmark::RegisterBenchmark(("BM_LocateDuringBuild_" + name).c_str(), BM_LocateDuringBuild,
                                     benchCase)
            ->Arg(10'000'000)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(3);
        benchmark::RegisterBenchmark(("BM_ReopenFirstKey_" + name).c_str(), BM_ReopenFirstKey,
                                     benchCase)
            ->Arg(10'000'000)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(3);
        benchmark::RegisterBenchmark(("BM_FindBeforeIndex_" + name).c_str(), BM_FindBeforeIndex,
                                     benchCase)
            ->Arg(10'000'000)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(2);
        benchmark::RegisterBenchmark(("BM_FindBeforeIndexWithinCall_" + name).c_str(),
                                     BM_FindBeforeIndexWithinCall, benchCase)
            ->Arg(10'000'000)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(2);
        onServer(
            benchmark::RegisterBenchmark(("BM_PgLocate_" + name).c_str(), BM_PgLocate, benchCase)
                ->Iterations(600));
        onServer(benchmark::RegisterBenchmark(("BM_PgLocateFirst_" + name).c_str(),
                                              BM_PgLocateFirst, benchCase)
                     ->Iterations(6));
        onServer(benchmark::RegisterBenchmark(("BM_PgIlike_" + name).c_str(), BM_PgIlike, benchCase)
                     ->Iterations(6));
        onServer(benchmark::RegisterBenchmark(("BM_PgLowerIndex_" + name).c_str(), BM_PgLowerIndex,
                                              benchCase)
                     ->Iterations(12));
    }
    using CaseFunction = void (*)(benchmark::State&, const BenchCase&);
    for (const BenchCase& benchCase : BenchCases::All()) {
        for (const auto& [what, function, iterations] :
             {std::tuple<const char*, CaseFunction, int>{"BM_NextMatch_", BM_NextMatch, 2000},
              {"BM_SqlNext_", BM_SqlNext, 12},
              {"BM_SqlIndexNext_", BM_SqlIndexNext, 12},
              {"BM_MatchCount_", BM_MatchCount, 2000},
              {"BM_SqlCount_", BM_SqlCount, 3},
              {"BM_SqlIndexCount_", BM_SqlIndexCount, 5}})
            benchmark::RegisterBenchmark((what + std::string(benchCase.Name)).c_str(), function,
                                         benchCase)
                ->Arg(10'000'000)
                ->Unit(benchmark::kMicrosecond)
                ->UseManualTime()
                ->Iterations(iterations);
    }
    sizes(benchmark::RegisterBenchmark("BM_IndexReady", BM_IndexReady)->Iterations(3));
    for (const auto& [name, function] :
         {std::pair<const char*, void (*)(benchmark::State&)>{"BM_PgIndexReady", BM_PgIndexReady},
          {"BM_PgTextKeyIndexReady", BM_PgTextKeyIndexReady},
          {"BM_PgIlikeScan", BM_PgIlikeScan}})
        benchmark::RegisterBenchmark(name, function)
            ->Arg(PgBenchData::Rows)
            ->Arg(10'000'000)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    sizes(benchmark::RegisterBenchmark("BM_ReopenIndexReady", BM_ReopenIndexReady)->Iterations(3));
    sizes(benchmark::RegisterBenchmark("BM_Open", BM_Open)->Iterations(5));
    sizes(benchmark::RegisterBenchmark("BM_MemoryAfterClose", BM_MemoryAfterClose)->Iterations(1));
    using Function = void (*)(benchmark::State&);
    for (const auto& [name, function] :
         {std::pair<const char*, Function>{"BM_RefreshAfterInsert", BM_RefreshAfterInsert},
          std::pair<const char*, Function>{"BM_SqlScanAfterInsert", BM_SqlScanAfterInsert}})
        benchmark::RegisterBenchmark(name, function)
            ->Arg(1'000'000)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(5);
    return true;
}();
} // namespace
