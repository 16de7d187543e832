// What the window's own thread waits for while work is not done yet. BM_UiStall_<Scenario>: the
// real main window, offscreen, with a 5 ms timer turning in its event loop; the benchmark's time
// and `max_stall_ms` are the largest gap between two ticks during the scenario, when the window
// could neither paint nor take a key. Keys come from a thread of their own at the moments a
// typist would press them, queued with the time they were typed at, as a display server queues
// them while the window is busy; `slowest_key_ms` is the longest a key took to be handled, its
// search included; `right_row` is 1 when the table ended on the record that a SQL
// scan names for what was typed.
//
// BM_AnswerBeforeIndex_<Case>: searching switched on over a fresh table and the case's whole
// text typed at once; the time from the first key until the answer to the whole text is known,
// against BM_SqlScanWhole_<Case>, SQLite's LIKE scan of that text.
#include "PostgresServer.h"
#include "app/Unit1.h"
#include "bench/BenchData.h"
#include "bench/BenchWindow.h"
#include "bench/ErrorLog.h"
#include "bench/PgBenchData.h"
#include "core/Exception.h"
#include "data/Field.h"
#include "data/locate/KeptIndexCache.h"
#include "data/locate/TableSearch.h"
#include "data/records/WorkerReaper.h"
#include "demo/BenchCases.h"
#include "search/EditAssistanctObj.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const QString searchField = QStringLiteral("Company");
// Keys of one text come this far apart; a case that starts a new text with every key leaves a
// pause longer than the controller's 1000 ms between them.
constexpr milliseconds typingGap{100};
constexpr milliseconds pauseGap{1100};
// How long the window is watched after the last key has been handled.
constexpr milliseconds settle{500};

double millisecondsOf(Clock::duration elapsed)
{
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

// A precise 5 ms timer in the window's event loop that keeps the largest gap between its ticks.
class TickWatch {
public:
    TickWatch()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Tick(); });
    }

    void Start()
    {
        worst_ = Clock::duration::zero();
        last_ = Clock::now();
        timer_.start();
    }
    // The largest gap, in milliseconds, the time since the last tick included.
    double Stop()
    {
        Tick();
        timer_.stop();
        return millisecondsOf(worst_);
    }

private:
    void Tick()
    {
        const Clock::time_point now = Clock::now();
        worst_ = std::max(worst_, now - last_);
        last_ = now;
    }

    QTimer timer_;
    Clock::time_point last_;
    Clock::duration worst_{};
};

// Times each key press the grid takes: its own handling and the search it raises, the paint
// that follows left out. It hands the event to the grid itself, so as to see when it is done.
class KeyTimer : public QObject {
public:
    explicit KeyTimer(QObject* grid)
        : grid_(grid)
    {
        grid_->installEventFilter(this);
    }
    ~KeyTimer() override { grid_->removeEventFilter(this); }
    KeyTimer(const KeyTimer&) = delete;
    KeyTimer& operator=(const KeyTimer&) = delete;

    double SlowestMs() const { return millisecondsOf(slowest_); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != grid_ || event->type() != QEvent::KeyPress)
            return false;
        const Clock::time_point start = Clock::now();
        grid_->event(event);
        slowest_ = std::max(slowest_, Clock::now() - start);
        return true;
    }

private:
    QObject* grid_;
    Clock::duration slowest_{};
};

// Lets the event loop turn until `done` holds, looking at least every millisecond; a scenario
// that never gets there fails after a minute.
template <class Done> void turnUntil(Done&& done)
{
    const Clock::time_point giveUp = Clock::now() + std::chrono::minutes(1);
    QEventLoop loop;
    QTimer look;
    look.setTimerType(Qt::PreciseTimer);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done() || Clock::now() > giveUp)
            loop.quit();
    });
    look.start(1);
    if (!done())
        loop.exec();
    if (!done())
        throw Exception(QStringLiteral("A scenario did not finish within a minute"));
}

void turnFor(Clock::duration duration)
{
    const Clock::time_point end = Clock::now() + duration;
    turnUntil([end] { return Clock::now() >= end; });
}

// Milliseconds since the steady clock's epoch (the machine's start), as a display server stamps
// its events.
quint64 keyTimestamp()
{
    return quint64(
        std::chrono::duration_cast<milliseconds>(Clock::now().time_since_epoch()).count());
}

void queueKey(QObject* target, QChar character, quint64 timestamp)
{
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        auto* event = new QKeyEvent(type, Qt::Key(character.toUpper().unicode()), Qt::NoModifier,
                                    QString(character));
        event->setTimestamp(timestamp);
        QCoreApplication::postEvent(target, event);
    }
}

