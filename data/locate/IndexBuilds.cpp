#include "data/locate/IndexBuilds.h"

#include "core/Exception.h"
#include "data/locate/FoldedRangeReader.h"
#include "data/locate/FoldedRead.h"
#include "data/locate/LocateIndex.h"
#include "data/locate/LocateIndexBuilder.h"
#include "data/locate/LocateSource.h"
#include "data/records/WorkerPriority.h"
#include "data/records/WorkerStepHook.h"
#include "data/records/WorkerThreads.h"

#include <QtDebug>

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
    BuildReading(const BuildReading&) = delete;
    BuildReading& operator=(const BuildReading&) = delete;

private:
    LocateSource& source_;
};
} // namespace

IndexBuilds::IndexBuilds(LocateSource& source, std::size_t budget)
    : source_(source)
    , threads_(WorkerThreads::Available())
    , thread_([this](const std::stop_token& stop) { Run(stop); })
{
    budget_.SetBytes(budget);
}

IndexBuilds::~IndexBuilds()
{
    Stop();
}

void IndexBuilds::Stop()
{
    if (!thread_.joinable())
        return;
    thread_.request_stop();
    {
        // Under the lock, so that a worker about to wait cannot miss it.
        const std::lock_guard lock(mutex_);
        changed_.notify_all();
    }
    thread_.join();
}

void IndexBuilds::Request(int field)
{
    {
        const std::lock_guard lock(mutex_);
        budget_.Searched(field);
        Build& build = builds_[field];
        if (build.Now == State::Building) {
            // Back to the field being built before its build gave way: it goes on.
            if (queued_ >= 0)
                EndLocked(std::exchange(queued_, -1), State::Stopped, {});
            yield_ = false;
            return;
        }
        const bool wanted = build.Now == State::Failed || build.Now == State::Stopped ||
                            (build.Now == State::Queued && queued_ != field);
        if (!wanted)
            return;
        if (queued_ >= 0 && queued_ != field)
            EndLocked(queued_, State::Stopped, {});
        build =
            Build{State::Queued, nullptr, std::make_shared<FoldedRead>(source_.RangeCount()), {}};
        queued_ = field;
        // Whatever builds now gives way.
        yield_ = true;
    }
    changed_.notify_all();
}

std::shared_ptr<const LocateIndex> IndexBuilds::Index(int field) const
{
    const std::lock_guard lock(mutex_);
    const auto build = builds_.find(field);
    return build == builds_.end() ? nullptr : build->second.Index;
}

std::shared_ptr<const LocateIndex> IndexBuilds::IndexForSearch(int field)
{
    const std::lock_guard lock(mutex_);
    budget_.Searched(field);
    const auto build = builds_.find(field);
    return build == builds_.end() ? nullptr : build->second.Index;
}

std::shared_ptr<const FoldedRead> IndexBuilds::Reading(int field) const
{
    const std::lock_guard lock(mutex_);
    const auto build = builds_.find(field);
    return build == builds_.end() ? nullptr : build->second.Read;
}

bool IndexBuilds::Wait(int field) const
{
    std::unique_lock lock(mutex_);
    // An index dropped for the budget is no longer there at all.
    const auto ended = [&] {
        const auto build = builds_.find(field);
        return build == builds_.end() ||
               (build->second.Now != State::Queued && build->second.Now != State::Building);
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
    Evict(0);
}

void IndexBuilds::Run(const std::stop_token& stop)
{
    WorkerPriority::LowerThisThread();
    for (;;) {
        int field = -1;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop.stop_requested() || queued_ >= 0; });
            if (stop.stop_requested())
                return;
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

void IndexBuilds::RunBuild(int field, const std::stop_token& stop)
{
    std::shared_ptr<FoldedRead> read;
    {
        const std::lock_guard lock(mutex_);
        read = builds_.at(field).Read;
    }
    try {
        FoldedRangeReader::Read(
            source_, field, *read, threads_, [&](int range) { Checkpoint(field, range, stop); },
            [&] { return GivesWay(stop); });
        Checkpoint(field, -1, stop);
        std::optional<LocateIndex> index =
            LocateIndexBuilder::Build(read->Column(), threads_, [&] { return GivesWay(stop); });
        if (!index)
            throw FoldedRangeReader::GaveUp();
        Publish(field, std::make_shared<const LocateIndex>(std::move(*index)));
    } catch (const FoldedRangeReader::GaveUp&) {
        End(field, State::Stopped);
    } catch (const std::exception& error) {
        // Searches on the field go on scanning, and the next one asks for the build again.
        qWarning().noquote() << "Cannot build the locate index:" << error.what();
        End(field, State::Failed, QString::fromUtf8(error.what()));
    }
}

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
    std::function<void(int)> ready;
    {
        const std::lock_guard lock(mutex_);
        building_ = -1;
        Build& build = builds_.at(field);
        const std::size_t bytes = index->MemoryBytes();
        if (bytes > budget_.Bytes()) {
            qWarning().noquote() << "The locate index of field"
                                 << source_.Table().Columns[std::size_t(field)].Name << "needs"
                                 << bytes << "bytes, more than the budget of" << budget_.Bytes()
                                 << "; searches on it scan";
            build.Now = State::TooLarge;
            build.Read.reset();
        } else {
            Evict(bytes);
            build.Now = State::Built;
            build.Index = std::move(index);
            ready = ready_;
        }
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
