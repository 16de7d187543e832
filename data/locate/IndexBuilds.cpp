/*
 * Builds locate indexes on one background thread, one field at a time, with at most one more field
 * waiting in queued_. A request replaces the waiting field and makes the running build give way
 * through yield_. For the field it takes, Run first tries the kept file, else reads, sorts,
 * publishes and ranks the index and hands it over for keeping. Each field's state, index and
 * FoldedRead live in builds_ under mutex_, and changed_ wakes both the thread and whoever waits on
 * a field. Methods whose names end in Locked, and Evict, expect the caller to hold mutex_.
 */
#include "data/locate/IndexBuilds.h"

#include "core/Exception.h"
#include "data/locate/CaseFold.h"
#include "data/locate/FoldedRangeReader.h"
#include "data/locate/FoldedRead.h"
#include "data/locate/KeptIndexCache.h"
#include "data/locate/KeptIndexWriter.h"
#include "data/locate/LocateIndex.h"
#include "data/locate/LocateIndexBuilder.h"
#include "data/locate/LocateSource.h"
#include "data/records/WorkerPriority.h"
#include "data/records/WorkerStepHook.h"
#include "data/records/WorkerThreads.h"

#include <QtDebug>
#include <algorithm>

namespace {
// Tells the source while a build reads, whatever ends it.
class BuildReading {
public:
    explicit BuildReading(LocateSource& source)
        : source_(source)
    {
        source_.BuildBegins();
    }
    ~BuildReading() { source_.BuildEnds(); }
    // A copy would call BuildEnds a second time for one BuildBegins.
    BuildReading(const BuildReading&) = delete;
    BuildReading& operator=(const BuildReading&) = delete;

private:
    LocateSource& source_;
};
} // namespace

IndexBuilds::IndexBuilds(LocateSource& source, std::size_t budget)
    : source_(source)
    , threads_(WorkerThreads::Available())
    , kept_(std::make_unique<KeptIndexWriter>())
{
    budget_.SetBytes(budget);
    // Read back before any key asks for it: opening takes milliseconds, reading a kept index
    // of millions of records a hundred or so. Queued before the thread starts, so that it is
    // the thread's first work.
    if (const std::optional<int> field = LastKeptField(source_))
        ReadBackKept(*field);
    // Started in the body rather than the initializer list, so that the members Run uses are
    // constructed by then.
    thread_ = std::jthread([this](const std::stop_token& stop) { Run(stop); });
}

IndexBuilds::~IndexBuilds()
{
    Stop();
}

void IndexBuilds::Stop()
{
    WorkerThreads::StopAndJoin(thread_, mutex_, changed_);
}

void IndexBuilds::AskToStop()
{
    WorkerThreads::AskToStop(thread_, mutex_, changed_);
}

void IndexBuilds::Request(int field)
{
    {
        const std::lock_guard lock(mutex_);
        // Cleared even when nothing new is queued: a read-back already running looks at this
        // afterwards to learn that a full build is wanted if the kept file does not serve.
        if (keptOnly_ == field)
            keptOnly_ = -1;
        if (!QueueLocked(field))
            return;
    }
    changed_.notify_all();
}

void IndexBuilds::ReadBackKept(int field)
{
    {
        const std::lock_guard lock(mutex_);
        if (!QueueLocked(field))
            return;
        keptOnly_ = field;
        readBackFirst_ = field;
    }
    changed_.notify_all();
}

// Returns true when the field was newly queued and the thread must be woken. The field counts as
// searched either way, which keeps its index from being dropped early.
bool IndexBuilds::QueueLocked(int field)
{
    budget_.Searched(field);
    Build& build = builds_[field];
    if (build.Now == State::Building) {
        // Back to the field being built before its build gave way: it goes on.
        if (queued_ >= 0)
            EndLocked(std::exchange(queued_, -1), State::Stopped, {});
        yield_ = false;
        return false;
    }
    // A field that is built, too large or already waiting needs nothing more. Queued alone does
    // not prove that a field waits: it has to be the one in queued_ as well.
    const bool wanted = build.Now == State::Failed || build.Now == State::Stopped ||
                        (build.Now == State::Queued && queued_ != field);
    if (!wanted)
        return false;
    // Only one field can wait, so the older one ends as stopped and the scans waiting on its read
    // are released.
    if (queued_ >= 0 && queued_ != field)
        EndLocked(queued_, State::Stopped, {});
    // The read is made new, since an earlier one may have been abandoned, and exists before the
    // build starts, so that a search can begin waiting on it at once. ReadingBack starts true for
    // any field with a kept name and stays so until LoadKept has settled whether the file serves.
    build = Build{State::Queued,
                  nullptr,
                  std::make_shared<FoldedRead>(source_.RangeCount()),
                  {},
                  source_.KeptName(field).has_value()};
    queued_ = field;
    // Whatever builds now gives way.
    yield_ = true;
    return true;
}

