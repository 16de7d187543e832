/*
 * Runs one background thread per table that builds locate indexes for requested fields and, when
 * no field is queued, counts the records. A request queues a field; the thread reads the table's
 * key ranges in parallel into a FoldedRead, which callers can get at meanwhile, then sorts it into
 * a LocateIndex and publishes it within a memory budget. The mutex guards what callers and threads
 * share, and changed_ announces new work and results alike. A newer request makes running work
 * give up by throwing Stopped, but the record counts of ranges already read are kept, so builds
 * and interrupted counts both bring the total nearer.
 */
#include "data/locate/LocateIndexWorker.h"

#include "core/Exception.h"
#include "data/records/CellValue.h"
#include "data/locate/FoldedChunk.h"
#include "data/locate/LocateIndex.h"
#include "data/locate/LocateIndexBuilder.h"
#include "data/locate/Utf8Folder.h"
#include "data/locate/WorkerThreads.h"
#include "data/engine/Driver.h"
#include "data/engine/RowCursor.h"

#include <QtDebug>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <numeric>

namespace {
// How many rows a read goes through between two looks at whether it should stop.
constexpr qint64 stopCheckRows = 4096;
// Ranges per thread: enough that threads finishing early find more to read, and that a search
// waiting for the records after the ones read waits for little.
constexpr int rangesPerThread = 8;
// No range is split below this many keys.
constexpr qint64 smallestRange = 256;
// How far below the threads that start it the worker runs.
constexpr int workerNiceness = 10;

// One hook serves every worker in the process, so it has a mutex of its own rather than a
// worker's.
std::mutex hookMutex;
LocateIndexWorker::StepHook stepHook;

Cell integerCell(qint64 value)
{
    return Cell{CellType::Integer, value, 0, {}};
}

// Ranges of about equal spans of keys, the first open below and the last open above, so that
// together they hold every record once whatever keys appear.
std::vector<ReadRequest> rangesOf(const std::optional<EngineConnection::IntegerRange>& keys,
                                  int threads)
{
    // Without known key bounds there is nothing to split, and one unbounded request reads the
    // whole table.
    if (!keys)
        return {ReadRequest()};
    // Unsigned, so that keys spanning all 64 bits wrap rather than overflow.
    const quint64 span = quint64(keys->Last) - quint64(keys->First) + 1;
    // Keys 1 to 1000 have a span of 1000, and 1000 / 256 gives 3 ranges. A span under 256 divides
    // to 0, as does the full 64-bit span, which wraps to 0; the clamp turns both into a single
    // open range.
    const int count =
        int(std::clamp<quint64>(span / smallestRange, 1, quint64(threads * rangesPerThread)));
    std::vector<ReadRequest> ranges(static_cast<std::size_t>(count));
    for (int r = 1; r < count; ++r) {
        // Dividing before multiplying keeps span * r from overflowing, and the second term spreads
        // the remainder over the ranges. With span 1000 and 3 ranges the offsets are 333 and 666,
        // so from first key 1 the boundaries are 334 and 667.
        const quint64 offset = span / quint64(count) * quint64(r) +
                               span % quint64(count) * quint64(r) / quint64(count);
        const RecordKey boundary{integerCell(qint64(quint64(keys->First) + offset))};
        // Neighbours share the boundary itself, so no key can fall between two ranges.
        ranges[std::size_t(r - 1)].Before = boundary;
        ranges[std::size_t(r)].From = boundary;
    }
    return ranges;
}
} // namespace

void LocateIndexWorker::SetStepHook(StepHook hook)
{
    const std::lock_guard lock(hookMutex);
    stepHook = std::move(hook);
}

std::size_t LocateIndexWorker::DefaultBudget()
{
    // sysconf gives -1 when it cannot tell, hence the fallback of 1 GiB. Otherwise the budget is
    // an eighth of physical memory: 2 GiB on a machine with 16 GiB.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    constexpr std::size_t fallback = std::size_t{1} << 30;
    if (pages <= 0 || pageSize <= 0)
        return fallback;
    return std::size_t(pages) * std::size_t(pageSize) / 8;
}

