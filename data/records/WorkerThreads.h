#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

class WorkerPool;

// Work spread over the cores this process may run on (its CPU affinity, so `taskset` limits it
// as it limits the process).
class WorkerThreads {
public:
    // The cores this process may run on, at least one.
    static int Available();
    // Keeps the threads of the whole process to a few heaps; called once before the first
    // worker starts, and again harmlessly.
    static void ShareHeaps();
    // Runs body(t) for every t in [0, threads), on the caller's thread and threads of the
    // WorkerPool at its priority, and returns when all are done; the first exception a body
    // threw is rethrown then.
    static void Run(int threads, const std::function<void(int thread)>& body);
    // Runs work(i) for every i in [0, count) on up to `threads` threads; after an exception no
    // further i is handed out, and the exception is rethrown once the running ones are done.
    static void ForEach(std::size_t count, int threads,
                        const std::function<void(std::size_t)>& work);
    // Asks `thread`, which waits on `changed` under `mutex`, to stop, wakes it and joins it;
    // nothing for a thread that is not running. The wake-up is given under the mutex, so that
    // a thread between its test of the stop and its wait cannot miss it.
    static void StopAndJoin(std::jthread& thread, std::mutex& mutex,
                            std::condition_variable& changed);
    // As StopAndJoin, without the join: the thread ends by itself, and whoever destroys it waits.
    static void AskToStop(std::jthread& thread, std::mutex& mutex,
                          std::condition_variable& changed);

private:
    // body(t) for t from 1 on, on the pool's threads, and body(0) on the caller's; `body` throws
    // nothing.
    static void RunOn(WorkerPool& pool, int threads, const std::function<void(int)>& body);
};
