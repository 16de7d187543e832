#pragma once

#include "data/engine/ReadRequest.h"
#include "data/engine/RowCursor.h"
#include "data/engine/TableDescription.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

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

    // A table holding up to this many records is counted at open; a larger one opens on an
    // estimate (a driver's EstimateRecords gives none below it) and is counted afterwards.
    static constexpr qint64 CountedAtOpen = 100'000;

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
    // at once while the records are counted elsewhere; none when counting is cheap (fewer
    // than CountedAtOpen records).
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
    // Whether a table that opened on an estimate is best counted by key ranges on several
    // connections, each range's count also coming from a build that reads it, rather than by
    // one pass over the keys that learns where every so many records are on the way.
    virtual bool CountsByRanges() const { return ReadsKeyRanges(); }
    // How many more connections, at most `wanted`, may read one table at once besides this one:
    // all that are wanted for a file; for a server, a share of the sessions it has free now.
    virtual int ParallelReaders(int wanted) { return wanted; }
    // Keys that split a table in key order into at most `ranges` ranges of about as many
    // records each, in key order, from what the engine knows without reading the table (a
    // server's statistics); none when it knows nothing of the kind. A key may hold fewer cells
    // than the table's key has columns: it splits by the first columns alone.
    virtual std::vector<RecordKey> KeyBoundaries(const TableDescription& table, int ranges)
    {
        (void)table;
        (void)ranges;
        return {};
    }

    // How many records of a table in key order come before the first whose key is at least
    // `key`: where a record with that key is, or would be. None when the driver cannot tell.
    virtual std::optional<qint64> CountRecordsBefore(const TableDescription& table,
                                                     const RecordKey& key)
    {
        (void)table;
        (void)key;
        return std::nullopt;
    }

    // Ends the read in flight on this connection, whichever thread calls it: the reading thread's
    // cursor raises. For a search given up while it reads; a read after it runs as usual. A
    // driver that cannot interrupt does nothing, and the read runs to its end.
    virtual void Interrupt() {}
    // The connection is a worker's that reads tables through, meeting each record once: a
    // driver may keep less of what it read (SQLite: a page cache of a few pages).
    virtual void ServeScansOnly() {}
    // Whether ReadKey reads. A driver whose Changed may come late (a server polled for its
    // changes) does, so that a found record is read again before the table moves to it; one
    // whose Changed is never late, every read being as the data is now, has nothing to confirm.
    virtual bool ReadsKeys() const { return false; }
    // The record whose key is `key` as the database holds it now, its `columns` only: a cursor
    // with that one row, or none when no record has the key any more. Null when the driver
    // has no such read (ReadsKeys is false), or when it cannot read the record now without
    // waiting (a writer holds it locked).
    virtual std::unique_ptr<RowCursor> ReadKey(const TableDescription& table, const RecordKey& key,
                                               const std::vector<int>& columns,
                                               const QString& action)
    {
        (void)table;
        (void)key;
        (void)columns;
        (void)action;
        return nullptr;
    }
    // Bytes that are equal at two moments, in this process or another, only when the database's
    // content is the same at both, as the engine's own files guarantee. None when the driver
    // cannot vouch for that, or not at this moment (a commit under way): what is kept between
    // runs is kept only under a marker.
    virtual std::optional<QByteArray> ContentMarker() { return std::nullopt; }

    // Changes other programs make. A driver that cannot tell keeps these defaults: it never
    // sees a change.

    // Starts watching the database for changes that other programs commit to it, or at least
    // to `table`: from then on `noticed` is called, from a thread of the driver's, soon after
    // each change (a burst of changes may share one call), until the connection is destroyed.
    virtual void WatchChanges(const TableDescription& table, std::function<void()> noticed)
    {
        (void)table;
        (void)noticed;
    }
    // True when another program has committed a change since the connection opened, or since
    // the last call that returned true; cheap, with no I/O, while a watch has seen nothing.
    // The connection follows the database as it is now (a file replaced, say), so that reads
    // after a true answer see the change. Raises Exception when it cannot follow it.
    virtual bool Changed() { return false; }
    // True when the watch cannot be told of changes (a network file system, say) and Changed
    // looks at the database each time it is asked instead: a change shows at the next search,
    // or at the next look of an idle table, once a second.
    virtual bool ChangesPolled() const { return false; }
};
