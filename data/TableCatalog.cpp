/*
 * Works over one connection: the driver's catalog gives the names, and each is then described and
 * sized in turn. A failure to connect or to read the catalog ends the whole call, while an
 * Exception over a single table stays in that table's entry and the listing goes on.
 */
#include "data/TableCatalog.h"

#include "core/Exception.h"
#include "data/Drivers.h"
#include "data/TableAddress.h"
#include "data/engine/Driver.h"
#include "data/engine/EngineConnection.h"
#include "data/records/RecordOrder.h"

TableCatalog TableCatalog::List(const TableAddress& address, std::stop_token stop)
{
    const Driver* driver = Drivers::Find(address.Database.Driver);
    if (!driver)
        throw Exception(tr("The driver \"%1\" of database alias \"%2\" is not known")
                            .arg(address.Database.Driver, address.Alias));
    const std::unique_ptr<EngineConnection> connection =
        driver->ConnectUnless(address.Database, std::move(stop));
    TableCatalog catalog;
    catalog.location_ = connection->Location();
    for (const EngineConnection::CatalogEntry& listed : connection->Catalog()) {
        Entry entry;
        entry.Name = listed.Name;
        entry.Kind = listed.Kind;
        try {
            const TableDescription table = connection->Describe(listed);
            // The estimate comes first because, with one, no record order has to be read for the
            // table.
            if (const std::optional<qint64> estimate = connection->EstimateRecords(table)) {
                entry.Records = *estimate;
                entry.Counted = Count::Estimate;
            } else {
                // RecordOrder counts as opening does, and no further.
                entry.Records = RecordOrder::Read(*connection, table)->Count();
                // With a limit of 1000, a count of 1000 stays Exact, while 1001 becomes 1000 with
                // MoreThan.
                if (entry.Records > EngineConnection::CountedAtOpen) {
                    entry.Records = EngineConnection::CountedAtOpen;
                    entry.Counted = Count::MoreThan;
                }
            }
        } catch (const Exception& error) {
            // Records is still 0 and Counted still Exact here, so Problem must be looked at before
            // either.
            entry.Problem = error.Message();
        }
        catalog.entries_.push_back(std::move(entry));
    }
    return catalog;
}
