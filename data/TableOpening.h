#pragma once

#include "data/TableAddress.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

class Driver;
class EngineConnection;
class RecordOrder;

// What opening a table may wait for, on a thread of its own: connecting to the database and
// reading which table it is and its record order. `ended` is called on that thread once it has
// ended; Take, on the thread that made it, then hands over what it found. Destroying it gives
// the attempt up: a connection still waiting for a server stops at once.
class TableOpening {
public:
    struct Result {
        std::unique_ptr<EngineConnection> Connection;
        std::shared_ptr<const RecordOrder> Order;
        // Set when opening failed; Connection and Order are then empty.
        std::exception_ptr Failure;
    };

    TableOpening(const Driver& driver, TableAddress address, std::function<void()> ended);
    ~TableOpening();
    TableOpening(const TableOpening&) = delete;
    TableOpening& operator=(const TableOpening&) = delete;

    // The table's connection and order, once that can be read: on `address`'s database, the
    // table it names, or the one the user must choose (ENoTableNamed).
    static std::shared_ptr<const RecordOrder> ReadOrder(EngineConnection& connection,
                                                        const TableAddress& address);

    const Driver& TableDriver() const { return driver_; }
    const TableAddress& Address() const { return address_; }
    // True once the thread's work is done, so that Take waits for nothing.
    bool Ended() const { return ended_.load(std::memory_order_acquire); }
    Result Take();

private:
    void Run(const std::stop_token& stop, const std::function<void()>& ended);

    const Driver& driver_;
    const TableAddress address_;
    Result result_;
    std::atomic<bool> ended_ = false;
    // Last: it starts once everything it writes exists, and stops first.
    std::jthread thread_;
};