std::shared_ptr<const LocateIndex> IndexBuilds::Index(int field) const
{
    const std::lock_guard lock(mutex_);
    const auto build = builds_.find(field);
    return build == builds_.end() ? nullptr : build->second.Index;
}

// Unlike Index, this counts as a search and so moves the field to the end of the dropping order.
std::shared_ptr<const LocateIndex> IndexBuilds::IndexForSearch(int field)
{
    const std::lock_guard lock(mutex_);
    budget_.Searched(field);
    const auto build = builds_.find(field);
    return build == builds_.end() ? nullptr : build->second.Index;
}

// Waits only for a read-back queued or under way: with none it gives null at once, whether or not
// an index is there. Null after the wait means that no index came of it.
std::shared_ptr<const LocateIndex> IndexBuilds::WaitForReadBack(int field) const
{
    std::unique_lock lock(mutex_);
    if (!ReadingBackLocked(field))
        return nullptr;
    changed_.wait(lock, [&] { return !ReadingBackLocked(field); });
    const auto build = builds_.find(field);
    return build == builds_.end() ? nullptr : build->second.Index;
}

std::shared_ptr<const LocateIndex> IndexBuilds::AfterReadBack(int field,
                                                              const std::stop_token& stop) const
{
    // Made before the lock is taken, since a stop already requested calls it at once.
    const std::stop_callback wake(stop, [this] {
        // Holding the mutex keeps the notification from falling between the waiter's check of the
        // stop and its going to sleep, where it would be lost.
        const std::lock_guard lock(mutex_);
        changed_.notify_all();
    });
    // Declared after the callback, so it is released before the callback object is destroyed. That
    // destruction waits for a callback running on another thread, which needs this same mutex.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stop.stop_requested() || !ReadingBackLocked(field); });
    const auto build = builds_.find(field);
    return build == builds_.end() || stop.stop_requested() ? nullptr : build->second.Index;
}

bool IndexBuilds::ReadingBack(int field) const
{
    const std::lock_guard lock(mutex_);
    return ReadingBackLocked(field);
}

bool IndexBuilds::ReadingBackLocked(int field) const
{
    const auto build = builds_.find(field);
    return build != builds_.end() && build->second.ReadingBack;
}

void IndexBuilds::WaitForKept() const
{
    {
        // A kept file is handed over once the index's ranks are built.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            return std::ranges::none_of(builds_,
                                        [](const auto& build) { return build.second.Ranking; });
        });
    }
    // Called with mutex_ released, so that builds and lookups go on while the file is written.
    kept_->Wait();
}

// Picks the text field whose kept index was used last; on equal times the earlier column stays.
// Nothing is returned when no text field has a kept index with a known time of use.
std::optional<int> IndexBuilds::LastKeptField(const LocateSource& source)
{
    std::optional<int> last;
    qint64 lastUsed = 0;
    const std::vector<TableDescription::Column>& columns = source.Table().Columns;
    for (int field = 0; field < int(columns.size()); ++field) {
        const std::optional<QByteArray> name = source.KeptName(field);
        if (!name || columns[std::size_t(field)].Kind != TFieldKind::Text)
            continue;
        const std::optional<qint64> used = KeptIndexCache::LastUsed(*name);
        if (used && (!last || *used > lastUsed)) {
            last = field;
            lastUsed = *used;
        }
    }
    return last;
}

// The caller's share keeps the read alive for a scan under way after the entry here has let go of
// it.
std::shared_ptr<const FoldedRead> IndexBuilds::Reading(int field) const
{
    const std::lock_guard lock(mutex_);
    const auto build = builds_.find(field);
    return build == builds_.end() ? nullptr : build->second.Read;
}

