/*
 * Steps a statement while keeping the record number in line with its rows.
 */
#include "data/RecordCursor.h"

#include <utility>

// With statementStart 100 and first 103, the first Next steps four times and lands on 103.
RecordCursor::RecordCursor(SqliteStatement statement, qint64 statementStart, qint64 first)
    : statement_(std::move(statement))
    , position_(statementStart - 1)
    , skip_(first - statementStart)
{
}

bool RecordCursor::Next()
{
    for (; skip_ > 0; --skip_) {
        if (!statement_.Step())
            return false;
        ++position_;
    }
    if (!statement_.Step())
        return false;
    ++position_;
    return true;
}
