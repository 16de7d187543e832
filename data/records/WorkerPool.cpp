#include "data/records/WorkerPool.h"

#include "data/records/WorkerPriority.h"

#include <thread>
#include <utility>

// Never destroyed: parked threads wait on them until the process ends, and a worker outliving
// its owner (WorkerReaper) may start a run during the process's exit.
WorkerPool& WorkerPool::ForThisThread()
{
    static WorkerPool* const workers = new WorkerPool(true);
    static WorkerPool* const window = new WorkerPool(false);
    return WorkerPriority::IsLowered() ? *workers : *window;
}

void WorkerPool::Start(Job job)
{
    {
        const std::lock_guard lock(mutex_);
        if (idle_ > 0) {
            --idle_;
            jobs_.push_back(std::move(job));
            parked_.notify_one();
            return;
        }
    }
    std::thread([this, first = std::move(job)]() mutable { Serve(std::move(first)); }).detach();
}

void WorkerPool::Serve(Job job)
{
    if (lowered_)
        WorkerPriority::LowerThisThread();
    for (;;) {
        job.Work();
        {
            const std::lock_guard lock(mutex_);
            ++idle_;
        }
        job.Ended();
        job = {};
        std::unique_lock lock(mutex_);
        parked_.wait(lock, [&] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
    }
}
