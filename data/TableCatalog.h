#pragma once

#include "data/engine/TableDescription.h"

#include <QCoreApplication>
#include <QString>

#include <stop_token>
#include <vector>

struct TableAddress;

// What a database holds, as a user chooses a table from it: every table and view with its
// number of records, or why it cannot be opened. Listing never counts a large table: one of
// more than EngineConnection::CountedAtOpen records is given as at least that many, or as the
// engine's estimate.
class TableCatalog {
    Q_DECLARE_TR_FUNCTIONS(TableCatalog)

public:
    // What Records is: the count, the engine's estimate, or a bound the count exceeds.
    enum class Count { Exact, Estimate, MoreThan };
    struct Entry {
        QString Name;
        TableDescription::Kind Kind = TableDescription::Kind::Table;
        qint64 Records = 0;
        Count Counted = Count::Exact;
        // Why the entry cannot be opened; empty when it can.
        QString Problem;
    };

    // Connects to the database at `address` and lists it, in name order. Raises Exception
    // naming the database when it cannot be reached or read, and EAbort when `stop` is asked
    // while connecting to a server.
    static TableCatalog List(const TableAddress& address, std::stop_token stop = {});

    // The database as messages name it: a file's path, a server's database.
    const QString& Location() const { return location_; }
    const std::vector<Entry>& Entries() const { return entries_; }

private:
    QString location_;
    std::vector<Entry> entries_;
};
