/*
 * Connects to a database and reads a table's record order on a worker thread. Run fills the
 * result, sets the flag and then calls back; Take joins the thread before moving the result out,
 * so the two never touch it at once. ReadOrder uses no members and can run on any connection.
 */
#include "data/TableOpening.h"

#include "core/Exception.h"
#include "data/TableChooser.h"
#include "data/engine/Driver.h"
#include "data/engine/EngineConnection.h"
#include "data/records/RecordOrder.h"

#include <utility>

TableOpening::TableOpening(const Driver& driver, TableAddress address, std::function<void()> ended)
    : driver_(driver)
    , address_(std::move(address))
    , thread_([this, ended = std::move(ended)](std::stop_token stop) { Run(stop, ended); })
{
}

TableOpening::~TableOpening() = default;

std::shared_ptr<const RecordOrder> TableOpening::ReadOrder(EngineConnection& connection,
                                                           const TableAddress& address)
{
    const EngineConnection::CatalogEntry entry =
        TableChooser::Choose(connection.Catalog(), address, connection.Location(),
                             [&connection](const EngineConnection::CatalogEntry& entry) {
                                 // Describing an entry serves as the test of whether it opens; the
                                 // description is thrown away. This runs only while an error
                                 // message is being built, so a successful choice costs no extra
                                 // reads.
                                 try {
                                     connection.Describe(entry);
                                     return true;
                                 } catch (const Exception&) {
                                     return false;
                                 }
                             });
    return RecordOrder::Read(connection, connection.Describe(entry));
}

void TableOpening::Run(const std::stop_token& stop, const std::function<void()>& ended)
{
    try {
        result_.Connection = driver_.ConnectUnless(address_.Database, stop);
        result_.Order = ReadOrder(*result_.Connection, address_);
    } catch (...) {
        // The connect may have succeeded before reading the order failed, so both are cleared to
        // leave a failure with nothing beside it.
        result_.Connection.reset();
        result_.Order.reset();
        result_.Failure = std::current_exception();
    }
    ended_.store(true, std::memory_order_release);
    if (!stop.stop_requested())
        ended();
}

TableOpening::Result TableOpening::Take()
{
    thread_.join();
    return std::move(result_);
}