// The thread may enter Run before the constructor returns, so thread_ must be declared after every
// member Run uses: the order in the class decides, not the order of this list.
LocateIndexWorker::LocateIndexWorker(const Driver& driver, DatabaseAddress database,
                                     TableDescription table,
                                     std::optional<EngineConnection::IntegerRange> keys,
                                     std::optional<qint64> count, std::function<void()> counted)
    : driver_(driver)
    , database_(std::move(database))
    , table_(std::move(table))
    , ranges_(rangesOf(keys, WorkerThreads::Available()))
    , threads_(WorkerThreads::Available())
    , counted_(std::move(counted))
    , budget_(DefaultBudget())
    , rangeCounts_(ranges_.size())
    , count_(count)
    , thread_([this](std::stop_token stop) { Run(stop); })
{
}

LocateIndexWorker::~LocateIndexWorker()
{
    // The stop request alone does not wait. The thread is joined when thread_ is destroyed, after
    // the body has released the lock, so the worker can still take the mutex on its way out.
    thread_.request_stop();
    // The worker may be waiting for work; wake it under the lock so that it cannot miss it.
    const std::lock_guard lock(mutex_);
    changed_.notify_all();
}

std::optional<qint64> LocateIndexWorker::Count() const
{
    const std::lock_guard lock(mutex_);
    return count_;
}

qint64 LocateIndexWorker::WaitForCount()
{
    std::unique_lock lock(mutex_);
    // An error left by an earlier attempt would end the wait below at once. Clearing it makes this
    // call wait for a new attempt, and the notification has the worker look again whether a count
    // is wanted.
    if (!countError_.isEmpty()) {
        countError_.clear();
        changed_.notify_all();
    }
    changed_.wait(lock, [&] { return count_ || !countError_.isEmpty(); });
    if (!count_)
        throw Exception(countError_);
    return *count_;
}

void LocateIndexWorker::Request(int field)
{
    {
        const std::lock_guard lock(mutex_);
        // Every request counts as a search, even one that starts nothing, because Evict goes by
        // these numbers. A higher number means a later search.
        lastSearched_[field] = ++searches_;
        Build& build = builds_[field];
        // A field that is waiting its turn, being built, built or found too large is left as it
        // is; one that failed or was stopped is queued afresh.
        const bool wanted = build.Now == State::Failed || build.Now == State::Stopped ||
                            (build.Now == State::Queued && queued_ != field);
        if (!wanted)
            return;
        // Only one field waits at a time. The newest request replaces the one waiting, whose state
        // becomes Stopped, so that a thread in Wait for it returns false and a later request can
        // queue it again.
        if (queued_ >= 0 && queued_ != field)
            EndLocked(queued_, State::Stopped, {});
        // The new read has one slot per key range and is there from now on, so Reading can hand it
        // out before the first row arrives.
        build =
            Build{State::Queued, nullptr, std::make_shared<FoldedRead>(int(ranges_.size())), {}};
        queued_ = field;
        // Whatever runs now, the count or another field, gives way.
        yield_ = true;
    }
    changed_.notify_all();
}

std::shared_ptr<const LocateIndex> LocateIndexWorker::Index(int field) const
{
    const std::lock_guard lock(mutex_);
    const auto build = builds_.find(field);
    return build == builds_.end() ? nullptr : build->second.Index;
}

std::shared_ptr<const LocateIndex> LocateIndexWorker::IndexForSearch(int field)
{
    // Unlike Index, this marks the field as just searched, which puts its index last in line for
    // eviction. Callers share ownership, so an index evicted later lives on until they let go of
    // it.
    const std::lock_guard lock(mutex_);
    lastSearched_[field] = ++searches_;
    const auto build = builds_.find(field);
    return build == builds_.end() ? nullptr : build->second.Index;
}

