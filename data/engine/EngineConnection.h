#pragma once

#include "data/engine/ReadRequest.h"
#include "data/engine/TableDescription.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class RowCursor;

// One connection of a driver to one database, read-only. It is used by one thread at a time;
// a worker thread opens a connection of its own. Every failure raises Exception with a message
// naming the database and what was being done.
class EngineConnection {
public:
    struct CatalogEntry {
        QString Name;
        TableDescription::Kind Kind = TableDescription::Kind::Table;
    };
    struct IntegerRange {
        qint64 First = 0;
        qint64 Last = 0;
    };

    virtual ~EngineConnection() = default;

    // The database as messages name it: a file's path, a server's database.
    virtual QString Location() const = 0;
    // The tables and views that can be shown, in name order; an engine's own bookkeeping
    // tables are left out.
    virtual std::vector<CatalogEntry> Catalog() = 0;
    // The columns and record order of `entry`, one of Catalog's.
    virtual TableDescription Describe(const CatalogEntry& entry) = 0;

    virtual qint64 CountRecords(const TableDescription& table) = 0;
    // A quick estimate of the records of a table that would take long to count, to open it on
    // at once while the records are counted elsewhere; none when counting is cheap.
    virtual std::optional<qint64> EstimateRecords(const TableDescription& table)
    {
        Q_UNUSED(table);
        return std::nullopt;
    }
    // The smallest and largest key of a table with an IntegerKey; none when it is empty.
    virtual std::optional<IntegerRange> KeyRange(const TableDescription& table) = 0;
    virtual std::unique_ptr<RowCursor> Read(const TableDescription& table,
                                            const ReadRequest& request) = 0;
    // Whether Read honours ReadRequest::Before, so that several connections can read one table
    // in parallel, each a range of keys.
    virtual bool ReadsKeyRanges() const { return false; }
};
