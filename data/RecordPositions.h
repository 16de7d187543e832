#pragma once

#include "data/SqliteStatement.h"
#include "data/TableSchema.h"

#include <optional>
#include <vector>

class RecordCursor;
class SqliteConnection;

// Where each record number lies in a table, so any record is reached without reading the
// records before it. When the table is ordered by rowid and its rowids are dense (max - min + 1
// equals the count) a record number maps to its rowid by arithmetic; otherwise the key of
// every CheckpointSpacing-th record is kept (a 10-million-row table keeps about 39,000) and a
// read starts at the nearest checkpoint below it.
//
// Immutable once read; its const members may be used from any thread, each with its own
// connection.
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
    void ReadRowidRange(const SqliteConnection& connection);
    // False when a key holds NULL, which no comparison can find again.
    bool ReadCheckpoints(const SqliteConnection& connection);
    QByteArray Sql(const QByteArray& selectList, bool fromCheckpoint, bool limited) const;

    TableSchema schema_;
    qint64 count_ = 0;
    std::optional<qint64> denseFirstRowid_;
    std::vector<std::vector<SqliteValue>> checkpoints_;
};