// Returns true only for a built index. With `ranked` it also waits until the ranks are done or
// given up, so true does not promise that they exist.
bool IndexBuilds::Wait(int field, bool ranked) const
{
    std::unique_lock lock(mutex_);
    // An index dropped for the budget is no longer there at all.
    const auto ended = [&] {
        const auto build = builds_.find(field);
        return build == builds_.end() ||
               (build->second.Now != State::Queued && build->second.Now != State::Building &&
                !(ranked && build->second.Ranking));
    };
    changed_.wait(lock, ended);
    const auto build = builds_.find(field);
    return build != builds_.end() && build->second.Now == State::Built;
}

QString IndexBuilds::Failure(int field) const
{
    const std::lock_guard lock(mutex_);
    const auto build = builds_.find(field);
    return build == builds_.end() || build->second.Now != State::Failed ? QString()
                                                                        : build->second.Error;
}

std::vector<int> IndexBuilds::Fields() const
{
    const std::lock_guard lock(mutex_);
    std::vector<int> fields;
    for (const auto& [field, build] : builds_) {
        if (build.Index || build.Read)
            fields.push_back(field);
    }
    return fields;
}

std::size_t IndexBuilds::Budget() const
{
    const std::lock_guard lock(mutex_);
    return budget_.Bytes();
}

void IndexBuilds::SetBudget(std::size_t bytes)
{
    const std::lock_guard lock(mutex_);
    budget_.SetBytes(bytes);
    // A smaller budget takes effect at once rather than at the next build.
    Evict(0);
}

void IndexBuilds::Run(const std::stop_token& stop)
{
    // At the priority of the thread that opened the table: a key may soon wait for it, and it
    // takes a fraction of what a build takes.
    if (const int field = TakeReadBack(); field >= 0) {
        source_.BuildBegins();
        RunReadBack(field);
        source_.BuildEnds();
    }
    WorkerPriority::LowerThisThread();
    for (;;) {
        int field = -1;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop.stop_requested() || queued_ >= 0; });
            if (stop.stop_requested())
                return;
            // Queueing this very field set yield_ to stop the build before it. Left set, it would
            // make the new build give up at its first checkpoint. Taking the field and marking it
            // as building happen under one lock, so that no request finds it in neither state.
            yield_ = false;
            field = std::exchange(queued_, -1);
            building_ = field;
            builds_.at(field).Now = State::Building;
        }
        const BuildReading reading(source_);
        RunBuild(field, stop);
        if (stop.stop_requested())
            return;
    }
}

int IndexBuilds::TakeReadBack()
{
    const std::lock_guard lock(mutex_);
    // A request for another field may have replaced the first one before the thread got here; then
    // the main loop takes that field instead.
    if (readBackFirst_ < 0 || queued_ != readBackFirst_)
        return -1;
    yield_ = false;
    building_ = std::exchange(queued_, -1);
    builds_.at(building_).Now = State::Building;
    return building_;
}

// Tries the kept file only and never reads the table itself. When the file does not serve, the
// field is queued for a full build if a request came meanwhile, else it ends as stopped.
void IndexBuilds::RunReadBack(int field)
{
    std::shared_ptr<FoldedRead> read;
    {
        const std::lock_guard lock(mutex_);
        read = builds_.at(field).Read;
    }
    try {
        if (LoadKept(field, *read, source_.ContentMarker()))
            return;
    } catch (const std::exception& error) {
        qWarning().noquote() << "Cannot read the kept locate index:" << error.what();
    }
    {
        const std::lock_guard lock(mutex_);
        builds_.at(field).ReadingBack = false;
        // Request clears keptOnly_ for its field, so a difference here means that more than a
        // read-back was asked for.
        const bool askedFor = keptOnly_ != field;
        keptOnly_ = -1;
        // The entry keeps its FoldedRead, so scans already waiting on it are served by the coming
        // build. If another field waits by now, that one goes first and this one is stopped.
        if (askedFor && queued_ < 0) {
            // Asked for meanwhile: built as any other, below the window's priority.
            building_ = -1;
            builds_.at(field).Now = State::Queued;
            queued_ = field;
        } else {
            EndLocked(field, State::Stopped, {});
        }
    }
    changed_.notify_all();
}

