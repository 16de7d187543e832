#pragma once

#include "data/TableAddress.h"
#include "data/TableCatalog.h"

#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <thread>

// What a database holds (TableCatalog::List), listed on a thread of its own, since a server may
// keep the user waiting. `ended` is called on that thread once the list, or why there is none,
// is there; Take, on the thread that made it, then hands it over. Destroying it gives the
// listing up: a connect still waiting for a server stops at once.
class TableCatalogListing {
public:
    TableCatalogListing(TableAddress address, std::function<void()> ended);
    ~TableCatalogListing();
    TableCatalogListing(const TableCatalogListing&) = delete;
    TableCatalogListing& operator=(const TableCatalogListing&) = delete;

    // True once the thread's work is done, so that Take waits for nothing.
    bool Ended() const { return ended_.load(std::memory_order_acquire); }
    // The list; raises what listing raised.
    TableCatalog Take();

private:
    void Run(const std::stop_token& stop, const std::function<void()>& ended);

    const TableAddress address_;
    std::optional<TableCatalog> catalog_;
    std::exception_ptr failure_;
    std::atomic<bool> ended_ = false;
    // Last: it starts once everything it writes exists, and stops first.
    std::jthread thread_;
};
