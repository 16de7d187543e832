#pragma once

#include "data/engine/EngineConnection.h"
#include "data/engine/ReadRequest.h"

#include <optional>
#include <vector>

// The reads that together give every record of a table once, in record order, for the workers
// that read a whole table on several threads: ranges of about equal spans of an integer key,
// enough of them that threads finishing early find more to read, and the last ones shorter, so
// that the threads finish together.
class RecordRanges {
public:
    // `keys` is the span of the table's integer key when its driver reads key ranges; without
    // it there is one read of everything.
    static std::vector<ReadRequest> Of(const std::optional<EngineConnection::IntegerRange>& keys,
                                       int threads);
    // The ranges that `boundaries`, keys in key order, split a table into: one more than there
    // are boundaries.
    static std::vector<ReadRequest> Between(const std::vector<RecordKey>& boundaries);
    // How many ranges of equal span `threads` threads read, at most, before the last are cut.
    static int MostFor(int threads);
};
