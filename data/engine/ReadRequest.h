#pragma once

#include "data/engine/Cell.h"

#include <QString>

#include <optional>
#include <vector>

// Which records a read returns, in record order: from the first record whose key is at least
// From (from the first record when there is none), then Skip records on, at most Limit, and
// none whose key is Before or above, for a connection that ReadsKeyRanges. A Backward read of
// a table in key order goes the other way: from the last record whose key is below From (the
// table's last record when there is none) towards the first, Skip and Limit counted that way.
struct ReadRequest {
    // Indexes into the table's columns, in the order the cursor gives them.
    std::vector<int> Columns;
    // The cursor gives each record's key as well (RowCursor::Key).
    bool WithKey = false;
    std::optional<RecordKey> From;
    std::optional<RecordKey> Before;
    qint64 Skip = 0;
    std::optional<qint64> Limit;
    bool Backward = false;
    // What the read is for, as an error message tells the user ("read records of table \"t\"").
    QString Action;
};
