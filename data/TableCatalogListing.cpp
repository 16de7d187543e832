/*
 * Lists a database's catalog on a worker thread: Run stores the list or the failure, sets the
 * flag, then calls back, and Take joins before reading either.
 */
#include "data/TableCatalogListing.h"

#include <utility>

TableCatalogListing::TableCatalogListing(TableAddress address, std::function<void()> ended)
    : address_(std::move(address))
    , thread_([this, ended = std::move(ended)](std::stop_token stop) { Run(stop, ended); })
{
}

TableCatalogListing::~TableCatalogListing() = default;

void TableCatalogListing::Run(const std::stop_token& stop, const std::function<void()>& ended)
{
    try {
        catalog_ = TableCatalog::List(address_, stop);
    } catch (...) {
        failure_ = std::current_exception();
    }
    ended_.store(true, std::memory_order_release);
    if (!stop.stop_requested())
        ended();
}

TableCatalog TableCatalogListing::Take()
{
    // Joining leaves the thread unjoinable, so Take works only once.
    thread_.join();
    if (failure_)
        std::rethrow_exception(failure_);
    return std::move(*catalog_);
}
