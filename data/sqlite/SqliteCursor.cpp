#include "data/sqlite/SqliteCursor.h"

#include <utility>

SqliteCursor::SqliteCursor(SqliteStatement statement, int keyColumns)
    : statement_(std::move(statement))
    , keyColumns_(keyColumns)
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
