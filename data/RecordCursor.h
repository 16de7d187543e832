#pragma once

#include "data/SqliteStatement.h"

// Rows of a table in record order from a given record on, each with its record number.
class RecordCursor {
public:
    // `statement` yields the records from `statementStart` on; the cursor skips to `first`.
    RecordCursor(SqliteStatement statement, qint64 statementStart, qint64 first);

    // Moves to the next record; false when there is none.
    bool Next();
    // The current record's number.
    qint64 Position() const { return position_; }
    const SqliteStatement& Row() const { return statement_; }

private:
    SqliteStatement statement_;
    qint64 position_;
    qint64 skip_;
};
