#pragma once

#include "data/records/RecordOrder.h"

#include <memory>
#include <vector>

class EngineConnection;

// Where each record number lies in a table, so any record is reached without reading the
// records before it. With dense keys or in a positional order the record order says so by
// itself; otherwise the key of every CheckpointSpacing-th record is kept (a 10-million-row table
// keeps about 39,000) and a read starts at the nearest checkpoint below it. Checkpoints are
// found the first time a read goes past the last one known, so opening costs a count and nothing
// more; for a table opened on an estimate, the RecordCounter finds them all in one pass and
// hands them over with the exact count.
//
// The checkpoints grow as the grid reads, so a RecordPositions belongs to the thread that reads
// the grid's records; other threads share only the immutable RecordOrder.
class RecordPositions {
public:
    static constexpr qint64 CheckpointSpacing = 256;

    explicit RecordPositions(std::shared_ptr<const RecordOrder> order);

    const RecordOrder& Order() const { return *order_; }
    const std::shared_ptr<const RecordOrder>& SharedOrder() const { return order_; }
    // The records the table holds as far as is known: the order's count until a read or a
    // count since says otherwise.
    qint64 Count() const { return count_; }
    const TableDescription& Table() const { return order_->Table(); }

    // A request for the records from `first` on: its From and Skip are set, the rest is the
    // caller's. Finds the checkpoints up to `first` through `connection` when it must.
    ReadRequest From(EngineConnection& connection, qint64 first);

    // A read found the table's last record to be record `end` - 1: an estimate was too large,
    // or the table shrank. A larger `end` than the count says nothing.
    void EndsAt(qint64 end);
    // What one pass over every key found: the exact count and, when the pass kept them, the
    // checkpoints, which replace the ones found so far when there are more of them.
    void Adopt(qint64 count, std::vector<RecordKey> checkpoints);

private:
    // Finds the checkpoints up to `checkpoint` (record checkpoint * CheckpointSpacing) and
    // returns the last one found, `checkpoint` unless the table has shrunk.
    qint64 ReachCheckpoint(EngineConnection& connection, qint64 checkpoint);

    std::shared_ptr<const RecordOrder> order_;
    // Checkpoint i + 1's key, for the checkpoints found so far; checkpoint 0 is the start.
    std::vector<RecordKey> checkpoints_;
    qint64 count_;
};
