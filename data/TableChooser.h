#pragma once

#include "data/engine/EngineConnection.h"

#include <QCoreApplication>

#include <vector>

struct TableAddress;

// Picks the table or view of a database that an address asks for.
class TableChooser {
    Q_DECLARE_TR_FUNCTIONS(TableChooser)

public:
    // A fixed table must be in `catalog` by that name. Otherwise the asked name is tried as
    // given ("customer.db"), then without its extension ("customer"), and a database that
    // holds a single table or view serves it whatever its name. Names compare as SQL does,
    // ignoring case, an exact match first. Raises Exception listing what the database holds
    // and how to choose when none fits.
    static EngineConnection::CatalogEntry
    Choose(const std::vector<EngineConnection::CatalogEntry>& catalog, const TableAddress& address,
           const QString& location);

private:
    static QString Holdings(const std::vector<EngineConnection::CatalogEntry>& catalog);
};
