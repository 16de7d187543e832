#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

// Lets workers' callbacks reach an owner that may go before the workers do (they may be left to
// the WorkerReaper): a callback made by Guard runs only while the gate is open, and Close waits
// for those running, so that once it returns none runs again. The callbacks share the gate; the
// owner closes it before it goes.
class CallbackGate {
public:
    static std::shared_ptr<CallbackGate> Make() { return std::make_shared<CallbackGate>(); }

    // `callback`, called only while the gate is open. It must be short: Close waits for it.
    template <class Callback>
    static auto Guard(const std::shared_ptr<CallbackGate>& gate, Callback callback)
    {
        return [gate, callback = std::move(callback)](auto&&... args) {
            const std::shared_lock lock(gate->mutex_);
            if (gate->open_)
                callback(std::forward<decltype(args)>(args)...);
        };
    }

    void Close()
    {
        const std::unique_lock lock(mutex_);
        open_ = false;
    }

private:
    std::shared_mutex mutex_;
    bool open_ = true;
};
