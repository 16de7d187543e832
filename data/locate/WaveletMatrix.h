#pragma once

#include "data/locate/DefaultInitAllocator.h"
#include "data/locate/RankedBits.h"

#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

// A fixed sequence of 32-bit values that answers, for any run [begin, end) of it, how many of
// its values lie below a given one and which is its k-th smallest, each in one step per bit of
// the largest value. From those two, the next value above or below a given one in a run.
//
// One bit sequence per bit of the values, most significant first: level l holds the l-th bit
// of every value, in the order the levels above left them, which is stably sorted by the bits
// above; the values whose bit is 0 go first to the next level. A run of the sequence is a run
// of each level, found by counting bits, so a query never looks at the values themselves. It
// holds about 1.07 bits per bit of the largest value per value: 3.2 bytes a value for values
// up to ten million. Immutable once built; safe to query from any thread.
class WaveletMatrix {
public:
    using Values = std::vector<quint32, DefaultInitAllocator<quint32>>;

    WaveletMatrix() = default;
    // Over `values`, building the levels on up to `threads` threads.
    WaveletMatrix(Values values, int threads);
    // As the constructor, but polls `stopped` before each level and gives none once it says true.
    static std::optional<WaveletMatrix> Build(Values values, int threads,
                                              const std::function<bool()>& stopped);

    // The levels as a kept index stores them: each one's bits and its count of zeros.
    struct StoredLevel {
        RankedBits::Words Words;
        qint64 Zeros = 0;
    };
    // The matrix over `size` values of `levels`, once they prove consistent: each level's bits
    // fill WordsFor(size) words with nothing past `size`, and it holds as many zeros as it says,
    // so that every query stays within the levels. None otherwise. Checks the levels on up to
    // `threads` threads.
    static std::optional<WaveletMatrix> FromLevels(qint64 size, std::vector<StoredLevel> levels,
                                                   int threads);

    qint64 Size() const { return size_; }
    int LevelCount() const { return int(levels_.size()); }
    const RankedBits& LevelBits(int level) const { return levels_[std::size_t(level)].Bits; }
    qint64 LevelZeros(int level) const { return levels_[std::size_t(level)].Zeros; }
    // The values of [begin, end) below `value`; the caller keeps 0 <= begin <= end <= Size().
    qint64 CountBelow(qint64 begin, qint64 end, quint64 value) const;
    // The (k + 1)-th smallest value of [begin, end); the caller keeps 0 <= k < end - begin.
    quint32 KthSmallest(qint64 begin, qint64 end, qint64 k) const;
    // The smallest value of [begin, end) above `value`; none when there is none.
    std::optional<quint32> NextAbove(qint64 begin, qint64 end, quint64 value) const;
    // The largest value of [begin, end) below `value`; none when there is none.
    std::optional<quint32> PreviousBelow(qint64 begin, qint64 end, quint64 value) const;

    std::size_t MemoryBytes() const;

private:
    // Builds the levels; false when `stopped` said so first.
    bool Place(Values values, int threads, const std::function<bool()>& stopped);

    struct Level {
        RankedBits Bits;
        // The values whose bit is 0 at this level: they come first at the next one.
        qint64 Zeros = 0;
    };

    qint64 size_ = 0;
    std::vector<Level> levels_;
};
