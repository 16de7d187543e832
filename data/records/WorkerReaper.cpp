#include "data/records/WorkerReaper.h"

#include "data/records/WorkerThreads.h"

#include <QCoreApplication>

#include <malloc.h>

#include <utility>

WorkerReaper& WorkerReaper::Instance()
{
    static WorkerReaper reaper;
    return reaper;
}

// The application's end comes before the statics' destruction, while everything a worker may
// still use (the drivers, Qt's and ICU's own state) is there.
WorkerReaper::WorkerReaper()
    : thread_([this](const std::stop_token& stop) { Run(stop); })
{
    qAddPostRoutine([] { Instance().Wait(); });
}

WorkerReaper::~WorkerReaper()
{
    WorkerThreads::StopAndJoin(thread_, mutex_, changed_);
}

void WorkerReaper::Add(std::unique_ptr<Grave> grave)
{
    {
        const std::lock_guard lock(mutex_);
        graves_.push_back(std::move(grave));
    }
    changed_.notify_all();
}

void WorkerReaper::Wait()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return graves_.empty() && !destroying_; });
}

// Asked to stop, it still destroys everything handed over, so nothing is left undestroyed.
void WorkerReaper::Run(const std::stop_token& stop)
{
    std::unique_lock lock(mutex_);
    bool owed = false;
    for (;;) {
        changed_.wait(lock, [&] { return stop.stop_requested() || !graves_.empty(); });
        if (graves_.empty())
            return;
        std::unique_ptr<Grave> grave = std::move(graves_.front());
        graves_.pop_front();
        destroying_ = true;
        lock.unlock();
        owed = owed || grave->Memory == Holds::Much;
        grave.reset();
        const bool last = [&] {
            const std::lock_guard look(mutex_);
            return graves_.empty();
        }();
        // What the indexes and the pages held goes back to the system, not only to the heaps.
        if (last && owed) {
            malloc_trim(0);
            ++giveBacks_;
            owed = false;
        }
        lock.lock();
        destroying_ = false;
        changed_.notify_all();
    }
}
