#pragma once

#include "data/engine/ReadRequest.h"
#include "data/engine/RowCursor.h"
#include "data/engine/TableDescription.h"

#include <QByteArray>
#include <QVariant>

#include <memory>
#include <optional>

// What a TableSearch reads a table through. The search asks, on the thread that owns the
// source: how many records there are as known now, the values already held, and a read of one
// field from a record on. The builds of its locate indexes ask, on worker threads: the table's
// description, the ranges that together give every record once in record order, and a reader
// of their own per thread. A source outlives the search's Stop.
class LocateSource {
public:
    // One worker thread's reads (a connection of its own, say).
    class Reader {
    public:
        virtual ~Reader() = default;
        // Opens what the reader reads through (a connection), ahead of its first read; raises
        // when it cannot.
        virtual void Connect() {}
        // Whether ParallelReaders may give fewer than wanted, which it tells once this reader is
        // connected: a server's sessions are few. Otherwise it is asked before any connects.
        virtual bool ReadersLimited() const { return false; }
        // How many readers, this one among them, may read the ranges at once, at most `wanted`.
        virtual int ParallelReaders(int wanted) { return wanted; }
        // The values of column `field` in range `range`, in record order, from the range's
        // record `skip` on; the cursor belongs to this reader and does not outlive it.
        virtual std::unique_ptr<RowCursor> Read(int range, int field, qint64 skip) = 0;
        // What FieldRequest described, read the same way.
        virtual std::unique_ptr<RowCursor> ReadRequested(const ReadRequest& request)
        {
            (void)request;
            return nullptr;
        }
        // From any thread: ends the read in flight, and any read after it raises.
        virtual void Interrupt() {}
    };

    virtual ~LocateSource() = default;

    // The owner's thread.
    virtual qint64 Count() const = 0;
    // The value of `field` in `record` when it is held already, else null; reads nothing.
    virtual const QVariant* Cached(qint64 record, int field) const = 0;
    // A cursor over `field`'s values from record `first` on.
    virtual std::unique_ptr<RowCursor> ReadField(int field, qint64 first) = 0;
    // The same read, for a reader of NewReader's to run on another thread (a search that goes
    // on there); none when the source cannot hand it over, and the search reads here.
    virtual std::optional<ReadRequest> FieldRequest(int field, qint64 first)
    {
        (void)field, (void)first;
        return std::nullopt;
    }
    // A search stepped over a value too large to read; `message` says which.
    virtual void Unreadable(const QString& message) { (void)message; }

    // Any thread.
    virtual const TableDescription& Table() const = 0;
    virtual int RangeCount() const = 0;
    virtual std::unique_ptr<Reader> NewReader() const = 0;
    // A build read range `range` whole: it holds `records` records.
    virtual void RangeRead(int range, qint64 records) { (void)range, (void)records; }
    // An index read back from the cache holds every record of the table as it is: `records`.
    virtual void TableRead(qint64 records) { (void)records; }
    // A build begins reading or ends, so that other readers of the whole table may give way.
    virtual void BuildBegins() {}
    virtual void BuildEnds() {}

    // Any thread, for the indexes kept between runs. The name of the field's index among all
    // kept ones: the database, the table, the field. None when the
    // table's indexes are not kept (the default), as a view's, whose rows other tables make,
    // are not; it costs no read.
    virtual std::optional<QByteArray> KeptName(int field) const
    {
        (void)field;
        return std::nullopt;
    }
    // Bytes equal at two moments only when the table's content is the same at both
    // (EngineConnection::ContentMarker), looked at now; none when there is no telling.
    virtual std::optional<QByteArray> ContentMarker() const { return std::nullopt; }
};
