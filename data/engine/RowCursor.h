#pragma once

#include "data/engine/Cell.h"

// The rows of one read, one at a time. A cursor belongs to the thread of its connection and
// must not outlive that connection.
class RowCursor {
public:
    virtual ~RowCursor() = default;

    // Moves to the next row: true when there is one. Raises Exception naming the database and
    // what the read was for when the engine fails.
    virtual bool Next() = 0;
    // The current row's value of the read's column `column` (an index into the request's
    // Columns), valid until Next.
    virtual CellView Value(int column) const = 0;
    // The current row's record key; only for a read that asked for it.
    virtual RecordKey Key() const = 0;
};