// A keyboard on a thread of its own: presses the keys of `typed` at `first`, then one every
// `gap`, whatever the window is doing, each queued with the time it was pressed.
class Typist {
public:
    Typist(QObject* target, const QString& typed, Clock::time_point first, milliseconds gap)
        : thread_([target, typed, first, gap, this] {
            for (qsizetype k = 0; k < typed.size(); ++k) {
                std::this_thread::sleep_until(first + k * gap);
                queueKey(target, typed[k], keyTimestamp());
            }
            done_ = true;
        })
    {
    }

    bool Done() const { return done_; }

private:
    std::atomic<bool> done_ = false;
    std::jthread thread_;
};

struct Sqlite {
    sqlite3* db = nullptr;
    explicit Sqlite(const QString& path, int flags = SQLITE_OPEN_READONLY)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr) != SQLITE_OK)
            throw Exception(QString::fromUtf8(sqlite3_errmsg(db)));
        sqlite3_busy_timeout(db, 60000);
    }
    ~Sqlite() { sqlite3_close_v2(db); }
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;

    void Exec(const char* sql) const
    {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw Exception(QString::fromUtf8(sqlite3_errmsg(db)));
    }
    // The first column of the one row `sql` gives with `text` bound to ?1; nullopt for NULL.
    std::optional<qint64> Integer(const char* sql, const QByteArray& text) const
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
            throw Exception(QString::fromUtf8(sqlite3_errmsg(db)));
        sqlite3_bind_text(statement, 1, text.constData(), int(text.size()), SQLITE_STATIC);
        std::optional<qint64> value;
        if (sqlite3_step(statement) == SQLITE_ROW &&
            sqlite3_column_type(statement, 0) != SQLITE_NULL)
            value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return value;
    }
};

// The cases type letters only, which LIKE needs no escape for and folds as ours does.
const char* const firstMatchSql =
    "SELECT (SELECT count(*) FROM customer WHERE CustomerNo < first.No) FROM "
    "(SELECT min(CustomerNo) AS No FROM customer WHERE Company LIKE ?1 || '%') AS first "
    "WHERE first.No IS NOT NULL";

// Where typing `typed` (one text, or a text per key) leaves the table that starts on its first
// record: the first match of the last text that matched. Scanned once per file and text.
qint64 expectedRecord(qint64 rows, const BenchCase& benchCase)
{
    static std::map<std::pair<qint64, QString>, qint64> known;
    const auto key = std::pair(rows, QString::fromLatin1(benchCase.Name));
    if (const auto found = known.find(key); found != known.end())
        return found->second;
    const Sqlite db(BenchData::CustomerFile(rows));
    qint64 record = 0;
    for (qsizetype length = benchCase.Typed.size(); length > 0; --length) {
        const QString text =
            benchCase.NewTextEachKey ? benchCase.Typed.right(1) : benchCase.Typed.left(length);
        if (const auto first = db.Integer(firstMatchSql, text.toUtf8())) {
            record = *first;
            break;
        }
    }
    return known.emplace(key, record).first->second;
}

// The window over DBDEMOS as pointed, its grid's current column the searched field. No index
// kept from an earlier run is there to be read back: the table is as fresh as a first open.
std::unique_ptr<BenchWindow> openWindow(const ErrorLog& errors)
{
    QDir(KeptIndexCache::Folder()).removeRecursively();
    auto window = std::make_unique<BenchWindow>();
    window->AwaitOpening();
    errors.ThrowAny();
    TForm1& form = window->Form();
    const int column = form.Table1->FieldByName(searchField)->Index();
    form.DBGrid1->setCurrentIndex(form.DBGrid1->model()->index(0, column));
    return window;
}

void switchOn(TForm1& form, const ErrorLog& errors)
{
    QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
    errors.ThrowAny();
    if (!form.IncSearchController() || !form.IncSearchController()->Active())
        throw Exception(QStringLiteral("A click on SpeedButton1 did not switch search on"));
}

bool answered(const TIncSearch& search)
{
    return search.LastSearch() == TIncSearch::TSearchResult::Found ||
           search.LastSearch() == TIncSearch::TSearchResult::NotFound;
}

// Until the window has taken every key the typist pressed and answered the last, and a while
// after.
void turnUntilTyped(const Typist& typist, const TIncSearch& search)
{
    turnUntil([&] { return typist.Done(); });
    QCoreApplication::sendPostedEvents();
    turnUntil([&] { return answered(search); });
    turnFor(settle);
}