// Runs the steps in a fixed order: marker, kept file, ranges, sort, publish, ranks, keep. Until
// the index is published, another field's request can end the work through GivesWay; from then on
// only a stop of the thread does.
void IndexBuilds::RunBuild(int field, const std::stop_token& stop)
{
    std::shared_ptr<FoldedRead> read;
    {
        const std::lock_guard lock(mutex_);
        read = builds_.at(field).Read;
    }
    try {
        const std::optional<QByteArray> marker =
            source_.KeptName(field) ? source_.ContentMarker() : std::nullopt;
        if (LoadKept(field, *read, marker))
            return;
        FoldedRangeReader::Read(
            source_, field, *read, threads_, [&](int range) { Checkpoint(field, range, stop); },
            [&] { return GivesWay(stop); });
        // Ranges count from 0, so negative steps mark work outside them: -1 comes before the sort,
        // -2 before ranking and -3 before loading a kept file.
        Checkpoint(field, -1, stop);
        std::optional<LocateIndex> index =
            LocateIndexBuilder::Sort(read->Column(), threads_, [&] { return GivesWay(stop); });
        if (!index)
            throw FoldedRangeReader::GaveUp();
        auto built = std::make_shared<const LocateIndex>(std::move(*index));
        // Keys answer from the index while its ranks are built; the kept file holds them.
        Publish(field, built);
        // Giving up the ranks still goes through Ranked, so that waits for them end, but such an
        // index is not handed over for keeping.
        if (WorkerStepHook::At({field, -2}) != WorkerStepHook::Fault::None ||
            !LocateIndexBuilder::Rank(*built, threads_, [&] { return stop.stop_requested(); }))
            return Ranked(field, *built);
        // Kept only when nothing was committed while it was read: the marker before the reads
        // and after them agree. Handed over before the ranks are told of, so that whoever waits
        // for them finds the write under way.
        if (marker && source_.ContentMarker() == marker)
            kept_->Keep(*source_.KeptName(field), KeptIdentity(field, *marker), built);
        Ranked(field, *built);
    } catch (const FoldedRangeReader::GaveUp&) {
        End(field, State::Stopped);
    } catch (const std::exception& error) {
        // Searches on the field go on scanning, and the next one asks for the build again.
        qWarning().noquote() << "Cannot build the locate index:" << error.what();
        End(field, State::Failed, QString::fromUtf8(error.what()));
    }
}

// Joins what a kept index depends on: the folding version, the length at which values are cut, the
// columns and key of the table, and the content marker. Keep and Load both get the result, so a
// change in any of these gives another identity. A new dependency of the stored form belongs here
// too.
QByteArray IndexBuilds::KeptIdentity(int field, const QByteArray& marker) const
{
    // The closing zero byte keeps neighbouring parts apart: without it, a column "ab" of type "c"
    // would read the same as "a" of type "bc".
    const auto part = [](const QString& text) {
        return text.toUtf8() + '\0';
    };
    const TableDescription& table = source_.Table();
    QByteArray identity = source_.KeptName(field).value_or(QByteArray()) + '\0' +
                          CaseFold::Version() + '\0' +
                          QByteArray::number(FoldedChunk::MaxValueBytes) + '\0';
    for (const TableDescription::Column& column : table.Columns)
        identity += part(column.Name) + part(column.DeclaredType);
    identity += part(table.KeyColumns.join(QLatin1Char(',')));
    return identity + (table.IntegerKey ? "integer key" : "key") + '\0' + marker;
}

// Returns true once a kept index has been published, which leaves the caller nothing to do.
// Without a marker there is nothing to match a file against, so none is tried.
bool IndexBuilds::LoadKept(int field, FoldedRead& read, const std::optional<QByteArray>& marker)
{
    std::optional<LocateIndex> index;
    if (marker && WorkerStepHook::At({field, -3}) == WorkerStepHook::Fault::None)
        index =
            KeptIndexCache::Load(*source_.KeptName(field), KeptIdentity(field, *marker), threads_);
    if (!index) {
        {
            const std::lock_guard lock(mutex_);
            // Waits for the read-back end here, before the much longer reading of the table
            // starts.
            builds_.at(field).ReadingBack = false;
        }
        changed_.notify_all();
        return false;
    }
    // Refers into `index`, so every use of it has to come before the move into Publish.
    const FoldedColumn& column = index->Values();
    // The kept index does not know the source's ranges, so range 0 gets all the records and the
    // others none: with three ranges and 1000 records, the counts are 1000, 0 and 0. Scans only
    // need ranges to follow one another in record order, so those already waiting find every
    // record.
    FoldedRead::Range all{column.Count(), {}};
    for (int c = 0; c < column.ChunkCount(); ++c)
        all.Chunks.push_back(column.SharedChunk(c));
    read.Finish(0, std::move(all));
    for (int r = 1; r < read.RangeCount(); ++r)
        read.Finish(r, {});
    source_.TableRead(column.Count());
    Publish(field, std::make_shared<const LocateIndex>(std::move(*index)));
    return true;
}

