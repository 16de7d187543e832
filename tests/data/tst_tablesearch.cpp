#include "core/Exception.h"
#include "data/engine/RowCursor.h"
#include "data/locate/KeyMatcher.h"
#include "data/locate/LocateSource.h"
#include "data/locate/TableSearch.h"
#include "data/records/CellValue.h"
#include "data/records/WorkerStepHook.h"
#include "data/records/WorkerThreads.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace {
const TLocateOptions both = TLocateOption::CaseInsensitive | TLocateOption::PartialKey;

// The values of the locate table the table tests use, record by record: rows a wildcard would
// match come before the rows that match literally.
const std::vector<std::optional<QByteArray>> names{
    "Straße 1",
    "apple",
    "Apple Pie",
    "ÉLAN",
    std::nullopt,
    "100 percent",
    "100% pure",
    "axb",
    "a_b",
    "O'Brien",
    "say \"hi\"",
    "backXslash",
    "back\\slash",
    "[bracket]",
    "tab\there",
    "ΣΊΣΥΦΟΣ",
    "İstanbul",
    "東京",
    "",
    "ǅemal",
    "e\xcc\x81"
    "cole",
    "  padded  ",
    "nul\x01x",
    "Bad-\xff!",
    "\xef\xbb\xbf"
    "bom",
};

// Holds each thread that reaches it until released.
class Gate {
public:
    Gate() = default;
    ~Gate() { Release(); }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    void Reach()
    {
        std::unique_lock lock(mutex_);
        reached_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
    }
    void WaitUntilReached()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return reached_; });
    }
    void Release()
    {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool released_ = false;
};

// One column of a table's values, read from any record on; a read reaching record `holdAt`
// waits at `hold` first.
class ValuesCursor : public RowCursor {
public:
    ValuesCursor(const std::vector<std::optional<QByteArray>>& values, qint64 first, qint64 end,
                 Gate* hold = nullptr, qint64 holdAt = -1)
        : values_(values)
        , next_(first)
        , end_(end)
        , hold_(hold)
        , holdAt_(holdAt)
    {
    }

    bool Next() override
    {
        if (hold_ && next_ == holdAt_)
            hold_->Reach();
        current_ = next_;
        return next_++ < end_;
    }
    CellView Value(int) const override
    {
        const std::optional<QByteArray>& value = values_[std::size_t(current_)];
        return value ? CellView{CellType::Text, 0, 0, *value} : CellView{};
    }
    RecordKey Key() const override { return {}; }

private:
    const std::vector<std::optional<QByteArray>>& values_;
    qint64 next_;
    qint64 end_;
    Gate* hold_;
    qint64 holdAt_;
    qint64 current_ = -1;
};

// A table in memory with two text columns, Name and Other (the same values, the names and then
// `nulls` NULLs), read by builds in `ranges` ranges; the records below `held` count as read
// already. It counts the reads of the table that a search makes.
class MemorySource : public LocateSource {
public:
    MemorySource(qint64 held, int ranges, qint64 nulls = 0)
        : held_(held)
        , ranges_(ranges)
    {
        values_ = names;
        values_.resize(names.size() + std::size_t(nulls));
        table_.Name = QStringLiteral("memory");
        for (const char* name : {"Name", "Other"})
            table_.Columns.push_back(
                {QString::fromLatin1(name), QStringLiteral("TEXT"), TFieldKind::Text});
        for (const std::optional<QByteArray>& name : names)
            heldValues_.push_back(
                CellValue::ToHeld(name ? CellView{CellType::Text, 0, 0, *name} : CellView{}));
    }

    qint64 Count() const override { return qint64(values_.size()); }
    const QVariant* Cached(qint64 record, int) const override
    {
        return record < held_ ? &heldValues_[std::size_t(record)] : nullptr;
    }
    std::unique_ptr<RowCursor> ReadField(int, qint64 first) override
    {
        ++searchReads_;
        return std::make_unique<ValuesCursor>(values_, first, Count());
    }

    const TableDescription& Table() const override { return table_; }
    int RangeCount() const override { return ranges_; }
    std::unique_ptr<Reader> NewReader() const override
    {
        return std::make_unique<RangeReader>(*this);
    }

