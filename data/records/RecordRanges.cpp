#include "data/records/RecordRanges.h"

#include <algorithm>

namespace {
// Ranges per thread: enough that threads finishing early find more to read, and that a search
// waiting for the records after the ones read waits for little.
constexpr int rangesPerThread = 8;
// No range is split below this many keys.
constexpr qint64 smallestRange = 256;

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
    std::vector<RecordKey> boundaries;
    for (int r = 1; r < count; ++r) {
        const quint64 offset = span / quint64(count) * quint64(r) +
                               span % quint64(count) * quint64(r) / quint64(count);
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
