// Opening a table to the grid's first painted screen, and jumping to its last record: TTable in
// a TDBGrid against QSqlTableModel in a QTableView on the same file, and the same over a view of
// the table, which has no key to seek by. The peer has to fetch every row before it can show the
// last one; ours reads the pages it paints.
#include "PostgresServer.h"
#include "bench/BenchData.h"
#include "bench/PgBenchData.h"

#include "data/DataSource.h"
#include "data/Table.h"
#include "ui/DBGrid.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <unistd.h>

namespace {
// The grid of the main window's stored layout.
constexpr int gridWidth = 688;
constexpr int gridHeight = 297;
const QString benchAlias = QStringLiteral("GRIDBENCH");
const QString viewAlias = QStringLiteral("VIEWBENCH");
const QString viewName = QStringLiteral("customer_view");
// Far enough apart that no two jumps share a page of the cache.
constexpr qint64 RecordPageCacheStride = 256;
const QString peerConnection = QStringLiteral("gridbench-peer");

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0;
    return fields[1].toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Writes `section` as the only alias of an alias file of our own, which INCSEARCH_ALIASES names
// for the rest of the run.
void defineAlias(const QString& section)
{
    static QTemporaryDir aliases;
    const QString iniPath = aliases.filePath(QStringLiteral("aliases.ini"));
    QFile ini(iniPath);
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    ini.write(section.toUtf8());
    ini.close();
    qputenv("INCSEARCH_ALIASES", QFile::encodeName(iniPath));
}

void pointAliasAt(const QString& folder)
{
    defineAlias(QStringLiteral("[%1]\nPath=%2\n").arg(benchAlias, folder));
}

// The view of a generated file of `rows` records, the view alias serving it.
void pointViewAliasAt(qint64 rows)
{
    defineAlias(QStringLiteral("[%1]\nDatabase=%2\nTable=%3\n")
                    .arg(viewAlias, BenchData::CustomerViewFile(rows), viewName));
}

// The table name of a generated file of `rows` records, its alias pointing at its folder.
QString benchTableName(qint64 rows)
{
    const QFileInfo file(BenchData::CustomerFile(rows));
    pointAliasAt(file.absolutePath());
    return file.fileName();
}

void paint(QAbstractItemView& view)
{
    view.viewport()->grab();
}

struct OurGrid {
    explicit OurGrid(const QString& tableName, const QString& alias = benchAlias)
    {
        table.SetDatabaseName(alias);
        table.SetTableName(tableName);
        source.SetDataSet(&table);
        grid.resize(gridWidth, gridHeight);
        grid.SetDataSource(&source);
    }
    void Open()
    {
        table.Open();
        grid.show();
        paint(grid);
    }

    TTable table;
    TDataSource source;
    TDBGrid grid;
};

QSqlDatabase sqliteDatabase(const QString& path)
{
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), peerConnection);
    database.setDatabaseName(path);
    database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    return database;
}

// Qt's PostgreSQL driver on the benchmark's server, over the same Unix socket as ours.
QSqlDatabase postgresDatabase()
{
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), peerConnection);
    database.setHostName(PgBenchData::Server().SocketFolder());
    database.setDatabaseName(QString::fromLatin1(PostgresServer::Database));
    database.setUserName(QString::fromLatin1(PostgresServer::Superuser));
    return database;
}

struct PeerGrid {
    PeerGrid(QSqlDatabase database, const QString& table)
    {
        database.open();
        model = std::make_unique<QSqlTableModel>(nullptr, database);
        model->setTable(table);
        view.resize(gridWidth, gridHeight);
    }
    ~PeerGrid()
    {
        view.setModel(nullptr);
        model.reset();
        QSqlDatabase::removeDatabase(peerConnection);
    }
    void Open()
    {
        model->select();
        view.setModel(model.get());
        view.show();
        paint(view);
    }
    void JumpLast()
    {
        while (model->canFetchMore())
            model->fetchMore();
        const QModelIndex last = model->index(model->rowCount() - 1, 0);
        view.setCurrentIndex(last);
        view.scrollTo(last);
        paint(view);
    }