    int SearchReads() const { return searchReads_; }
    // Each of its builds' readers, as it connects, waits until a second one has begun to
    // connect, a minute at most; ConnectsMet says whether none waited that long.
    void MeetAtConnect() { meet_.emplace(); }
    bool ConnectsMet() const { return meet_->AllMet(); }
    // A build's read waits at `gate` before it reads record `record`.
    void HoldBuildAt(qint64 record, Gate& gate)
    {
        holdAt_ = record;
        hold_ = &gate;
    }

private:
    class RangeReader : public Reader {
    public:
        explicit RangeReader(const MemorySource& source)
            : source_(source)
        {
        }
        std::unique_ptr<RowCursor> Read(int range, int, qint64 skip) override
        {
            const qint64 count = source_.Count();
            return std::make_unique<ValuesCursor>(
                source_.values_, count * range / source_.ranges_ + skip,
                count * (range + 1) / source_.ranges_, source_.hold_, source_.holdAt_);
        }

        void Connect() override
        {
            if (source_.meet_)
                source_.meet_->Arrive();
        }

    private:
        const MemorySource& source_;
    };

    class Meeting {
    public:
        void Arrive()
        {
            std::unique_lock lock(mutex_);
            ++arrived_;
            changed_.notify_all();
            if (!changed_.wait_for(lock, std::chrono::minutes(1), [&] { return arrived_ >= 2; }))
                waitedAlone_ = true;
        }
        bool AllMet()
        {
            const std::lock_guard lock(mutex_);
            return arrived_ >= 2 && !waitedAlone_;
        }

    private:
        std::mutex mutex_;
        std::condition_variable changed_;
        int arrived_ = 0;
        bool waitedAlone_ = false;
    };

    TableDescription table_;
    std::vector<std::optional<QByteArray>> values_;
    qint64 held_;
    int ranges_;
    Gate* hold_ = nullptr;
    qint64 holdAt_ = -1;
    std::vector<QVariant> heldValues_;
    int searchReads_ = 0;
    mutable std::optional<Meeting> meet_;
};

// Holds every build before it reads range `range` (before it sorts, for -1), until released.
class StepGate {
public:
    explicit StepGate(int range)
    {
        WorkerStepHook::Set([this, range](const WorkerStepHook::Step& step) {
            if (step.Range == range)
                gate_.Reach();
            return WorkerStepHook::Fault::None;
        });
    }
    ~StepGate()
    {
        Release();
        WorkerStepHook::Set({});
    }
    StepGate(const StepGate&) = delete;
    StepGate& operator=(const StepGate&) = delete;

    void WaitUntilReached() { gate_.WaitUntilReached(); }
    void Release() { gate_.Release(); }

private:
    Gate gate_;
};

// How a search is answered: from the records held, by reading the table, by the index, from
// what a build has read of every range, of the first two of three ranges, or of the first
// records of its one range.
enum class Path { HeldRecords, TableScan, Index, WholeRead, PartialRead, RangeBegun };

// The ranges a build of the table in memory reads, and the records the first two hold.
constexpr int buildRanges = 3;
constexpr int partialReadEnd = 16;
// The NULLs after the names of a table read as one range, and the record before which its build
// is held: some way into the range, past what a first chunk holds.
constexpr qint64 oneRangeNulls = 3000;
constexpr qint64 oneRangeHeldAt = 2500;

const char* pathName(Path path)
{
    switch (path) {
    case Path::HeldRecords:
        return "held records";
    case Path::TableScan:
        return "table scan";
    case Path::Index:
        return "index";
    case Path::WholeRead:
        return "build's whole read";
    case Path::PartialRead:
        return "build's partial read";
    case Path::RangeBegun:
        return "build's range begun";
    }
    return "";
}
} // namespace

Q_DECLARE_METATYPE(Path)

// The locate strategy over a table in memory: each way of answering a search gives the answer
// the others give, and each is the way taken when it can answer.
class TableSearchTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void pathsAgree_data();
    void pathsAgree();
    void heldRecordsAnswerWithoutReading();
    void askingAgainForTheFieldBeingBuiltKeepsItsBuild();
    void failedBuildKeepsItsReason();
    void readyIndexIsToldThenCounts();
    void readersThatNeedNotAskConnectAtOnce();
    void keysAnswerBeforeTheRanks();
};

