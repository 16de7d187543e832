#include "data/TableRefresh.h"

#include "data/engine/Driver.h"
#include "data/engine/EngineConnection.h"
#include "data/records/RecordOrder.h"
#include "data/records/WorkerStepHook.h"

#include <utility>

TableRefresh::TableRefresh(const Driver& driver, DatabaseAddress database, Reader read,
                           std::function<void()> ended)
    : driver_(driver)
    , database_(std::move(database))
    , thread_([this, read = std::move(read), ended = std::move(ended)](std::stop_token stop) {
        Run(stop, read, ended);
    })
{
}

TableRefresh::~TableRefresh() = default;

// The connection goes before `ended`, so that the thread's join waits for nothing more.
void TableRefresh::Run(const std::stop_token& stop, const Reader& read,
                       const std::function<void()>& ended)
{
    std::unique_ptr<EngineConnection> connection;
    try {
        connection = driver_.ConnectUnless(database_, stop);
    } catch (...) {
        result_.Failure = std::current_exception();
        result_.ConnectFailed = true;
    }
    if (connection) {
        try {
            // Where a test holds the refresh under way; it has no faults of its own.
            (void)WorkerStepHook::At({WorkerStepHook::Refresh, 0});
            result_.Read = read(*connection);
        } catch (...) {
            result_.Read = {};
            result_.Failure = std::current_exception();
        }
        connection.reset();
    }
    ended_.store(true, std::memory_order_release);
    if (!stop.stop_requested())
        ended();
}

TableRefresh::Result TableRefresh::Take()
{
    thread_.join();
    return std::move(result_);
}
