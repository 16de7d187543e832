/*
 * Passes indexes to one background thread through a single slot, `waiting_`, which `mutex_` guards
 * together with `writing_`. Keep fills the slot, Run empties it and stores with the lock released,
 * and Wait sleeps until both are clear.
 */
#include "data/locate/KeptIndexWriter.h"

#include "data/locate/KeptIndexCache.h"
#include "data/locate/LocateIndex.h"
#include "data/records/WorkerThreads.h"

#include <utility>

KeptIndexWriter::KeptIndexWriter() = default;

KeptIndexWriter::~KeptIndexWriter()
{
    WorkerThreads::StopAndJoin(thread_, mutex_, changed_);
}

void KeptIndexWriter::Keep(QByteArray name, QByteArray identity,
                           std::shared_ptr<const LocateIndex> index)
{
    {
        const std::lock_guard lock(mutex_);
        // Replaces a job not yet taken: with A being written and B waiting, handing over C drops B
        // unwritten.
        waiting_ = Job{std::move(name), std::move(identity), std::move(index)};
        if (!thread_.joinable())
            thread_ = std::jthread([this](const std::stop_token& stop) { Run(stop); });
    }
    changed_.notify_all();
}

void KeptIndexWriter::Wait() const
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !waiting_ && !writing_; });
}

void KeptIndexWriter::Run(const std::stop_token& stop)
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop.stop_requested() || waiting_.has_value(); });
            if (stop.stop_requested()) {
                // Emptied so that Wait can return, as no thread will take this job.
                waiting_.reset();
                changed_.notify_all();
                return;
            }
            job = std::move(*std::exchange(waiting_, std::nullopt));
            // Set under the lock that emptied the slot, or Wait could return between the two.
            writing_ = true;
        }
        KeptIndexCache::Store(job.Name, job.Identity, *job.Index,
                              [&] { return stop.stop_requested(); });
        {
            const std::lock_guard lock(mutex_);
            writing_ = false;
        }
        changed_.notify_all();
    }
}
