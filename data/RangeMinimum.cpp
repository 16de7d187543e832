/*
 * Answers minimum queries over a fixed array by cutting it into blocks and precomputing the minima
 * of runs of 1, 2, 4 and more whole blocks. A query scans the blocks at its two ends and looks up
 * the blocks between.
 */
#include "data/RangeMinimum.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace {
// The base-two logarithm rounded down: 1 gives 0 and 5 gives 2. The length must be at least 1.
int levelOf(quint64 runLength)
{
    return std::bit_width(runLength) - 1;
}
} // namespace

RangeMinimum::RangeMinimum(std::vector<qint64> values)
    : values_(std::move(values))
    , blocks_((Size() + BlockSize - 1) / BlockSize)
{
    if (blocks_ == 0)
        return;
    const int levels = levelOf(quint64(blocks_)) + 1;
    // Row k, entry b covers the 2^k blocks from b on; 5 blocks need 3 rows of 5. Entries whose run
    // would pass the last block are not filled, and blockRun does not read them.
    table_.resize(std::size_t(levels) * std::size_t(blocks_));
    for (qint64 b = 0; b < blocks_; ++b)
        table_[b] = scan(b * BlockSize, std::min(Size(), (b + 1) * BlockSize));
    for (int k = 1; k < levels; ++k) {
        const qint64 half = qint64{1} << (k - 1);
        qint64* level = table_.data() + k * blocks_;
        const qint64* below = level - blocks_;
        for (qint64 b = 0; b + 2 * half <= blocks_; ++b)
            level[b] = std::min(below[b], below[b + half]);
    }
}

qint64 RangeMinimum::Minimum(qint64 begin, qint64 end) const
{
    // Needs begin < end, which LocateIndex::FirstRecord ensures.
    const qint64 firstBlock = begin / BlockSize;
    const qint64 lastBlock = (end - 1) / BlockSize;
    if (firstBlock == lastBlock)
        return scan(begin, end);
    qint64 minimum =
        std::min(scan(begin, (firstBlock + 1) * BlockSize), scan(lastBlock * BlockSize, end));
    // Adjacent end blocks leave no whole block between them, and blockRun cannot take an empty
    // run.
    if (firstBlock + 1 < lastBlock)
        minimum = std::min(minimum, blockRun(firstBlock + 1, lastBlock - 1));
    return minimum;
}

std::size_t RangeMinimum::MemoryBytes() const
{
    return (values_.capacity() + table_.capacity()) * sizeof(qint64);
}

qint64 RangeMinimum::scan(qint64 begin, qint64 end) const
{
    return *std::min_element(values_.begin() + begin, values_.begin() + end);
}

// The minimum of the whole blocks first..last, both included.
qint64 RangeMinimum::blockRun(qint64 first, qint64 last) const
{
    // Two runs of 2^k blocks cover the range, and their overlap cannot change a minimum: blocks
    // 2..6 use 2..5 and 3..6.
    const int k = levelOf(quint64(last - first + 1));
    const qint64* level = table_.data() + k * blocks_;
    return std::min(level[first], level[last - (qint64{1} << k) + 1]);
}
