/*
 * Both constructors lead to fillTable, which builds each level of block minima from the one below.
 * Minimum then scans the partial ends of a query and leaves the whole blocks between them to
 * blockRun. Nothing changes after construction, so queries only read.
 */
#include "data/locate/RangeMinimum.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace {
// The floor of log2: 5 gives 2. Zero would give -1, so callers pass at least 1.
int levelOf(quint64 runLength)
{
    return std::bit_width(runLength) - 1;
}
} // namespace

// Size() reads values_, so values_ must stay declared before blocks_.
template <typename Value>
RangeMinimum<Value>::RangeMinimum(Values values)
    : values_(std::move(values))
    , blocks_((Size() + BlockSize - 1) / BlockSize)
{
    std::vector<Value> blockMinima;
    for (qint64 b = 0; b < blocks_; ++b)
        blockMinima.push_back(scan(b * BlockSize, std::min(Size(), (b + 1) * BlockSize)));
    fillTable(blockMinima);
}

template <typename Value>
RangeMinimum<Value>::RangeMinimum(Values values, const std::vector<Value>& blockMinima)
    : values_(std::move(values))
    , blocks_((Size() + BlockSize - 1) / BlockSize)
{
    fillTable(blockMinima);
}

template <typename Value> void RangeMinimum<Value>::fillTable(const std::vector<Value>& blockMinima)
{
    if (blocks_ == 0)
        return;
    const int levels = levelOf(quint64(blocks_)) + 1;
    table_.resize(std::size_t(levels) * std::size_t(blocks_));
    // Level 0 is the given minima, which must number exactly blocks_.
    std::copy(blockMinima.begin(), blockMinima.end(), table_.begin());
    for (int k = 1; k < levels; ++k) {
        const qint64 half = qint64{1} << (k - 1);
        Value* level = table_.data() + k * blocks_;
        const Value* below = level - blocks_;
        // Slots whose run would pass the last block stay zero; blockRun does not reach them.
        for (qint64 b = 0; b + 2 * half <= blocks_; ++b)
            level[b] = std::min(below[b], below[b + half]);
    }
}

template <typename Value> Value RangeMinimum<Value>::Minimum(qint64 begin, qint64 end) const
{
    const qint64 firstBlock = begin / BlockSize;
    // `end` is exclusive: 0..128 lies wholly in block 0.
    const qint64 lastBlock = (end - 1) / BlockSize;
    if (firstBlock == lastBlock)
        return scan(begin, end);
    Value minimum =
        std::min(scan(begin, (firstBlock + 1) * BlockSize), scan(lastBlock * BlockSize, end));
    if (firstBlock + 1 < lastBlock)
        minimum = std::min(minimum, blockRun(firstBlock + 1, lastBlock - 1));
    return minimum;
}

template <typename Value> std::size_t RangeMinimum<Value>::MemoryBytes() const
{
    return (values_.capacity() + table_.capacity()) * sizeof(Value);
}

template <typename Value> Value RangeMinimum<Value>::scan(qint64 begin, qint64 end) const
{
    return *std::min_element(values_.begin() + begin, values_.begin() + end);
}

// The minimum of the whole blocks first..last, both included.
template <typename Value> Value RangeMinimum<Value>::blockRun(qint64 first, qint64 last) const
{
    const int k = levelOf(quint64(last - first + 1));
    const Value* level = table_.data() + k * blocks_;
    // Two overlapping runs cover the range: for blocks 3..7, k is 2 and the runs are 3..6 and
    // 4..7.
    return std::min(level[first], level[last - (qint64{1} << k) + 1]);
}

// The members are defined here, so another value type needs its own line.
template class RangeMinimum<qint64>;
template class RangeMinimum<quint32>;
