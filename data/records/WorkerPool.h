#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// Threads kept parked between runs, one pool for the workers' priority and one for the
// window's. A build's readers and sorts, the counter's readers and a search's own scan wake
// threads parked since the last run instead of making new ones: making a thread maps its stack
// under the process's memory-map lock and takes the C library's stack and heap locks, and while
// other threads fault in their memory, and the threads of the run before end and give theirs
// back, fifteen of them took milliseconds to start.
class WorkerPool {
public:
    // The pool of the calling thread's priority: the workers' one when it runs as low as a
    // worker, else the window's, whose threads a worker's could not be raised to again.
    static WorkerPool& ForThisThread();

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
    explicit WorkerPool(bool lowered)
        : lowered_(lowered)
    {
    }
    [[noreturn]] void Serve(Job job);

    std::mutex mutex_;
    std::condition_variable parked_;
    // Handed to threads parked, one each.
    std::deque<Job> jobs_;
    // Parked threads not handed a job yet.
    int idle_ = 0;
    // Its threads lower themselves to the workers' priority; else they keep their maker's.
    const bool lowered_;
};