void TableSearchTest::cleanup()
{
    WorkerStepHook::Set({});
}

void TableSearchTest::pathsAgree_data()
{
    QTest::addColumn<Path>("path");
    QTest::addColumn<QString>("key");
    QTest::addColumn<TLocateOptions>("options");
    QTest::addColumn<int>("expected");
    const TLocateOptions exact;
    const TLocateOptions partial = TLocateOption::PartialKey;
    const TLocateOptions caseless = TLocateOption::CaseInsensitive;
    // A partial read answers a case-folded key only when its match lies in what was read;
    // for any other key the search would wait for the range held back. A begun range holds
    // every name, but nothing past the record it is held at.
    const auto row = [](const char* name, const QString& key, TLocateOptions options,
                        int expected) {
        const bool caseKept = !options.testFlag(TLocateOption::CaseInsensitive);
        const bool partlyAnswered = caseKept || (expected >= 0 && expected < partialReadEnd);
        const bool begunAnswered = caseKept || expected >= 0;
        for (const Path path : {Path::HeldRecords, Path::TableScan, Path::Index, Path::WholeRead,
                                Path::PartialRead, Path::RangeBegun}) {
            if ((path != Path::PartialRead || partlyAnswered) &&
                (path != Path::RangeBegun || begunAnswered))
                QTest::addRow("%s: %s", pathName(path), name) << path << key << options << expected;
        }
    };
    row("case ignored", "APPLE", both, 1);
    row("case kept without the option", "Apple", partial, 2);
    row("whole value without partial", "apple pie", caseless, 2);
    row("prefix is no whole value", "appl", caseless, -1);
    row("exact is exact", "apple", exact, 1);
    row("first match in record order", "ap", both, 1);
    row("sharp s folds to ss", "STRASSE", both, 0);
    row("key ends inside a folded sharp s", "STRAS", both, 0);
    row("accented capital", "élan", both, 3);
    row("percent is literal", "100%", both, 6);
    row("underscore is literal", "a_", both, 8);
    row("backslash is literal", "back\\", both, 12);
    row("final sigma folds like sigma", "σίσυφος", both, 15);
    row("dotted capital I", "i\u0307stanbul", both, 16);
    row("dotless i is another letter", "ıstanbul", both, -1);
    row("titlecase digraph", "Ǆ", both, 19);
    row("combining mark kept apart", "e\u0301c", both, 20);
    row("precomposed is not decomposed", "éc", both, -1);
    row("invalid UTF-8 reads as replacement", "BAD-\uFFFD!", both, 23);
    row("byte order mark is a character", u"\uFEFFBOM"_qs, both, 24);
    row("empty key: first non-NULL", "", both, 0);
    row("empty string is no NULL", "", caseless, 18);
    row("no match", "zzz", both, -1);
    row("key longer than value", "apple pie and more", both, -1);
    row("key longer than an index holds", QString(80, u'a'), both, -1);
}

void TableSearchTest::pathsAgree()
{
    QFETCH(Path, path);
    QFETCH(QString, key);
    QFETCH(TLocateOptions, options);
    QFETCH(int, expected);
    const bool begun = path == Path::RangeBegun;
    const bool building = path == Path::WholeRead || path == Path::PartialRead || begun;
    MemorySource source(path == Path::HeldRecords ? qint64(names.size()) : 0,
                        begun ? 1 : buildRanges, begun ? oneRangeNulls : 0);
    Gate readHeld;
    if (begun)
        source.HoldBuildAt(oneRangeHeldAt, readHeld);
    TableSearch search;
    search.SetIndexing(path == Path::Index || building);
    search.Start(source);
    std::optional<StepGate> gate;
    if (path == Path::Index)
        QVERIFY(search.WaitForIndex(QStringLiteral("name")));
    if (begun) {
        search.Prepare(0);
        readHeld.WaitUntilReached();
    } else if (building) {
        gate.emplace(path == Path::WholeRead ? -1 : buildRanges - 1);
        search.Prepare(0);
        gate->WaitUntilReached();
    }
    const KeyMatcher matcher(TFieldKind::Text, QStringLiteral("Name"), key, options);
    const std::optional<qint64> found = search.Locate(0, matcher);
    QCOMPARE(found.value_or(-1), expected);
    // A case-folded key that the folded values hold whole is answered without reading the
    // table: by the index, by the build's whole read, or by what matched in the records held
    // or the partial read.
    const bool answeredAside = options.testFlag(TLocateOption::CaseInsensitive) &&
                               key.size() < 60 && path != Path::TableScan &&
                               (path == Path::Index || path == Path::WholeRead || found);
    if (answeredAside)
        QCOMPARE(source.SearchReads(), 0);
    QCOMPARE(search.IndexBytes(QStringLiteral("Name")) > 0, path == Path::Index);
    if (gate)
        gate->Release();
    readHeld.Release();
    search.Stop();
}