std::shared_ptr<const FoldedRead> LocateIndexWorker::Reading(int field) const
{
    const std::lock_guard lock(mutex_);
    const auto build = builds_.find(field);
    return build == builds_.end() ? nullptr : build->second.Read;
}

bool LocateIndexWorker::Wait(int field) const
{
    std::unique_lock lock(mutex_);
    // An index dropped for the budget is no longer there at all.
    const auto ended = [&] {
        const auto build = builds_.find(field);
        // Failed, Stopped and TooLarge end the wait as well as Built does, and the result tells
        // them apart only as built or not.
        return build == builds_.end() ||
               (build->second.Now != State::Queued && build->second.Now != State::Building);
    };
    changed_.wait(lock, ended);
    const auto build = builds_.find(field);
    return build != builds_.end() && build->second.Now == State::Built;
}

std::size_t LocateIndexWorker::Budget() const
{
    const std::lock_guard lock(mutex_);
    return budget_;
}

void LocateIndexWorker::SetBudget(std::size_t bytes)
{
    const std::lock_guard lock(mutex_);
    budget_ = bytes;
    // A smaller budget takes effect at once; a larger one does not bring back what was dropped.
    Evict(0);
}

void LocateIndexWorker::Run(const std::stop_token& stop)
{
    // Below the UI thread, so that a key scanning what has been read gets its core at once
    // while the build uses every other; the threads the worker starts inherit this.
    setpriority(PRIO_PROCESS, gettid(), workerNiceness);
    for (;;) {
        int field = -1;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock,
                          [&] { return stop.stop_requested() || queued_ >= 0 || CountWanted(); });
            if (stop.stop_requested())
                return;
            // Request sets this flag under the same lock, so a request that comes later still
            // interrupts the work taken here. Left set, it would make the first Checkpoint of the
            // new work throw.
            yield_ = false;
            // Field -1 stands for the count, which therefore runs only when no field is queued.
            field = std::exchange(queued_, -1);
            building_ = field;
            if (field >= 0)
                builds_.at(field).Now = State::Building;
        }
        if (field >= 0)
            RunBuild(field, stop);
        else
            RunCount(stop);
        if (stop.stop_requested())
            return;
    }
}

void LocateIndexWorker::RunBuild(int field, const std::stop_token& stop)
{
    // Holding a reference of its own keeps the read alive for the threads below, which get a plain
    // pointer.
    std::shared_ptr<FoldedRead> read;
    {
        const std::lock_guard lock(mutex_);
        read = builds_.at(field).Read;
    }
    try {
        ReadRanges(field, read.get(), stop);
        // Step -1 comes after all ranges are read and before the sort.
        Checkpoint({field, -1}, stop);
        const std::optional<LocateIndex> index = LocateIndexBuilder::Build(
            read->Column(), threads_, [&] { return stop.stop_requested() || yield_; });
        if (!index)
            throw Stopped();
        Publish(field, std::make_shared<const LocateIndex>(std::move(*index)));
    } catch (const Stopped&) {
        End(field, State::Stopped);
    } catch (const std::exception& error) {
        // Searches on the field go on scanning, and the next one asks for the build again.
        qWarning().noquote() << "Cannot build the locate index:" << error.what();
        End(field, State::Failed, QString::fromUtf8(error.what()));
    }
}

void LocateIndexWorker::RunCount(const std::stop_token& stop)
{
    try {
        // With several ranges the count goes range by range, so that an interruption loses only
        // the unfinished ones. A single range has nothing to keep, so the engine counts the table
        // itself.
        if (ranges_.size() > 1)
            return ReadRanges(-1, nullptr, stop);
        Checkpoint({-1, 0}, stop);
        const std::unique_ptr<EngineConnection> connection = driver_.Connect(database_);
        SetCount(connection->CountRecords(table_));
    } catch (const Stopped&) {
        // Counted later, when nothing else is asked for.
    } catch (const std::exception& error) {
        qWarning().noquote() << "Cannot count the records:" << error.what();
        const std::lock_guard lock(mutex_);
        // Ends the wait in WaitForCount, which raises this text as an exception.
        countError_ = QString::fromUtf8(error.what());
        changed_.notify_all();
    }
}

