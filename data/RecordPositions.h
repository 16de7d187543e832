#pragma once

#include "data/SqliteStatement.h"
#include "data/TableSchema.h"

#include <optional>
#include <vector>

class RecordCursor;
class SqliteConnection;

// Where each record number lies in a table, so any record is reached without reading the
// records before it. When the table is ordered by rowid and its rowids are dense (max - min + 1
// equals the count) a record number maps to its rowid by arithmetic. Otherwise the key of every
// CheckpointSpacing-th record is kept (a 10-million-row table keeps about 39,000) and a read
// starts at the nearest checkpoint below it; checkpoints are found the first time a read goes
// past the last one known, so opening costs a count and nothing more.
//
// Count() and Schema() may be used from any thread. Select() from any thread, each with its own
// connection, for reads from the first page; reads further on only from the thread that read
// the positions, since they may add checkpoints.
class RecordPositions {
public:
    static constexpr qint64 CheckpointSpacing = 256;

    static RecordPositions Read(const SqliteConnection& connection, const TableSchema& schema);

    qint64 Count() const { return count_; }
    const TableSchema& Schema() const { return schema_; }

    // The records from `first` on, in record order, with the columns `selectList`; at most
    // `limit` of them when given.
    RecordCursor Select(const SqliteConnection& connection, const QByteArray& selectList,
                        qint64 first, std::optional<qint64> limit, const QString& action) const;

private:
    void ReadCount(const SqliteConnection& connection);
    void ReadRowidRange(const SqliteConnection& connection);
    // True when a key column holds NULL, which no comparison can find again.
    bool KeyHoldsNull(const SqliteConnection& connection) const;
    // Finds the checkpoints up to `checkpoint` (record checkpoint * CheckpointSpacing) and
    // returns the last one found, `checkpoint` unless the table has shrunk.
    qint64 ReachCheckpoint(const SqliteConnection& connection, qint64 checkpoint) const;
    // The records from checkpoint `checkpoint` on (0: from the first record).
    SqliteStatement FromCheckpoint(const SqliteConnection& connection, const QByteArray& selectList,
                                   qint64 checkpoint, bool limited, const QString& action) const;

    TableSchema schema_;
    qint64 count_ = 0;
    std::optional<qint64> denseFirstRowid_;
    // Checkpoint i + 1's key, for the checkpoints found so far; checkpoint 0 is the start.
    mutable std::vector<std::vector<SqliteValue>> checkpoints_;
};