    std::unique_ptr<QSqlTableModel> model;
    QTableView view;
};

void openToFirstPaint(benchmark::State& state, const QString& tableName, const QString& alias)
{
    for (auto _ : state) {
        auto grid = std::make_unique<OurGrid>(tableName, alias);
        grid->Open();
        benchmark::DoNotOptimize(grid->grid.model()->rowCount());
        state.PauseTiming();
        state.counters["rss_mb"] = residentMegabytes();
        grid.reset();
        state.ResumeTiming();
    }
}

// The peer has to fetch every row of `table` before it can show the last one.
void peerJumpToLast(benchmark::State& state, const std::function<QSqlDatabase()>& database,
                    const QString& table)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto peer = std::make_unique<PeerGrid>(database(), table);
        peer->Open();
        state.ResumeTiming();
        peer->JumpLast();
        state.PauseTiming();
        state.counters["rss_mb"] = residentMegabytes();
        peer.reset();
        state.ResumeTiming();
    }
}

void BM_GridOpen(benchmark::State& state)
{
    openToFirstPaint(state, benchTableName(state.range(0)), benchAlias);
}

void jumpToLast(benchmark::State& state, OurGrid& grid)
{
    grid.Open();
    // A large table's count arrives after opening; the jump is to its real last record.
    grid.table.WaitForRecordCount();
    for (auto _ : state) {
        state.PauseTiming();
        grid.table.First();
        paint(grid.grid);
        state.ResumeTiming();
        grid.table.Last();
        paint(grid.grid);
    }
    state.counters["rss_mb"] = residentMegabytes();
}

// A jump to a record no read has been near, so its page is read each time: what a search that
// lands far away costs the grid.
void BM_GridJumpFar(benchmark::State& state)
{
    OurGrid grid(benchTableName(state.range(0)));
    grid.Open();
    grid.table.WaitForRecordCount();
    qint64 record = 0;
    for (auto _ : state) {
        record = (record + 7919 * RecordPageCacheStride) % grid.table.RecordCount();
        grid.table.MoveTo(record);
        paint(grid.grid);
    }
}

void BM_GridJumpLast(benchmark::State& state)
{
    OurGrid grid(benchTableName(state.range(0)));
    jumpToLast(state, grid);
}

void BM_ViewOpen(benchmark::State& state)
{
    pointViewAliasAt(state.range(0));
    openToFirstPaint(state, QStringLiteral("customer.db"), viewAlias);
}

// The first jump reads the view up to its end; the ones after it are what a user sees next.
void BM_ViewJumpLast(benchmark::State& state)
{
    pointViewAliasAt(state.range(0));
    OurGrid grid(QStringLiteral("customer.db"), viewAlias);
    grid.Open();
    const auto timedJump = [&](qint64 record) {
        QElapsedTimer timer;
        timer.start();
        grid.table.MoveTo(record);
        paint(grid.grid);
        return double(timer.nsecsElapsed()) / 1e6;
    };
    state.counters["first_jump_ms"] = timedJump(state.range(0) - 1);
    // A place no read has been near: a view is read up to it again.
    state.counters["fresh_middle_jump_ms"] = timedJump(state.range(0) / 2);
    jumpToLast(state, grid);
}

void BM_QtViewJumpLast(benchmark::State& state)
{
    const QString path = BenchData::CustomerViewFile(state.range(0));
    peerJumpToLast(
        state, [&] { return sqliteDatabase(path); }, viewName);
}

void BM_QtGridOpen(benchmark::State& state)
{
    const QString path = BenchData::CustomerFile(state.range(0));
    for (auto _ : state) {
        auto peer = std::make_unique<PeerGrid>(sqliteDatabase(path), QStringLiteral("customer"));
        peer->Open();
        benchmark::DoNotOptimize(peer->model->rowCount());
        state.PauseTiming();
        state.counters["rss_mb"] = residentMegabytes();
        peer.reset();
        state.ResumeTiming();
    }
}

void BM_QtGridJumpLast(benchmark::State& state)
{
    const QString path = BenchData::CustomerFile(state.range(0));
    peerJumpToLast(
        state, [&] { return sqliteDatabase(path); }, QStringLiteral("customer"));
}