// A key typed near the records shown is answered from them; a key that extends one that
// matched nothing is answered at once.
void TableSearchTest::heldRecordsAnswerWithoutReading()
{
    MemorySource source(5, 1);
    TableSearch search;
    search.SetIndexing(false);
    search.Start(source);
    const auto locate = [&](const QString& key) {
        const KeyMatcher matcher(TFieldKind::Text, QStringLiteral("Name"), key, both);
        return search.Locate(0, matcher).value_or(-1);
    };
    QCOMPARE(locate(QStringLiteral("a")), 1);
    QCOMPARE(locate(QStringLiteral("ap")), 1);
    QCOMPARE(locate(QStringLiteral("appl")), 1);
    QCOMPARE(source.SearchReads(), 0);
    QCOMPARE(locate(QStringLiteral("applx")), -1);
    QCOMPARE(source.SearchReads(), 1);
    QCOMPARE(locate(QStringLiteral("applxy")), -1);
    QCOMPARE(source.SearchReads(), 1);
    QCOMPARE(locate(QStringLiteral("ax")), 7);
    QCOMPARE(source.SearchReads(), 2);
}

// Moving to another field and straight back while a field's index is being built goes on with
// that build instead of starting over after the other field's.
void TableSearchTest::askingAgainForTheFieldBeingBuiltKeepsItsBuild()
{
    MemorySource source(0, 3);
    TableSearch search;
    search.Start(source);
    std::atomic<int> otherSteps = 0;
    std::mutex mutex;
    std::condition_variable changed;
    bool sorting = false;
    bool released = false;
    WorkerStepHook::Set([&](const WorkerStepHook::Step& step) {
        if (step.Field == 1)
            ++otherSteps;
        std::unique_lock lock(mutex);
        if (step.Field == 0 && step.Range == -1 && !released) {
            sorting = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        }
        return WorkerStepHook::Fault::None;
    });
    search.Prepare(0);
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return sorting; });
    }
    search.Prepare(1);
    search.Prepare(0);
    {
        const std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    QVERIFY(search.WaitForIndex(QStringLiteral("Name")));
    QCOMPARE(otherSteps.load(), 0);
    QCOMPARE(search.IndexBytes(QStringLiteral("Other")), std::size_t{0});
    search.Stop();
}

// A build that failed says why until it is asked for again, which builds it.
void TableSearchTest::failedBuildKeepsItsReason()
{
    MemorySource source(0, 2);
    TableSearch search;
    search.Start(source);
    WorkerStepHook::Set([](const WorkerStepHook::Step& step) {
        return step.Range == 1 ? WorkerStepHook::Fault::Fail : WorkerStepHook::Fault::None;
    });
    QVERIFY(!search.WaitForIndex(QStringLiteral("Name")));
    QVERIFY2(search.IndexFailure(QStringLiteral("Name")).contains(u"memory"),
             qPrintable(search.IndexFailure(QStringLiteral("Name"))));
    WorkerStepHook::Set({});
    QVERIFY(search.WaitForIndex(QStringLiteral("Name")));
    QVERIFY(search.IndexFailure(QStringLiteral("Name")).isEmpty());
}

