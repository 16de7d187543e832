// Type-to-find timed key by key on a generated customer file: the controller's keystroke alone
// (BM_KeyPress_*), the main window from a key event to the repainted grid (BM_EndToEnd_*), and
// the peer, Qt's own keyboard search in a QTableView over a QSqlTableModel on the same file
// (BM_QtKeyboardSearch_*), with what it costs the peer to fetch every row (BM_QtFetchAll).
//
// One benchmark iteration is one key. A case's keys are typed over and over, each round from
// the same starting row; the reported time is the mean per key, `worst_us` the slowest key, and
// `right_row` is 1 when every key landed on the record that a SQL scan names. Where a key ends in
// a repaint, `paint_us` is what a repaint alone costs.
#include "app/Unit1.h"
#include "bench/BenchData.h"
#include "bench/BenchWindow.h"
#include "bench/ErrorLog.h"
#include "core/Exception.h"
#include "core/LocalClock.h"
#include "data/DataSource.h"
#include "data/Field.h"
#include "data/Table.h"
#include "data/locate/TableSearch.h"
#include "demo/BenchCases.h"
#include "search/EditAssistanctObj.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTableView>
#include <QTest>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {
constexpr qint64 rowCount = 1'000'000;
const QString searchField = QStringLiteral("Company");
// The controller starts a new text after a pause longer than its timeout of 1000 ms.
constexpr qint32 typingGapMs = 50;
constexpr qint32 pauseMs = 1500;
constexpr qint32 msPerDay = 24 * 3600 * 1000;

// The main window's grid at its stored size, so that the peer's view has as much to paint.
constexpr int gridWidth = 688;
constexpr int gridHeight = 297;

// The clock the controller reads, moved by hand so that the gap rule sees the typing a case
// describes, however long a key takes in real time.
class SteppedClock {
public:
    SteppedClock()
    {
        LocalClock::SetSource([this] { return now_; });
    }
    ~SteppedClock() { LocalClock::SetSource({}); }
    SteppedClock(const SteppedClock&) = delete;
    SteppedClock& operator=(const SteppedClock&) = delete;

    void Advance(qint32 milliseconds)
    {
        now_.Time += milliseconds;
        if (now_.Time >= msPerDay) {
            now_.Time -= msPerDay;
            ++now_.Date;
        }
    }

private:
    TTimeStamp now_{8 * 3600 * 1000, 739'000};
};

// Iteration `iteration` of a case: which of its keys it types and what it starts.
class Keystroke {
public:
    Keystroke(const BenchCase& benchCase, qint64 iteration)
        : benchCase_(benchCase)
        , position_(int(iteration % benchCase.Typed.size()))
    {
    }

    int Position() const { return position_; }
    // The cases type ASCII letters, each a key of its own.
    char Key() const { return benchCase_.Typed.at(position_).toLatin1(); }
    bool StartsRound() const { return position_ == 0; }
    bool StartsText() const { return benchCase_.NewTextEachKey || StartsRound(); }

private:
    const BenchCase& benchCase_;
    int position_;
};

// The time of each key: the mean becomes the benchmark's time, the slowest a counter.
class KeyTimes {
public:
    template <class Step> void Time(benchmark::State& state, Step&& step)
    {
        const auto start = std::chrono::steady_clock::now();
        step();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        worst_ = std::max(worst_, took.count());
    }

