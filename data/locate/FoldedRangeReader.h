#pragma once

#include <functional>

class FoldedRead;
class LocateSource;

// Reads one field's values for its locate index: every range of the source in parallel, on a
// reader of the source per thread (as many as the source allows), folding the values and
// handing each chunk to the FoldedRead as it is sealed, and each range once read whole (its
// count to the source too).
class FoldedRangeReader {
public:
    // What the reading raises when `giveUp` said so, or a step said stop.
    struct GaveUp {};

    // `beforeRange(range)` runs before each range is read and may raise; `giveUp` is polled
    // while reading. Raises the first failure of a thread once the others have stopped.
    static void Read(LocateSource& source, int field, FoldedRead& read, int threads,
                     const std::function<void(int range)>& beforeRange,
                     const std::function<bool()>& giveUp);
};