// On the server the table opens on the planner's estimate, so the first paint needs no count.
void BM_PgOpen(benchmark::State& state)
{
    openToFirstPaint(state, QStringLiteral("customer.db"), PgBenchData::Alias());
}

// Once the worker has learned the positions, a jump is one keyset read from a checkpoint. The
// first jump, Ctrl+End in the grid before they are known, reads the last page from the end and
// takes on the grid's rows up to it; the time from the open includes the open's.
void BM_PgGridJumpLast(benchmark::State& state)
{
    OurGrid grid(QStringLiteral("customer.db"), PgBenchData::Alias());
    QElapsedTimer timer;
    timer.start();
    grid.Open();
    QElapsedTimer jump;
    jump.start();
    QTest::keyClick(&grid.grid, Qt::Key_End, Qt::ControlModifier);
    paint(grid.grid);
    state.counters["jump_before_positions_ms"] = double(timer.nsecsElapsed()) / 1e6;
    state.counters["last_page_before_count_ms"] = double(jump.nsecsElapsed()) / 1e6;
    const QModelIndex shown = grid.grid.currentIndex();
    state.counters["on_last_row"] =
        shown.row() == grid.table.RecordCount() - 1 && grid.table.CurrentRecord() == shown.row();
    timer.restart();
    grid.table.WaitForRecordCount();
    state.counters["positions_known_ms"] = double(timer.nsecsElapsed()) / 1e6;
    jumpToLast(state, grid);
}

// Qt's PostgreSQL driver fetches every row of the result in select(), before the view shows
// any, so the peer's way to the last row is timed from its select.
void BM_QtPgGridJumpLast(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto peer = std::make_unique<PeerGrid>(postgresDatabase(), QStringLiteral("customer"));
        state.ResumeTiming();
        peer->Open();
        peer->JumpLast();
        state.PauseTiming();
        state.counters["rss_mb"] = residentMegabytes();
        peer.reset();
        state.ResumeTiming();
    }
}
// The SQL answer to the question a jump to the last record asks: the last row in key order,
// every column read, one query on a connection already open.
void lastRowByQuery(benchmark::State& state, QSqlDatabase database, const QString& table)
{
    if (!database.open()) {
        state.SkipWithError(database.lastError().text().toStdString().c_str());
        return;
    }
    {
        QSqlQuery query(database);
        for (auto _ : state) {
            if (!query.exec(QStringLiteral("SELECT * FROM %1 ORDER BY CustomerNo DESC LIMIT 1")
                                .arg(table)) ||
                !query.next()) {
                state.SkipWithError(query.lastError().text().toStdString().c_str());
                break;
            }
            for (int column = 0; column < query.record().count(); ++column)
                benchmark::DoNotOptimize(query.value(column));
            query.finish();
        }
    }
    database = QSqlDatabase();
    QSqlDatabase::removeDatabase(peerConnection);
}

void BM_SqlLastRow(benchmark::State& state)
{
    lastRowByQuery(state, sqliteDatabase(BenchData::CustomerFile(state.range(0))),
                   QStringLiteral("customer"));
}

void BM_SqlViewLastRow(benchmark::State& state)
{
    lastRowByQuery(state, sqliteDatabase(BenchData::CustomerViewFile(state.range(0))), viewName);
}

void BM_PgSqlLastRow(benchmark::State& state)
{
    lastRowByQuery(state, postgresDatabase(), QStringLiteral("customer"));
}
} // namespace

BENCHMARK(BM_GridOpen)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridJumpLast)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridJumpFar)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtGridOpen)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
// Fetching ten million rows takes the peer long enough that one pass says it all.
BENCHMARK(BM_QtGridJumpLast)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QtGridJumpLast)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PgOpen)->Arg(PgBenchData::Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PgGridJumpLast)->Arg(PgBenchData::Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtPgGridJumpLast)
    ->Arg(PgBenchData::Rows)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_SqlLastRow)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PgSqlLastRow)->Arg(PgBenchData::Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlViewLastRow)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewOpen)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewJumpLast)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtViewJumpLast)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);