// Threads draw range numbers from a shared counter until none is left, each with its own
// connection, chunk and folder. A negative field only counts, and `read` is then null.
void LocateIndexWorker::ReadRanges(int field, FoldedRead* read, const std::stop_token& stop)
{
    std::atomic<int> next = 0;
    std::atomic<bool> failed = false;
    const auto giveUp = [&] {
        return failed || stop.stop_requested() || yield_;
    };
    WorkerThreads::Run(std::min(threads_, int(ranges_.size())), [&](int) {
        try {
            std::unique_ptr<EngineConnection> connection;
            FoldedChunk filling;
            Utf8Folder folder;
            for (int r = next++; r < int(ranges_.size()) && !failed; r = next++) {
                // An earlier count or build has counted this range. A build cannot skip it, since
                // it needs the values.
                if (field < 0 && Counted(r))
                    continue;
                Checkpoint({field, r}, stop);
                // Connecting waits until there is a range to read, so a thread that finds none
                // opens no connection.
                if (!connection)
                    connection = driver_.Connect(database_);
                FoldedRead::Range range = ReadRange(*connection, field, r, filling, folder, giveUp);
                SetRangeCount(r, range.Count);
                if (read)
                    read->Finish(r, std::move(range));
            }
        } catch (...) {
            // Makes the other threads stop at their next range, or at their next look within one.
            failed = true;
            throw;
        }
    });
}

// Returns the range's row count and, for a field, its values in sealed chunks in the order the
// cursor gives them. `chunk` must come in empty and is left empty on return, so a thread can reuse
// it for its next range.
FoldedRead::Range LocateIndexWorker::ReadRange(EngineConnection& connection, int field, int r,
                                               FoldedChunk& chunk, Utf8Folder& folder,
                                               const std::function<bool()>& giveUp) const
{
    ReadRequest request = ranges_[std::size_t(r)];
    if (field >= 0) {
        request.Columns = {field};
        request.Action = tr("read field \"%1\" of table \"%2\" for searching")
                             .arg(table_.Columns[std::size_t(field)].Name, table_.Name);
    } else {
        request.Action = tr("count the records of table \"%1\"").arg(table_.Name);
    }
    const std::unique_ptr<RowCursor> cursor = connection.Read(table_, request);
    FoldedRead::Range range;
    while (cursor->Next()) {
        // Looks at rows 4096, 8192 and so on; a range given up midway is thrown away whole, its
        // count included.
        if (++range.Count % stopCheckRows == 0 && giveUp())
            throw Stopped();
        if (field < 0)
            continue;
        // NULLs take a place in the chunk too, so that a value's position goes on matching its
        // row.
        const CellView value = cursor->Value(0);
        if (value.Type == CellType::Null)
            chunk.AppendNull();
        else if (value.Type == CellType::Text)
            chunk.Append(value.Bytes, folder);
        else
            chunk.Append(CellValue::Utf8(value), folder);
        if (chunk.Full())
            range.Chunks.push_back(chunk.Seal());
    }
    // The last chunk is rarely full; left unsealed, its rows would run into the thread's next
    // range.
    if (chunk.Count() > 0)
        range.Chunks.push_back(chunk.Seal());
    return range;
}

void LocateIndexWorker::Checkpoint(const Step& step, const std::stop_token& stop) const
{
    if (stop.stop_requested() || yield_)
        throw Stopped();
    // The hook is copied and called without the lock, so it may block or set another hook without
    // holding up other threads.
    StepHook hook;
    {
        const std::lock_guard lock(hookMutex);
        hook = stepHook;
    }
    switch (hook ? hook(step) : Fault::None) {
    case Fault::Fail:
        throw Exception(tr("Reading table \"%1\" for searching failed where a test made it fail")
                            .arg(table_.Name));
    case Fault::Stop:
        throw Stopped();
    case Fault::None:
        break;
    }
}

