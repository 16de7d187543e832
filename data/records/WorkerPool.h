#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// Threads at the workers' priority, kept parked between runs. A build's readers and sorts, and
// the counter's readers, wake threads parked since the last run instead of making new ones:
// making a thread maps its stack under the process's memory-map lock and takes the C library's
// stack and heap locks, and while other threads fault in their memory, and the threads of the
// run before end and give theirs back, fifteen of them took milliseconds to start.
class WorkerPool {
public:
    // The pool, when the calling thread runs at the workers' priority; null above it (a search's
    // own scan at the window's priority), whose runs make threads of their own, as the pool's
    // cannot be raised to it again.
    static WorkerPool* ForThisThread();

    struct Job {
        std::function<void()> Work;
        // Called once the thread is parked again (counted as free for the next job), so that a
        // run that starts as soon as this one ends finds it.
        std::function<void()> Ended;
    };

    // Starts `job` at once on a parked thread, or on a new one when none is parked; a thread that
    // cannot be made raises std::system_error, `job` not started.
    void Start(Job job);

private:
    WorkerPool() = default;
    [[noreturn]] void Serve(Job job);

    std::mutex mutex_;
    std::condition_variable parked_;
    // Handed to threads parked, one each.
    std::deque<Job> jobs_;
    // Parked threads not handed a job yet.
    int idle_ = 0;
};
