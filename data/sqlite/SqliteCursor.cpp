/*
 * Steps and values go straight to the statement; a key is gathered from its current row, so Next
 * must have returned true first.
 */
#include "data/sqlite/SqliteCursor.h"

#include <utility>

SqliteCursor::SqliteCursor(SqliteStatement statement, std::vector<int> keyColumns,
                           std::vector<int> columns)
    : statement_(std::move(statement))
    , keyColumns_(std::move(keyColumns))
    , columns_(std::move(columns))
{
}

RecordKey SqliteCursor::Key() const
{
    RecordKey key;
    key.reserve(keyColumns_.size());
    // Key order, not select order: {2, 0} puts column 2's value first; no key columns give an
    // empty key.
    for (const int column : keyColumns_)
        key.push_back(Cell::Of(statement_.Value(column)));
    return key;
}
