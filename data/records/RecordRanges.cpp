#include "data/records/RecordRanges.h"

#include <algorithm>

namespace {
// Ranges per thread: enough that threads finishing early find more to read, and that a search
// waiting for the records after the ones read waits for little.
constexpr int rangesPerThread = 8;
// No range is split below this many keys.
constexpr qint64 smallestRange = 256;
// The last ranges, this many a thread, are each cut in tailCuts: whoever takes the last one
// leaves the other threads waiting for a short range, not a whole one.
constexpr int tailRangesPerThread = 2;
constexpr quint64 tailCuts = 4;

Cell integerCell(qint64 value)
{
    return Cell{CellType::Integer, value, 0, {}};
}
} // namespace

// The first range is open below and the last open above, so that together they hold every
// record once whatever keys appear.
std::vector<ReadRequest> RecordRanges::Of(const std::optional<EngineConnection::IntegerRange>& keys,
                                          int threads)
{
    if (!keys)
        return {ReadRequest()};
    // Unsigned, so that keys spanning all 64 bits wrap rather than overflow.
    const quint64 span = quint64(keys->Last) - quint64(keys->First) + 1;
    const int count = int(std::clamp<quint64>(span / smallestRange, 1, quint64(MostFor(threads))));
    const quint64 cuts =
        span / (quint64(count) * tailCuts) >= quint64(smallestRange) ? tailCuts : 1;
    // The span in parts of equal size: a range is `cuts` parts, one of the tail a part alone.
    const quint64 parts = quint64(count) * cuts;
    const quint64 tailFrom = quint64(std::max(0, count - tailRangesPerThread * threads)) * cuts;
    std::vector<RecordKey> boundaries;
    for (quint64 part = 1; part < parts; ++part) {
        if (part < tailFrom && part % cuts != 0)
            continue;
        const quint64 offset = span / parts * part + span % parts * part / parts;
        boundaries.push_back({integerCell(qint64(quint64(keys->First) + offset))});
    }
    return Between(boundaries);
}

std::vector<ReadRequest> RecordRanges::Between(const std::vector<RecordKey>& boundaries)
{
    std::vector<ReadRequest> ranges(boundaries.size() + 1);
    for (std::size_t b = 0; b < boundaries.size(); ++b) {
        ranges[b].Before = boundaries[b];
        ranges[b + 1].From = boundaries[b];
    }
    return ranges;
}

int RecordRanges::MostFor(int threads)
{
    return threads * rangesPerThread;
}
