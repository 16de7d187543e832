#pragma once

#include "data/engine/EngineConnection.h"
#include "data/engine/ReadRequest.h"
#include "data/engine/TableDescription.h"

#include <memory>
#include <optional>
#include <vector>

// What a table's record order is, as read at open: the table's description, how many records
// it has, the span of its integer key and, when those keys are dense, the first key, so that
// record n's key is first + n. Immutable, so the record counter reads it while the grid reads
// records, and any connection to the table may read it (a refresh reads it off the window's
// thread).
class RecordOrder {
public:
    // Counts `table`'s records through `connection` and reads the span of its integer key, or,
    // for a table that would take long to count, takes the engine's estimate or else the
    // records seen (at least EngineConnection::CountedAtOpen + 1), and the span.
    static std::shared_ptr<const RecordOrder> Read(EngineConnection& connection,
                                                   TableDescription table);
    // `count` records, counted since opening, whose integer keys (of a table with an
    // IntegerKey) span `keys`.
    static std::shared_ptr<const RecordOrder>
    Counted(TableDescription table, qint64 count,
            std::optional<EngineConnection::IntegerRange> keys);

    const TableDescription& Table() const { return table_; }
    // The records counted at open, or the engine's estimate when counting them would have made
    // opening slow; RecordPositions keeps the count learned since.
    qint64 Count() const { return count_; }
    bool CountIsEstimate() const { return countIsEstimate_; }
    // The span of the keys of a table in the order of one integer key, as read with the count;
    // none for other orders, an empty table, or an order made without it.
    const std::optional<EngineConnection::IntegerRange>& Keys() const { return keys_; }
    // True when any record's key follows from its number.
    bool Dense() const { return denseFirstKey_.has_value(); }
    // A request for the records from `first` on, when the order can say where `first` is
    // without reading: dense keys, a positional order, or the first page of checkpoints
    // (`first` below `checkpointSpacing`). None when a checkpoint must be found first.
    std::optional<ReadRequest> DirectRequest(qint64 first, qint64 checkpointSpacing) const;
    // Where the record with `key`, or the first after it, is, when the keys are dense: so
    // found again without reading. None for other orders.
    std::optional<qint64> DensePosition(const RecordKey& key) const;
    // Where the engine's statistics split a key that is not one integer, read with the order
    // so that the builds' ranges need no query on the window's thread; empty when the engine
    // knows no such split.
    const std::vector<RecordKey>& KeyBoundaries() const { return keyBoundaries_; }

private:
    static std::shared_ptr<RecordOrder> Made(TableDescription table, qint64 count, bool estimate,
                                             std::optional<EngineConnection::IntegerRange> keys);

    TableDescription table_;
    qint64 count_ = 0;
    bool countIsEstimate_ = false;
    std::optional<EngineConnection::IntegerRange> keys_;
    std::optional<qint64> denseFirstKey_;
    std::vector<RecordKey> keyBoundaries_;
};
