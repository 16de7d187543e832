#pragma once

#include "data/engine/RowCursor.h"
#include "data/sqlite/SqliteStatement.h"

// The rows of one SQLite read: the statement's first KeyColumns columns are the record key,
// the rest the columns asked for.
class SqliteCursor : public RowCursor {
public:
    SqliteCursor(SqliteStatement statement, int keyColumns);

    bool Next() override { return statement_.Step(); }
    CellView Value(int column) const override { return statement_.Value(keyColumns_ + column); }
    RecordKey Key() const override;

private:
    SqliteStatement statement_;
    int keyColumns_;
};
