#pragma once

#include "data/engine/RowCursor.h"
#include "data/sqlite/SqliteStatement.h"

#include <vector>

// The rows of one SQLite read: the record key is the statement's columns `keyColumns`, in the
// key's order (none when the read gives no key); the read's column i is the statement's column
// `columns[i]`.
class SqliteCursor : public RowCursor {
public:
    SqliteCursor(SqliteStatement statement, std::vector<int> keyColumns, std::vector<int> columns);

    bool Next() override { return statement_.Step(); }
    CellView Value(int column) const override
    {
        return statement_.Value(columns_[std::size_t(column)]);
    }
    RecordKey Key() const override;

private:
    SqliteStatement statement_;
    std::vector<int> keyColumns_;
    std::vector<int> columns_;
};
