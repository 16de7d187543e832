#include "data/sqlite/SqliteCursor.h"

#include <utility>

SqliteCursor::SqliteCursor(SqliteStatement statement, int keyColumns, std::vector<int> columns)
    : statement_(std::move(statement))
    , keyColumns_(keyColumns)
    , columns_(std::move(columns))
{
}

RecordKey SqliteCursor::Key() const
{
    RecordKey key;
    key.reserve(std::size_t(keyColumns_));
    for (int column = 0; column < keyColumns_; ++column)
        key.push_back(Cell::Of(statement_.Value(column)));
    return key;
}
