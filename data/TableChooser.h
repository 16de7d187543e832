#pragma once

#include "data/engine/EngineConnection.h"

#include <QCoreApplication>

#include <functional>
#include <vector>

struct TableAddress;

// Picks the table or view of a database that an address asks for.
class TableChooser {
    Q_DECLARE_TR_FUNCTIONS(TableChooser)

public:
    // Whether an entry of the catalog can be opened, for the list an error offers.
    using Opens = std::function<bool(const EngineConnection::CatalogEntry&)>;

    // A fixed table must be in `catalog` by that name. Otherwise the asked name is tried as
    // given ("customer.db"), then without its extension ("customer"), and a database that
    // holds a single table or view serves it whatever its name. Names compare as SQL does,
    // ignoring case, an exact match first. When none fits, raises an Exception (ENoTableNamed
    // when no table was fixed) that lists what the database holds that `opens`, and advises
    // only the ways of choosing that work for where the address came from.
    static EngineConnection::CatalogEntry
    Choose(const std::vector<EngineConnection::CatalogEntry>& catalog, const TableAddress& address,
           const QString& location, const Opens& opens);

private:
    static QString Holdings(const std::vector<EngineConnection::CatalogEntry>& catalog,
                            const Opens& opens);
    static QString HowToChoose(const TableAddress& address, bool takesConnection);
};
