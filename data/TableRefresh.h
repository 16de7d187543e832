#pragma once

#include "data/engine/Cell.h"
#include "data/engine/DatabaseAddress.h"

#include <QtGlobal>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class Driver;
class EngineConnection;
class RecordOrder;

// What a refresh reads of a table another program changed, on a thread and a connection of its
// own, so that the window does not wait for it: the table's record order as it is now, and
// where the current record's key stands in it. `ended` is called on that thread once it has
// ended; Take, on the thread that made it, then hands over what it found. Destroying it gives
// the read up and waits for the thread, which a server's connect ends at once.
class TableRefresh {
public:
    struct Reading {
        std::shared_ptr<const RecordOrder> Order;
        // The current record's place in the new order, when its key was known.
        std::optional<qint64> Position;
    };
    struct Result {
        Reading Read;
        // Why the read failed; Read is then empty.
        std::exception_ptr Failure;
        // The failure was the connect's: the table's own connection may still read.
        bool ConnectFailed = false;
    };
    // The read itself, which a refresh may also make on the table's own connection.
    using Reader = std::function<Reading(EngineConnection& connection)>;

    TableRefresh(const Driver& driver, DatabaseAddress database, Reader read,
                 std::function<void()> ended);
    ~TableRefresh();
    TableRefresh(const TableRefresh&) = delete;
    TableRefresh& operator=(const TableRefresh&) = delete;

    // True once the thread's work is done, so that Take waits for nothing.
    bool Ended() const { return ended_.load(std::memory_order_acquire); }
    // Waits for the thread, when it has not ended, and hands over what it found.
    Result Take();

private:
    void Run(const std::stop_token& stop, const Reader& read, const std::function<void()>& ended);

    const Driver& driver_;
    const DatabaseAddress database_;
    Result result_;
    std::atomic<bool> ended_ = false;
    // Last: it starts once everything it writes exists, and stops first.
    std::jthread thread_;
};
