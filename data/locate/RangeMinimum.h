#pragma once

#include "data/locate/DefaultInitAllocator.h"

#include <QtGlobal>

#include <cstddef>
#include <vector>

// The smallest of any run of a fixed sequence of values, in constant time. The values are cut
// into blocks of BlockSize; a sparse table holds the minima of every power-of-two run of blocks,
// and a query scans at most its two partial end blocks. That keeps it near 8 bytes per value
// plus a few for the table, where a sparse table over the values themselves would take
// 8 · log2(n) per value. Blocks this long keep the table at a sixth of a record number's bytes
// at ten million values, all of it fresh memory when an index is read back, while the scans of
// a query stay within a few cache lines. Instantiated for qint64 and quint32 (record numbers).
template <typename Value> class RangeMinimum {
public:
    static constexpr qint64 BlockSize = 128;
    using Values = std::vector<Value, DefaultInitAllocator<Value>>;

    RangeMinimum() = default;
    explicit RangeMinimum(Values values);
    // Over `values` whose blocks' minima are known already, as a reader that met every value
    // finds them on its way: one for each BlockSize values, the last one of those the last
    // block holds.
    RangeMinimum(Values values, const std::vector<Value>& blockMinima);

    qint64 Size() const { return qint64(values_.size()); }
    Value At(qint64 i) const { return values_[std::size_t(i)]; }
    const Values& All() const { return values_; }
    // The smallest value in [begin, end); the caller keeps 0 <= begin < end <= Size().
    Value Minimum(qint64 begin, qint64 end) const;

    std::size_t MemoryBytes() const;

private:
    void fillTable(const std::vector<Value>& blockMinima);
    Value scan(qint64 begin, qint64 end) const;
    Value blockRun(qint64 first, qint64 last) const;

    Values values_;
    qint64 blocks_ = 0;
    // Level k, at k · blocks_, holds the minimum of blocks [b, b + 2^k) for every b that fits.
    std::vector<Value> table_;
};
