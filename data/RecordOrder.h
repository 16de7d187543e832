#pragma once

#include "data/engine/EngineConnection.h"
#include "data/engine/ReadRequest.h"
#include "data/engine/TableDescription.h"

#include <memory>
#include <optional>

// What a table's record order is: the table's description, how many records it has (or, before
// they are counted, how many it has at least) and, when its integer keys are dense, the first
// key, so that record n's key is first + n. Immutable, so other threads may share it.
class RecordOrder {
public:
    // `count` records, counted, whose integer keys (of a table with an IntegerKey) span `keys`.
    static std::shared_ptr<const RecordOrder>
    Counted(TableDescription table, qint64 count,
            std::optional<EngineConnection::IntegerRange> keys);
    // At least `records` records, more perhaps; none reached by key arithmetic until counted.
    static std::shared_ptr<const RecordOrder> AtLeast(TableDescription table, qint64 records);

    const TableDescription& Table() const { return table_; }
    // The records known to exist: all of them once counted.
    qint64 Count() const { return count_; }
    // True when any record's key follows from its number.
    bool Dense() const { return denseFirstKey_.has_value(); }
    // A request for the records from `first` on, when the order can say where `first` is
    // without reading: dense keys, a positional order, or the first page of checkpoints
    // (`first` below `checkpointSpacing`). None when a checkpoint must be found first.
    std::optional<ReadRequest> DirectRequest(qint64 first, qint64 checkpointSpacing) const;

private:
    TableDescription table_;
    qint64 count_ = 0;
    std::optional<qint64> denseFirstKey_;
};