// Ends a build by throwing: GaveUp leaves the field stopped, any other failure leaves it failed
// with its message. It runs before each range, on the thread that reads it, and once more before
// the sort.
void IndexBuilds::Checkpoint(int field, int range, const std::stop_token& stop) const
{
    if (GivesWay(stop))
        throw FoldedRangeReader::GaveUp();
    switch (WorkerStepHook::At({field, range})) {
    case WorkerStepHook::Fault::Fail:
        throw WorkerStepHook::Failure(source_.Table().Name);
    case WorkerStepHook::Fault::Stop:
        throw FoldedRangeReader::GaveUp();
    case WorkerStepHook::Fault::None:
        break;
    }
}

bool IndexBuilds::GivesWay(const std::stop_token& stop) const
{
    return stop.stop_requested() || yield_;
}

void IndexBuilds::OnIndexReady(std::function<void(int field)> ready)
{
    const std::lock_guard lock(mutex_);
    ready_ = std::move(ready);
}

void IndexBuilds::Publish(int field, std::shared_ptr<const LocateIndex> index)
{
    // Copied under the lock and called after it is released, so that the callback may itself call
    // Index, which takes mutex_. It stays empty for an index that is too large, which is not
    // announced.
    std::function<void(int)> ready;
    {
        const std::lock_guard lock(mutex_);
        building_ = -1;
        Build& build = builds_.at(field);
        build.ReadingBack = false;
        const std::size_t bytes = index->MemoryBytes();
        // An index larger than the whole budget would not fit even with all others dropped, so
        // they are left alone.
        if (bytes > budget_.Bytes()) {
            qWarning().noquote() << "The locate index of field"
                                 << source_.Table().Columns[std::size_t(field)].Name << "needs"
                                 << bytes << "bytes, more than the budget of" << budget_.Bytes()
                                 << "; searches on it scan";
            build.Now = State::TooLarge;
            // No Abandon is needed here: every range was finished before Publish, so a scan that
            // holds the read can run to its end.
            build.Read.reset();
        } else {
            // Has to run while this entry is not yet marked Built. Evict counts and erases only
            // Built entries, so the new index is counted once, as `room`, and the reference
            // `build` stays valid.
            Evict(bytes);
            build.Now = State::Built;
            build.Ranking = !index->Ranked();
            build.Index = std::move(index);
            ready = ready_;
        }
    }
    changed_.notify_all();
    if (ready)
        ready(field);
}

// The index is ranked, or its ranks were given up: a wait for them ends, and the count is told
// of as the index was.
void IndexBuilds::Ranked(int field, const LocateIndex& index)
{
    std::function<void(int)> ready;
    {
        const std::lock_guard lock(mutex_);
        const auto build = builds_.find(field);
        // The entry may have been dropped for the budget while the ranks were built, or may never
        // have taken this index because it was too large. Comparing addresses also keeps a later
        // index of the same field from being marked.
        if (build == builds_.end() || build->second.Index.get() != &index)
            return;
        build->second.Ranking = false;
        if (index.Ranked())
            ready = ready_;
    }
    changed_.notify_all();
    if (ready)
        ready(field);
}

void IndexBuilds::End(int field, State state, QString error)
{
    {
        const std::lock_guard lock(mutex_);
        EndLocked(field, state, std::move(error));
    }
    changed_.notify_all();
}

void IndexBuilds::EndLocked(int field, State state, QString error)
{
    if (building_ == field)
        building_ = -1;
    Build& build = builds_.at(field);
    build.Now = state;
    build.Error = std::move(error);
    build.ReadingBack = false;
    // Scans hold their own shares of the read and would wait for ranges that no one will read, so
    // it is abandoned before it is let go.
    if (build.Read)
        build.Read->Abandon();
    build.Read.reset();
}

// Drops the least recently searched indexes until those kept and `room` more fit the budget.
void IndexBuilds::Evict(std::size_t room)
{
    std::map<int, std::size_t> kept;
    for (const auto& [field, build] : builds_) {
        if (build.Now == State::Built)
            kept[field] = build.Index->MemoryBytes();
    }
    for (const int field : budget_.ToDrop(kept, room))
        builds_.erase(field);
}
