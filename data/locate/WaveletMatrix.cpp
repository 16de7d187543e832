#include "data/locate/WaveletMatrix.h"

#include "data/locate/WorkerThreads.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace {
// A slice of the values that one thread places at one level. Slices begin at multiples of 64,
// so no two threads write to the same word of the level's bits.
struct Slice {
    std::size_t Begin = 0;
    std::size_t End = 0;
    std::size_t Zeros = 0;
};

std::vector<Slice> slicesOf(std::size_t size, int threads)
{
    // Few values are not worth a thread; nor is a slice shorter than a few pages.
    constexpr std::size_t least = 1 << 16;
    const std::size_t count =
        std::clamp<std::size_t>(size / least, 1, std::size_t(std::max(threads, 1)));
    std::vector<Slice> slices(count);
    for (std::size_t s = 0; s < count; ++s) {
        slices[s].Begin = (s * size / count) & ~std::size_t(63);
        if (s > 0)
            slices[s - 1].End = slices[s].Begin;
    }
    slices.back().End = size;
    return slices;
}
} // namespace

WaveletMatrix::WaveletMatrix(Values values, int threads)
    : size_(qint64(values.size()))
{
    const quint32 largest = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    const int bits = std::bit_width(largest);
    std::vector<Slice> slices = slicesOf(values.size(), threads);
    Values next(values.size());
    levels_.resize(std::size_t(bits));
    for (int level = 0; level < bits; ++level) {
        const int shift = bits - 1 - level;
        RankedBits::Words words(RankedBits::WordsFor(size_));
        WorkerThreads::ForEach(slices.size(), threads, [&](std::size_t s) {
            Slice& slice = slices[s];
            const std::size_t lastWord = s + 1 == slices.size() ? words.size() : slice.End / 64;
            std::fill(words.begin() + std::ptrdiff_t(slice.Begin / 64),
                      words.begin() + std::ptrdiff_t(lastWord), 0);
            slice.Zeros = 0;
            for (std::size_t i = slice.Begin; i < slice.End; ++i) {
                const quint64 bit = (values[i] >> shift) & 1;
                words[i / 64] |= bit << (i % 64);
                slice.Zeros += 1 - bit;
            }
        });
        qint64 zeros = 0;
        for (const Slice& slice : slices)
            zeros += qint64(slice.Zeros);
        levels_[std::size_t(level)] = {RankedBits(std::move(words), size_), zeros};
        if (level + 1 == bits)
            break;
        // Each slice's zeros go after the zeros of the slices before it, its ones likewise
        // after the ones before it and all the zeros, which keeps the order stable.
        std::vector<std::size_t> zeroAt(slices.size());
        std::vector<std::size_t> oneAt(slices.size());
        std::size_t zerosBefore = 0;
        std::size_t onesBefore = 0;
        for (std::size_t s = 0; s < slices.size(); ++s) {
            zeroAt[s] = zerosBefore;
            oneAt[s] = std::size_t(zeros) + onesBefore;
            zerosBefore += slices[s].Zeros;
            onesBefore += slices[s].End - slices[s].Begin - slices[s].Zeros;
        }
        WorkerThreads::ForEach(slices.size(), threads, [&](std::size_t s) {
            std::size_t zero = zeroAt[s];
            std::size_t one = oneAt[s];
            for (std::size_t i = slices[s].Begin; i < slices[s].End; ++i) {
                if ((values[i] >> shift) & 1)
                    next[one++] = values[i];
                else
                    next[zero++] = values[i];
            }
        });
        std::swap(values, next);
    }
}

// At each level a value below `value` either branches off where `value`'s bit is 1 and its
// own is 0, and is counted there, or follows `value`'s bits down.
qint64 WaveletMatrix::CountBelow(qint64 begin, qint64 end, quint64 value) const
{
    const int bits = int(levels_.size());
    if (value >> bits != 0)
        return end - begin;
    qint64 below = 0;
    for (int level = 0; level < bits && begin < end; ++level) {
        const Level& at = levels_[std::size_t(level)];
        const qint64 zerosBegin = at.Bits.ZerosBefore(begin);
        const qint64 zerosEnd = at.Bits.ZerosBefore(end);
        if ((value >> (bits - 1 - level)) & 1) {
            below += zerosEnd - zerosBegin;
            begin = at.Zeros + begin - zerosBegin;
            end = at.Zeros + end - zerosEnd;
        } else {
            begin = zerosBegin;
            end = zerosEnd;
        }
    }
    return below;
}

quint32 WaveletMatrix::KthSmallest(qint64 begin, qint64 end, qint64 k) const
{
    const int bits = int(levels_.size());
    quint32 value = 0;
    for (int level = 0; level < bits; ++level) {
        const Level& at = levels_[std::size_t(level)];
        const qint64 zerosBegin = at.Bits.ZerosBefore(begin);
        const qint64 zerosEnd = at.Bits.ZerosBefore(end);
        const qint64 zeros = zerosEnd - zerosBegin;
        value <<= 1;
        if (k < zeros) {
            begin = zerosBegin;
            end = zerosEnd;
        } else {
            k -= zeros;
            value |= 1;
            begin = at.Zeros + begin - zerosBegin;
            end = at.Zeros + end - zerosEnd;
        }
    }
    return value;
}

std::optional<quint32> WaveletMatrix::NextAbove(qint64 begin, qint64 end, quint64 value) const
{
    const qint64 upTo = CountBelow(begin, end, value + 1);
    if (upTo >= end - begin)
        return std::nullopt;
    return KthSmallest(begin, end, upTo);
}

std::optional<quint32> WaveletMatrix::PreviousBelow(qint64 begin, qint64 end, quint64 value) const
{
    const qint64 below = CountBelow(begin, end, value);
    if (below == 0)
        return std::nullopt;
    return KthSmallest(begin, end, below - 1);
}

std::size_t WaveletMatrix::MemoryBytes() const
{
    std::size_t bytes = levels_.capacity() * sizeof(Level);
    for (const Level& level : levels_)
        bytes += level.Bits.MemoryBytes();
    return bytes;
}