void LocateIndexWorker::Publish(int field, std::shared_ptr<const LocateIndex> index)
{
    {
        const std::lock_guard lock(mutex_);
        building_ = -1;
        Build& build = builds_.at(field);
        const std::size_t bytes = index->MemoryBytes();
        // Checked before evicting, so that an index that could not fit anyway does not push out
        // the others.
        if (bytes > budget_) {
            qWarning().noquote() << "The locate index of field"
                                 << table_.Columns[std::size_t(field)].Name << "needs" << bytes
                                 << "bytes, more than the budget of" << budget_
                                 << "; searches on it scan";
            build.Now = State::TooLarge;
            build.Read.reset();
        } else {
            // Evict looks only at Built entries, so it must run before this one becomes Built: its
            // size goes in as `room` and it cannot be chosen itself.
            Evict(bytes);
            build.Now = State::Built;
            build.Index = std::move(index);
        }
    }
    changed_.notify_all();
}

void LocateIndexWorker::End(int field, State state, QString error)
{
    {
        const std::lock_guard lock(mutex_);
        EndLocked(field, state, std::move(error));
    }
    changed_.notify_all();
}

// The caller holds mutex_ and notifies changed_ afterwards.
void LocateIndexWorker::EndLocked(int field, State state, QString error)
{
    // Request may end a field that is only queued while another is being built, and that one must
    // stay marked.
    if (building_ == field)
        building_ = -1;
    Build& build = builds_.at(field);
    build.Now = state;
    build.Error = std::move(error);
    // Others may still hold this read through Reading, so it is marked abandoned before the worker
    // drops its own reference.
    if (build.Read)
        build.Read->Abandon();
    build.Read.reset();
}

bool LocateIndexWorker::Counted(int range) const
{
    const std::lock_guard lock(mutex_);
    return rangeCounts_[std::size_t(range)].has_value();
}

void LocateIndexWorker::SetRangeCount(int range, qint64 count)
{
    std::optional<qint64> total;
    {
        const std::lock_guard lock(mutex_);
        // Stored even when the total is not complete, which is how counting goes on after an
        // interruption.
        rangeCounts_[std::size_t(range)] = count;
        if (count_)
            return;
        total = 0;
        for (const std::optional<qint64>& counted : rangeCounts_) {
            if (!counted)
                return;
            *total += *counted;
        }
    }
    // SetCount takes the lock itself, so this waits until the block above has released it.
    SetCount(*total);
}

void LocateIndexWorker::SetCount(qint64 count)
{
    {
        const std::lock_guard lock(mutex_);
        // The first total stands, and the callback runs at most once. A count given to the
        // constructor never triggers it.
        if (count_)
            return;
        count_ = count;
    }
    changed_.notify_all();
    // Called without the lock, so the callback may ask this worker for the count. It runs on the
    // worker's thread or one of its reading threads, not on the caller's.
    if (counted_)
        counted_();
}

// Drops the least recently searched indexes until those kept and `room` more fit the budget.
void LocateIndexWorker::Evict(std::size_t room)
{
    // The caller holds mutex_. With a budget of 100, indexes of 60 and 30 and room 40, 130 is too
    // much; if the 60 was searched longer ago it goes, and 30 + 40 fits. The loop also ends when
    // no built index is left.
    for (;;) {
        std::size_t kept = 0;
        auto oldest = builds_.end();
        for (auto build = builds_.begin(); build != builds_.end(); ++build) {
            if (build->second.Now != State::Built)
                continue;
            kept += build->second.Index->MemoryBytes();
            if (oldest == builds_.end() ||
                lastSearched_[build->first] < lastSearched_[oldest->first])
                oldest = build;
        }
        if (kept + room <= budget_ || oldest == builds_.end())
            return;
        // The whole entry goes, not just its index, so Wait returns false for the field.
        builds_.erase(oldest);
    }
}