// The builds tell, from their own thread, of each index they finish, once it answers keys and
// again once its ranks are built; until then no count is known, and from then on the next and
// the previous match and the count come from the index.
void TableSearchTest::readyIndexIsToldThenCounts()
{
    MemorySource source(0, 3);
    TableSearch search;
    std::mutex mutex;
    std::condition_variable told;
    std::vector<int> ready;
    search.Start(source);
    search.OnIndexReady([&](int field) {
        const std::lock_guard lock(mutex);
        ready.push_back(field);
        told.notify_all();
    });
    // "apple", "Apple Pie", "axb" and "a_b" begin with it.
    const KeyMatcher matcher(TFieldKind::Text, QStringLiteral("Name"), QStringLiteral("A"), both);
    QCOMPARE(search.Position(0, matcher, 2), std::nullopt);
    search.Prepare(0);
    {
        std::unique_lock lock(mutex);
        QVERIFY(told.wait_for(lock, std::chrono::minutes(1), [&] { return ready.size() >= 2; }));
        QCOMPARE(ready, (std::vector<int>{0, 0}));
    }
    QCOMPARE(search.Position(0, matcher, 2), (TMatchPosition{2, 4}));
    QCOMPARE(search.LocateNext(0, matcher, 2, TLocateDirection::Forward), 7);
    QCOMPARE(search.LocateNext(0, matcher, 8, TLocateDirection::Forward), std::nullopt);
    QCOMPARE(search.LocateNext(0, matcher, 7, TLocateDirection::Backward), 2);
    QCOMPARE(search.LocateNext(0, matcher, 1, TLocateDirection::Backward), std::nullopt);
    search.Stop();
}

// A build of a table whose readers are not limited does not wait for its first reader's
// connect before the others begin theirs: on a file, that connect is the first records' wait.
void TableSearchTest::readersThatNeedNotAskConnectAtOnce()
{
    if (WorkerThreads::Available() < 2)
        QSKIP("a build on one core reads with one reader");
    MemorySource source(0, 3);
    source.MeetAtConnect();
    TableSearch search;
    std::mutex mutex;
    std::condition_variable told;
    bool ready = false;
    search.Start(source);
    search.OnIndexReady([&](int) {
        const std::lock_guard lock(mutex);
        ready = true;
        told.notify_all();
    });
    search.Prepare(0);
    {
        std::unique_lock lock(mutex);
        QVERIFY(told.wait_for(lock, std::chrono::minutes(3), [&] { return ready; }));
    }
    QVERIFY(source.ConnectsMet());
    search.Stop();
}

// The index answers keys as soon as it is sorted, its ranks built after it: until they are, no
// count is known and the next and the previous match come from a scan, which agrees with what
// the ranks answer once they are there.
void TableSearchTest::keysAnswerBeforeTheRanks()
{
    MemorySource source(0, 3);
    TableSearch search;
    search.Start(source);
    const KeyMatcher matcher(TFieldKind::Text, QStringLiteral("Name"), QStringLiteral("A"), both);
    const std::vector<std::pair<qint64, TLocateDirection>> steps = {
        {-1, TLocateDirection::Forward}, {2, TLocateDirection::Forward},
        {8, TLocateDirection::Forward},  {7, TLocateDirection::Backward},
        {1, TLocateDirection::Backward}, {qint64(names.size()), TLocateDirection::Backward}};
    const auto nextMatches = [&] {
        std::vector<std::optional<qint64>> found;
        for (const auto& [record, direction] : steps)
            found.push_back(search.LocateNext(0, matcher, record, direction));
        return found;
    };
    StepGate ranks(-2);
    search.Prepare(0);
    ranks.WaitUntilReached();
    QVERIFY(search.WaitForKeys(QStringLiteral("Name")));
    QCOMPARE(search.Locate(0, matcher), std::optional<qint64>(1));
    QCOMPARE(source.SearchReads(), 0);
    QCOMPARE(search.Position(0, matcher, 2), std::nullopt);
    const std::vector<std::optional<qint64>> scanned = nextMatches();
    ranks.Release();
    QVERIFY(search.WaitForIndex(QStringLiteral("Name")));
    QCOMPARE(search.Position(0, matcher, 2), (TMatchPosition{2, 4}));
    QCOMPARE(nextMatches(), scanned);
    search.Stop();
}

QTEST_GUILESS_MAIN(TableSearchTest)
#include "tst_tablesearch.moc"