    void Report(benchmark::State& state) const { state.counters["worst_us"] = worst_ * 1e6; }

private:
    double worst_ = 0;
};

// A read-only QSQLITE connection to one file, removed again when it goes.
class SqlConnection {
public:
    SqlConnection(const QString& file, const QString& name)
        : name_(name)
    {
        database_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        database_.setDatabaseName(file);
        database_.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!database_.open())
            throw Exception(QStringLiteral("Cannot open \"%1\" with QSQLITE: %2")
                                .arg(file, database_.lastError().text()));
    }
    ~SqlConnection()
    {
        database_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    const QSqlDatabase& Database() const { return database_; }

private:
    QString name_;
    QSqlDatabase database_;
};

// The row, in record order, of the first customer whose Company begins with `prefix`, by a
// scan in SQL. LIKE folds ASCII only, which is all the cases type.
std::optional<qint64> firstMatchingRow(const QSqlDatabase& database, const QString& prefix)
{
    QSqlQuery query(database);
    query.prepare(QStringLiteral(
        "SELECT (SELECT count(*) FROM customer WHERE CustomerNo < first.No) FROM "
        "(SELECT min(CustomerNo) AS No FROM customer WHERE Company LIKE :prefix ESCAPE '\\') "
        "AS first WHERE first.No IS NOT NULL"));
    QString pattern = prefix;
    pattern.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'%', QStringLiteral("\\%"))
        .replace(u'_', QStringLiteral("\\_"));
    query.bindValue(QStringLiteral(":prefix"), QString(pattern + u'%'));
    if (!query.exec())
        throw Exception(QStringLiteral("Cannot scan \"%1\" for Company \"%2\": %3")
                            .arg(database.databaseName(), prefix, query.lastError().text()));
    if (!query.next())
        return std::nullopt;
    return query.value(0).toLongLong();
}

// The row each key of a round should land on, starting from `startRow`: the first match of the
// text typed so far, or where the previous key left the row when nothing matches. Scanned once
// per file, case and start, as the scans take a while at a million rows.
const std::vector<qint64>& expectedRows(const QString& file, const BenchCase& benchCase,
                                        qint64 startRow)
{
    static std::map<QString, std::vector<qint64>> scanned;
    const QString key = QStringLiteral("%1|%2|%3").arg(file, benchCase.Name).arg(startRow);
    const auto found = scanned.find(key);
    if (found != scanned.end())
        return found->second;
    SqlConnection connection(file, QStringLiteral("bench-expected-rows"));
    std::vector<qint64> rows;
    qint64 row = startRow;
    for (qsizetype i = 0; i < benchCase.Typed.size(); ++i) {
        const QString text =
            benchCase.NewTextEachKey ? benchCase.Typed.mid(i, 1) : benchCase.Typed.left(i + 1);
        row = firstMatchingRow(connection.Database(), text).value_or(row);
        rows.push_back(row);
    }
    return scanned.emplace(key, std::move(rows)).first->second;
}

void selectColumn(QTableView& view, int column)
{
    view.setCurrentIndex(view.model()->index(0, column));
}

// A synchronous repaint paints everything dirty in the window, the view's viewport whole; the
// posted events handled after it find nothing left to paint, so a key pays for one paint.
void repaintNow(QAbstractItemView& view)
{
    view.viewport()->repaint();
    QApplication::sendPostedEvents();
}

// The mean time of a repaint with nothing changed: the part of every key that is painting.
double paintMicroseconds(QAbstractItemView& view)
{
    constexpr int paints = 20;
    repaintNow(view);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < paints; ++i)
        repaintNow(view);
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    return took.count() / paints;
}

// Builds `table`'s locate index of the search field, as its first search would.
void buildSearchIndex(TTable& table)
{
    if (!table.Search().WaitForIndex(searchField))
        throw Exception(QStringLiteral("The locate index of field %1 of \"%2\" was not built")
                            .arg(searchField, table.Location()));
}

