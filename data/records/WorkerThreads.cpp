#include "data/records/WorkerThreads.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

int WorkerThreads::Available()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof(cores), &cores) == 0)
        return std::max(1, CPU_COUNT(&cores));
    return int(std::max(1u, std::thread::hardware_concurrency()));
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
    {
        std::vector<std::jthread> pool;
        for (int t = 1; t < threads; ++t)
            pool.emplace_back(guarded, t);
        guarded(0);
    }
    if (first)
        std::rethrow_exception(first);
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