void reportStall(benchmark::State& state, double stallMs)
{
    state.SetIterationTime(stallMs / 1e3);
    state.counters["max_stall_ms"] = stallMs;
}

// Watches the window from the click that switches search on while `typed` is typed, from
// 100 ms after the click on, one key every `gap`; then checks where the table is.
void watchTyping(benchmark::State& state, TForm1& form, const ErrorLog& errors,
                 const QString& typed, milliseconds gap, qint64 expected)
{
    const KeyTimer keys(form.DBGrid1);
    TickWatch watch;
    watch.Start();
    switchOn(form, errors);
    const Typist typist(form.DBGrid1, typed, Clock::now() + typingGap, gap);
    turnUntilTyped(typist, *form.IncSearchController());
    reportStall(state, watch.Stop());
    state.counters["slowest_key_ms"] = keys.SlowestMs();
    errors.ThrowAny();
    state.counters["right_row"] = form.Table1->CurrentRecord() == expected;
}

// Search switched on over a table just opened, and the case typed from 100 ms after it.
void typeFromSwitchOn(benchmark::State& state, const BenchCase& benchCase,
                      const std::function<void()>& pointAliases)
{
    const ErrorLog errors;
    try {
        pointAliases();
        const qint64 expected = expectedRecord(state.range(0), benchCase);
        for (auto _ : state) {
            const auto window = openWindow(errors);
            watchTyping(state, window->Form(), errors, benchCase.Typed,
                        benchCase.NewTextEachKey ? pauseGap : typingGap, expected);
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

void BM_UiStall_Typing(benchmark::State& state, const BenchCase& benchCase)
{
    typeFromSwitchOn(state, benchCase,
                     [&] { BenchWindow::PointAliasesAt(BenchData::CustomerFile(state.range(0))); });
}

void BM_UiStall_TextKey(benchmark::State& state, const BenchCase& benchCase)
{
    typeFromSwitchOn(state, benchCase, [&] {
        BenchWindow::PointAliasesAt(BenchData::TextKeyCustomerFile(state.range(0)));
    });
}

void BM_UiStall_Pg(benchmark::State& state, const BenchCase& benchCase)
{
    typeFromSwitchOn(state, benchCase, [] {
        BenchWindow::DefineDemoAlias(QStringLiteral("Driver=PostgreSQL\nConnection=\"%1\"")
                                         .arg(PgBenchData::Server().Connection()));
    });
}

// Ctrl+End in the window over a table just opened, before its count, with searching switched
// on when `searching` (every core building Company's index meanwhile); `right_row` says whether
// it landed on the record with the file's largest key.
void ctrlEndStall(benchmark::State& state, bool searching)
{
    const ErrorLog errors;
    const std::optional<qint64> lastKey =
        Sqlite(BenchData::CustomerFile(state.range(0)))
            .Integer("SELECT max(CustomerNo) FROM customer WHERE ?1 IS NOT NULL", "");
    for (auto _ : state) {
        const auto window = openWindow(errors);
        TForm1& form = window->Form();
        if (searching)
            switchOn(form, errors);
        TickWatch watch;
        watch.Start();
        QTest::keyClick(form.DBGrid1, Qt::Key_End, Qt::ControlModifier);
        turnFor(settle);
        reportStall(state, watch.Stop());
        errors.ThrowAny();
        const TTable& table = *form.Table1;
        const qint64 current = table.CurrentRecord();
        const int key = table.FieldByName(QStringLiteral("CustomerNo"))->Index();
        state.counters["right_row"] = current == table.RecordCount() - 1 && lastKey &&
                                      table.Value(current, key).toLongLong() == *lastKey;
    }
}

// The server holds the rows of the file of that size.
void BM_UiStall_PgCtrlEnd(benchmark::State& state)
{
    try {
        BenchWindow::DefineDemoAlias(QStringLiteral("Driver=PostgreSQL\nConnection=\"%1\"")
                                         .arg(PgBenchData::Server().Connection()));
        ctrlEndStall(state, false);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

void BM_UiStall_CtrlEnd(benchmark::State& state)
{
    try {
        BenchWindow::PointAliasesAt(BenchData::CustomerFile(state.range(0)));
        ctrlEndStall(state, true);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

// The window with its table counted, every row in the grid and Company's index ready.
std::unique_ptr<BenchWindow> settledWindow(const ErrorLog& errors)
{
    auto window = openWindow(errors);
    TTable& table = *window->Form().Table1;
    table.WaitForRecordCount();
    if (!table.Search().WaitForIndex(searchField))
        throw Exception(QStringLiteral("The locate index of Company was not built"));
    const QAbstractItemModel* model = window->Form().DBGrid1->model();
    turnUntil([&] { return model->rowCount() == table.RecordCount(); });
    turnFor(settle);
    return window;
}

// A text typed fast, with the index ready, whose answer lies in the table's last 1%.
void BM_UiStall_FarKey(benchmark::State& state)
{
    const ErrorLog errors;
    try {
        BenchWindow::PointAliasesAt(BenchData::CustomerFile(state.range(0)));
        const BenchCase& late = BenchCases::All().at(1);
        const qint64 expected = expectedRecord(state.range(0), late);
        for (auto _ : state) {
            const auto window = settledWindow(errors);
            watchTyping(state, window->Form(), errors, late.Typed, milliseconds(20), expected);
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

// Another connection inserts a row and commits while the window shows the table, its index
// ready; the window notices and refreshes. On a copy, so that the shared file never changes;
// the rows it adds go again afterwards.
void BM_UiStall_RefreshAfterCommit(benchmark::State& state)
{
    const ErrorLog errors;
    try {
        const QString path = BenchData::CustomerFileCopy(state.range(0), QStringLiteral("refresh"));
        const Sqlite writer(path, SQLITE_OPEN_READWRITE);
        writer.Exec("DELETE FROM customer WHERE Company LIKE 'Refresh %'");
        BenchWindow::PointAliasesAt(path);
        int inserted = 0;
        for (auto _ : state) {
            const auto window = settledWindow(errors);
            const qint64 before = window->Form().Table1->RecordCount();
            TickWatch watch;
            watch.Start();
            const QByteArray insert = "INSERT INTO customer (Company) VALUES ('Refresh " +
                                      QByteArray::number(++inserted) + "')";
            std::jthread commit([&] { writer.Exec(insert.constData()); });
            commit.join();
            TTable& table = *window->Form().Table1;
            turnUntil([&] { return table.RecordCount() > before; });
            turnFor(settle);
            reportStall(state, watch.Stop());
            errors.ThrowAny();
        }
        writer.Exec("DELETE FROM customer WHERE Company LIKE 'Refresh %'");
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

// The window closed 300 ms after searching was switched on over a table just opened, while
// Company's index is being built.
void BM_UiStall_CloseMidBuild(benchmark::State& state)
{
    const ErrorLog errors;
    try {
        BenchWindow::PointAliasesAt(BenchData::CustomerFile(state.range(0)));
        for (auto _ : state) {
            auto window = openWindow(errors);
            TickWatch watch;
            watch.Start();
            switchOn(window->Form(), errors);
            turnFor(milliseconds(300));
            QTimer::singleShot(0, [&] { window.reset(); });
            turnUntil([&] { return !window; });
            turnFor(milliseconds(100));
            reportStall(state, watch.Stop());
            errors.ThrowAny();
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

// A local port that takes connections and never says a word: the kernel completes each
// connection into the listening socket's backlog, where no one reads it.
class SilentPort {
public:
    SilentPort()
        : socket_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(socket_, 16) != 0 ||
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw Exception(QStringLiteral("Cannot listen on a local port"));
        port_ = ntohs(address.sin_port);
    }
    ~SilentPort() { ::close(socket_); }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

    int Port() const { return port_; }

private:
    int socket_;
    int port_ = 0;
};

// The window opened on a server that accepts the connection and never answers; watched from
// the moment the window is made until 300 ms after it shows.
void BM_UiStall_ConnectSilent(benchmark::State& state)
{
    const ErrorLog errors;
    try {
        const SilentPort port;
        BenchWindow::DefineDemoAlias(
            QStringLiteral("Driver=PostgreSQL\nConnection=\"host=127.0.0.1 port=%1 "
                           "dbname=incsearch user=incsearch\"")
                .arg(port.Port()));
        for (auto _ : state) {
            std::unique_ptr<BenchWindow> window;
            TickWatch watch;
            watch.Start();
            QTimer::singleShot(0, [&] { window = std::make_unique<BenchWindow>(); });
            turnUntil([&] { return window != nullptr; });
            turnFor(milliseconds(300));
            reportStall(state, watch.Stop());
            state.counters["errors_shown"] = double(errors.Messages().size());
            window.reset();
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

// From the first key of the whole text, typed at once right after switching on, until the
// controller has the answer to the whole text.
void BM_AnswerBeforeIndex(benchmark::State& state, const BenchCase& benchCase)
{
    const ErrorLog errors;
    try {
        BenchWindow::PointAliasesAt(BenchData::CustomerFile(state.range(0)));
        const BenchCase wholeText{benchCase.Name, benchCase.Typed, false};
        const qint64 expected = expectedRecord(state.range(0), wholeText);
        for (auto _ : state) {
            // As a user opening the window meets it: no earlier window's memory being given back.
            WorkerReaper::Instance().Wait();
            const auto window = openWindow(errors);
            TForm1& form = window->Form();
            switchOn(form, errors);
            const TIncSearch& search = *form.IncSearchController();
            const auto answeredWhole = [&] {
                return search.SearchText() == benchCase.Typed && answered(search);
            };
            // The moment the data set lands the answer, not the next look of a timer: the
            // window may be busy meanwhile taking on the rows that the finished read counted.
            std::optional<Clock::time_point> known;
            const QMetaObject::Connection landing =
                QObject::connect(form.Table1, &TDataSet::LocateAnswered, [&] {
                    if (!known && answeredWhole())
                        known = Clock::now();
                });
            const Clock::time_point start = Clock::now();
            const quint64 typed = keyTimestamp();
            for (const QChar character : benchCase.Typed)
                queueKey(form.DBGrid1, character, typed);
            turnUntil(answeredWhole);
            QObject::disconnect(landing);
            state.SetIterationTime(
                std::chrono::duration<double>(known.value_or(Clock::now()) - start).count());
            errors.ThrowAny();
            state.counters["right_row"] = form.Table1->CurrentRecord() == expected;
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

// The peer: SQLite's LIKE scan for the first record that begins with the whole text.
void BM_SqlScanWhole(benchmark::State& state, const BenchCase& benchCase)
{
    try {
        const Sqlite db(BenchData::CustomerFile(state.range(0)));
        for (auto _ : state) {
            const Clock::time_point start = Clock::now();
            benchmark::DoNotOptimize(db.Integer("SELECT rowid FROM customer WHERE Company LIKE "
                                                "?1 || '%' ORDER BY rowid LIMIT 1",
                                                benchCase.Typed.toUtf8()));
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

benchmark::internal::Benchmark* once(benchmark::internal::Benchmark* benchmark, qint64 rows)
{
    return benchmark->Arg(rows)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

[[maybe_unused]] const bool registered = [] {
    for (const BenchCase& benchCase : BenchCases::All()) {
        const std::string name = benchCase.Name;
        once(benchmark::RegisterBenchmark(("BM_UiStall_Typing_" + name).c_str(), BM_UiStall_Typing,
                                          benchCase),
             10'000'000);
        once(benchmark::RegisterBenchmark(("BM_UiStall_TextKey_" + name).c_str(),
                                          BM_UiStall_TextKey, benchCase),
             2'000'000);
        once(benchmark::RegisterBenchmark(("BM_UiStall_Pg_" + name).c_str(), BM_UiStall_Pg,
                                          benchCase),
             PgBenchData::Rows);
        once(benchmark::RegisterBenchmark(("BM_AnswerBeforeIndex_" + name).c_str(),
                                          BM_AnswerBeforeIndex, benchCase),
             10'000'000);
        once(benchmark::RegisterBenchmark(("BM_SqlScanWhole_" + name).c_str(), BM_SqlScanWhole,
                                          benchCase),
             10'000'000)
            ->Iterations(3);
    }
    once(benchmark::RegisterBenchmark("BM_UiStall_PgCtrlEnd", BM_UiStall_PgCtrlEnd),
         PgBenchData::Rows);
    once(benchmark::RegisterBenchmark("BM_UiStall_FarKey", BM_UiStall_FarKey), 10'000'000);
    once(benchmark::RegisterBenchmark("BM_UiStall_CtrlEnd", BM_UiStall_CtrlEnd), 10'000'000);
    once(benchmark::RegisterBenchmark("BM_UiStall_RefreshAfterCommit",
                                      BM_UiStall_RefreshAfterCommit),
         10'000'000);
    once(benchmark::RegisterBenchmark("BM_UiStall_CloseMidBuild", BM_UiStall_CloseMidBuild),
         10'000'000);
    benchmark::RegisterBenchmark("BM_UiStall_ConnectSilent", BM_UiStall_ConnectSilent)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    return true;
}();
} // namespace