// The keystroke path of the controller: each key handed to the handler that the grid publishes
// as OnKeyPress (TIncSearch::GridKeyPress) just as the grid's own key event would, without Qt's
// event dispatch, and timed until it returns, when the data set's current record has moved.
// The grid, not shown, follows the record as it would on screen.
void BM_KeyPress(benchmark::State& state, const BenchCase& benchCase)
{
    const ErrorLog errors;
    try {
        const QString file = BenchData::CustomerFile(state.range(0));
        BenchWindow::PointAliasesAt(file);
        TTable table;
        table.SetDatabaseName(BenchWindow::BenchAlias);
        table.SetTableName(QFileInfo(file).fileName());
        table.Open();
        TDataSource source;
        source.SetDataSet(&table);
        TDBGrid grid;
        grid.SetDataSource(&source);
        selectColumn(grid, table.FieldByName(searchField)->Index());
        buildSearchIndex(table);
        SteppedClock clock;
        TIncSearch search;
        search.Attach(&grid);
        search.SetActive(true);
        const TKeyPressEvent handler = grid.OnKeyPress();
        const qint64 startRow = table.RecordCount() / 2;
        const std::vector<qint64>& expected = expectedRows(file, benchCase, startRow);
        KeyTimes times;
        bool right = true;
        qint64 iteration = 0;
        for (auto _ : state) {
            const Keystroke keystroke(benchCase, iteration++);
            if (keystroke.StartsRound())
                table.MoveTo(startRow);
            clock.Advance(keystroke.StartsText() ? pauseMs : typingGapMs);
            char32_t key = char32_t(keystroke.Key());
            times.Time(state, [&] { handler(&grid, key); });
            right = right && table.CurrentRecord() == expected[std::size_t(keystroke.Position())];
        }
        errors.ThrowAny();
        times.Report(state);
        state.counters["right_row"] = right;
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

// A key event sent to DBGrid1 of the real main window, timed until the current record has
// moved and the grid has repainted, with search switched on by a click on its button.
void BM_EndToEnd(benchmark::State& state, const BenchCase& benchCase)
{
    const ErrorLog errors;
    try {
        const QString file = BenchData::CustomerFile(state.range(0));
        BenchWindow::PointAliasesAt(file);
        const TApplication application;
        SteppedClock clock;
        const BenchWindow window;
        window.AwaitOpening();
        errors.ThrowAny();
        TForm1& form = window.Form();
        TDBGrid& grid = *form.DBGrid1;
        TTable& table = *form.Table1;
        selectColumn(grid, table.FieldByName(searchField)->Index());
        buildSearchIndex(table);
        QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
        errors.ThrowAny();
        if (!form.IncSearchController() || !form.IncSearchController()->Active())
            throw Exception(QStringLiteral("A click on SpeedButton1 did not switch search on"));
        const qint64 startRow = table.RecordCount() / 2;
        const std::vector<qint64>& expected = expectedRows(file, benchCase, startRow);
        state.counters["paint_us"] = paintMicroseconds(grid);
        KeyTimes times;
        bool right = true;
        qint64 iteration = 0;
        for (auto _ : state) {
            const Keystroke keystroke(benchCase, iteration++);
            if (keystroke.StartsRound()) {
                table.MoveTo(startRow);
                repaintNow(grid);
            }
            clock.Advance(keystroke.StartsText() ? pauseMs : typingGapMs);
            times.Time(state, [&] {
                QTest::keyClick(&grid, keystroke.Key());
                repaintNow(grid);
            });
            right = right && table.CurrentRecord() == expected[std::size_t(keystroke.Position())];
        }
        errors.ThrowAny();
        times.Report(state);
        state.counters["right_row"] = right;
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

// Selects table customer in record order, as the grid shows it.
void selectCustomers(QSqlTableModel& model)
{
    model.setTable(QStringLiteral("customer"));
    model.setSort(model.fieldIndex(QStringLiteral("CustomerNo")), Qt::AscendingOrder);
    if (!model.select())
        throw Exception(QStringLiteral("Cannot select table customer of \"%1\": %2")
                            .arg(model.database().databaseName(), model.lastError().text()));
}

// Qt's view tells a new search text from a continued one by the real time since the previous
// key, in whole milliseconds, against the keyboard input interval. Keys of one text come well
// within the interval; a new text sets the interval to zero once a millisecond has gone by.
class QtTypingGap {
public:
    QtTypingGap()
        : interval_(QApplication::keyboardInputInterval())
    {
        sinceKey_.start();
    }
    ~QtTypingGap() { QApplication::setKeyboardInputInterval(interval_); }
    QtTypingGap(const QtTypingGap&) = delete;
    QtTypingGap& operator=(const QtTypingGap&) = delete;

    void Before(const Keystroke& keystroke)
    {
        if (!keystroke.StartsText()) {
            QApplication::setKeyboardInputInterval(interval_);
            return;
        }
        QApplication::setKeyboardInputInterval(0);
        while (sinceKey_.elapsed() < 2) {
        }
    }
    void After() { sinceKey_.restart(); }

private:
    int interval_;
    QElapsedTimer sinceKey_;
};

// The peer: a QTableView over a QSqlTableModel on the same file, current column Company, each
// key a key event handled by Qt's own keyboardSearch, timed until the view has repainted. The
// view starts each round on the first row, where it opens; it searches only the rows fetched.
void BM_QtKeyboardSearch(benchmark::State& state, const BenchCase& benchCase)
{
    try {
        const QString file = BenchData::CustomerFile(state.range(0));
        const SqlConnection connection(file, QStringLiteral("bench-qt-peer"));
        QSqlTableModel model(nullptr, connection.Database());
        selectCustomers(model);
        QTableView view;
        view.setEditTriggers(QAbstractItemView::NoEditTriggers);
        view.setModel(&model);
        view.resize(gridWidth, gridHeight);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            throw Exception(QStringLiteral("The peer's view was never shown"));
        view.setFocus();
        const int column = model.fieldIndex(searchField);
        const std::vector<qint64>& expected = expectedRows(file, benchCase, 0);
        selectColumn(view, column);
        state.counters["paint_us"] = paintMicroseconds(view);
        QtTypingGap gap;
        KeyTimes times;
        bool right = true;
        qint64 iteration = 0;
        for (auto _ : state) {
            const Keystroke keystroke(benchCase, iteration++);
            if (keystroke.StartsRound()) {
                selectColumn(view, column);
                repaintNow(view);
            }
            gap.Before(keystroke);
            times.Time(state, [&] {
                QTest::keyClick(&view, keystroke.Key());
                repaintNow(view);
            });
            gap.After();
            right =
                right && view.currentIndex().row() == expected[std::size_t(keystroke.Position())];
        }
        times.Report(state);
        state.counters["right_row"] = right;
        state.counters["fetched_rows"] = double(model.rowCount());
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot read the resident memory from %1: %2")
                            .arg(statm.fileName(), statm.errorString()));
    const QList<QByteArray> pages = statm.readAll().split(' ');
    return pages.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// What the peer needs to see every row: select, then fetch until nothing is left. The
// process's resident memory afterwards and what the fetch added to it are counters.
void BM_QtFetchAll(benchmark::State& state)
{
    try {
        const QString file = BenchData::CustomerFile(state.range(0));
        const SqlConnection connection(file, QStringLiteral("bench-qt-fetch-all"));
        for (auto _ : state) {
            const double before = residentMegabytes();
            auto model = std::make_unique<QSqlTableModel>(nullptr, connection.Database());
            selectCustomers(*model);
            while (model->canFetchMore())
                model->fetchMore();
            state.PauseTiming();
            const double after = residentMegabytes();
            state.counters["fetched_rows"] = double(model->rowCount());
            state.counters["rss_mb"] = after;
            state.counters["added_mb"] = after - before;
            model.reset();
            state.ResumeTiming();
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

// Each key case under both paths of ours and the peer's; few rounds, as a round at a million
// rows costs milliseconds on the window paths and the peer waits a real millisecond per text.
template <class Function> void registerCases(const char* prefix, Function function, int rounds)
{
    for (const BenchCase& benchCase : BenchCases::All()) {
        const std::string name = std::string(prefix) + benchCase.Name;
        benchmark::RegisterBenchmark(name.c_str(), function, benchCase)
            ->Arg(rowCount)
            ->Iterations(rounds * benchCase.Typed.size())
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
}

[[maybe_unused]] const bool registered = [] {
    registerCases("BM_KeyPress_", BM_KeyPress, 100);
    registerCases("BM_EndToEnd_", BM_EndToEnd, 20);
    registerCases("BM_QtKeyboardSearch_", BM_QtKeyboardSearch, 10);
    benchmark::RegisterBenchmark("BM_QtFetchAll", BM_QtFetchAll)
        ->Arg(rowCount)
        ->Iterations(1)
        ->Unit(benchmark::kMicrosecond);
    return true;
}();
} // namespace
