#include "data/records/WorkerThreads.h"

#include "data/records/WorkerPool.h"

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

int WorkerThreads::Available()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof(cores), &cores) == 0)
        return std::max(1, CPU_COUNT(&cores));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// glibc gives each new thread a heap (an arena) of its own, up to eight for every core. A build's
// threads free their folded chunks (up to a megabyte each) into those heaps, which keep them
// after the table closes, out of every later build's reach: about 150 MB more after each open,
// build and close of a ten-million-record table, 300 MB after two. With the threads sharing a
// few heaps, the next build reuses what the last one freed, and closing gives it back, while
// the build is no slower (the chunks are few and large, so the heaps are seldom contended).
//
// Each chunk a reader seals is a fresh block of about a megabyte. glibc maps such a block on its
// own until the first few are freed, and grows a heap by little more than the block asked for,
// so every chunk took the process's memory-map lock for writing, once to map and once to
// unmap or to widen the heap, while fifteen threads fault in their pages under it. Blocks below
// 4 MB come from the heaps, which grow 16 MB at a time: the answer before the index came 10%
// sooner on fifteen cores, for up to about 40 MB more kept after a close, no more after many.
void WorkerThreads::ShareHeaps()
{
    static const bool shared = [] {
        constexpr int heaps = 4;
        constexpr int mappedFrom = 4 << 20;
        constexpr int growth = 16 << 20;
        return mallopt(M_ARENA_MAX, heaps) == 1 && mallopt(M_MMAP_THRESHOLD, mappedFrom) == 1 &&
               mallopt(M_TOP_PAD, growth) == 1;
    }();
    (void)shared;
}

void WorkerThreads::Run(int threads, const std::function<void(int thread)>& body)
{
    std::mutex mutex;
    std::exception_ptr first;
    const auto guarded = [&](int thread) {
        try {
            body(thread);
        } catch (...) {
            const std::lock_guard lock(mutex);
            if (!first)
                first = std::current_exception();
        }
    };
    RunOn(WorkerPool::ForThisThread(), threads, guarded);
    if (first)
        std::rethrow_exception(first);
}

// The others' ends are told under the mutex, so that once the caller sees them all, no thread
// touches what it waits on.
void WorkerThreads::RunOn(WorkerPool& pool, int threads, const std::function<void(int)>& body)
{
    std::mutex mutex;
    std::condition_variable ended;
    int running = std::max(threads - 1, 0);
    const auto endOne = [&](int count) {
        const std::lock_guard lock(mutex);
        running -= count;
        if (running == 0)
            ended.notify_all();
    };
    const auto waitForAll = [&] {
        std::unique_lock lock(mutex);
        ended.wait(lock, [&] { return running == 0; });
    };
    for (int t = 1; t < threads; ++t) {
        try {
            pool.Start({[&body, t] { body(t); }, [&endOne] { endOne(1); }});
        } catch (...) {
            endOne(threads - t);
            waitForAll();
            throw;
        }
    }
    body(0);
    waitForAll();
}

void WorkerThreads::ForEach(std::size_t count, int threads,
                            const std::function<void(std::size_t)>& work)
{
    std::atomic<std::size_t> next = 0;
    std::atomic<bool> failed = false;
    Run(int(std::min<std::size_t>(std::size_t(std::max(threads, 1)),
                                  std::max<std::size_t>(count, 1))),
        [&](int) {
            for (std::size_t i = next++; i < count && !failed; i = next++) {
                try {
                    work(i);
                } catch (...) {
                    failed = true;
                    throw;
                }
            }
        });
}

void WorkerThreads::StopAndJoin(std::jthread& thread, std::mutex& mutex,
                                std::condition_variable& changed)
{
    if (!thread.joinable())
        return;
    AskToStop(thread, mutex, changed);
    thread.join();
}

void WorkerThreads::AskToStop(std::jthread& thread, std::mutex& mutex,
                              std::condition_variable& changed)
{
    if (!thread.joinable())
        return;
    thread.request_stop();
    const std::lock_guard lock(mutex);
    changed.notify_all();
}
