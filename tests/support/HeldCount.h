#pragma once

#include <condition_variable>
#include <mutex>

// Holds every record counter before its first step, from construction until released, so that
// a test meets a table before its count is known, or a counter before it connects, however fast
// the counter would be. Destroy it (or release it) before closing a table it holds: the close
// waits for the counter.
class HeldCount {
public:
    HeldCount();
    ~HeldCount();
    HeldCount(const HeldCount&) = delete;
    HeldCount& operator=(const HeldCount&) = delete;

    void Release();

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool free_ = false;
};
