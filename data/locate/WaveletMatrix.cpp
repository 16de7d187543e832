#include "data/locate/WaveletMatrix.h"

#include "data/records/WorkerThreads.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <utility>

namespace {
// The values are cut into slices of one length, a multiple of 64, one thread placing a slice
// at a time: no two threads write to the same word of a level's bits, and the slice of a
// position is a division.
struct Slicing {
    std::size_t Length = 64;
    std::size_t Count = 1;

    Slicing(std::size_t size, int threads)
    {
        // Few values are not worth a thread; nor is a slice shorter than a few pages.
        constexpr std::size_t least = 1 << 16;
        const std::size_t wanted =
            std::clamp<std::size_t>(size / least, 1, std::size_t(std::max(threads, 1)));
        Length = std::max<std::size_t>(((size + wanted - 1) / wanted + 63) & ~std::size_t(63), 64);
        Count = std::max<std::size_t>((size + Length - 1) / Length, 1);
    }
    std::size_t Begin(std::size_t slice) const { return slice * Length; }
    std::size_t End(std::size_t slice, std::size_t size) const
    {
        return std::min(size, (slice + 1) * Length);
    }
};

// A position that moves forward through the values, knowing its slice.
struct Stream {
    std::size_t At;
    std::size_t Slice;
    std::size_t SliceEnd;

    Stream(std::size_t at, const Slicing& slicing)
        : At(at)
        , Slice(at / slicing.Length)
        , SliceEnd(slicing.Begin(Slice + 1))
    {
    }
    void Advance(const Slicing& slicing)
    {
        if (++At == SliceEnd)
            SliceEnd = slicing.Begin(++Slice + 1);
    }
};

// What one level's pass over a slice needs besides the values.
struct LevelPass {
    const Slicing& Slices;
    std::size_t Size;
    int Shift;
    const std::vector<std::size_t>& ZeroAt;
    const std::vector<std::size_t>& OneAt;
    RankedBits::Words& Words;
    // Landed[from * slices + to]: the zeros of the next level that slice `from` placed in `to`.
    std::vector<std::size_t>& Landed;
};

// Writes the level's bits of the slice's values a word at a time and, unless `next` is null (the
// last level), places each value for the next level and counts the next level's zeros by the
// slice they land in.
template <typename In, typename Out>
void placeSlice(const LevelPass& pass, std::size_t slice, const In* values, Out* next)
{
    const Slicing& slicing = pass.Slices;
    const std::size_t end = slicing.End(slice, pass.Size);
    // Where the zeros and the ones go next, each with the slice it lands in; both only move
    // forward, so a slice is found without dividing.
    Stream zeroes(pass.ZeroAt[slice], slicing);
    Stream ones(pass.OneAt[slice], slicing);
    std::size_t* landedZeros = pass.Landed.data() + slice * slicing.Count;
    for (std::size_t first = slicing.Begin(slice); first < end; first += 64) {
        quint64 word = 0;
        for (std::size_t i = first; i < std::min(first + 64, end); ++i) {
            const In value = values[i];
            const quint64 bit = (value >> pass.Shift) & 1;
            word |= bit << (i - first);
            if (!next)
                continue;
            Stream& to = bit ? ones : zeroes;
            next[to.At] = Out(value);
            landedZeros[to.Slice] += ((value >> (pass.Shift - 1)) & 1) ^ 1;
            to.Advance(slicing);
        }
        pass.Words[first / 64] = word;
    }
    if (slice + 1 == slicing.Count)
        std::fill(pass.Words.begin() + std::ptrdiff_t((end + 63) / 64), pass.Words.end(), 0);
}
} // namespace

// One pass over the values per level: it writes the level's bits a word at a time, places each
// value for the next level (the zeros of each slice after those of the slices before it, the
// ones after all the zeros, so the order stays stable) and counts, for the next level, the
// zeros that land in each slice. The levels are bound by memory, so a pass less is time less.
WaveletMatrix::WaveletMatrix(Values values, int threads)
{
    Place(std::move(values), threads, [] { return false; });
}

std::optional<WaveletMatrix> WaveletMatrix::Build(Values values, int threads,
                                                  const std::function<bool()>& stopped)
{
    WaveletMatrix matrix;
    if (!matrix.Place(std::move(values), threads, stopped))
        return std::nullopt;
    return matrix;
}

std::optional<WaveletMatrix> WaveletMatrix::FromLevels(qint64 size, std::vector<StoredLevel> levels,
                                                       int threads)
{
    const std::size_t words = RankedBits::WordsFor(size);
    WaveletMatrix matrix;
    matrix.size_ = size;
    matrix.levels_.resize(levels.size());
    std::atomic<bool> consistent = true;
    WorkerThreads::ForEach(levels.size(), threads, [&](std::size_t l) {
        StoredLevel& level = levels[l];
        if (level.Words.size() != words ||
            (level.Words.back() >> (size % RankedBits::WordBits)) != 0) {
            consistent = false;
            return;
        }
        // Counting the ones is the one pass over the bits that the counts need anyway.
        RankedBits bits(std::move(level.Words), size);
        if (bits.ZerosBefore(size) != level.Zeros)
            consistent = false;
        else
            matrix.levels_[l] = {std::move(bits), level.Zeros};
    });
    if (!consistent)
        return std::nullopt;
    return matrix;
}

bool WaveletMatrix::Place(Values values, int threads, const std::function<bool()>& stopped)
{
    size_ = qint64(values.size());
    const std::size_t size = values.size();
    const quint32 largest = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    const int bits = std::bit_width(largest);
    const Slicing slicing(size, threads);
    const std::size_t slices = slicing.Count;
    levels_.resize(std::size_t(bits));
    if (bits == 0)
        return true;
    // zeros[s]: the values of slice s whose bit at the level to build is 0.
    std::vector<std::size_t> zeros(slices);
    WorkerThreads::ForEach(slices, threads, [&](std::size_t slice) {
        const std::size_t end = slicing.End(slice, size);
        for (std::size_t i = slicing.Begin(slice); i < end; ++i)
            zeros[slice] += ((values[i] >> (bits - 1)) & 1) ^ 1;
    });
    // Once only the low 16 bits are left to place, the values move on in 16 bits: half the
    // memory to read and write at each of those levels.
    using Narrow = std::vector<quint16, DefaultInitAllocator<quint16>>;
    bool wide = true;
    Values wideNext;
    Narrow narrow;
    Narrow narrowNext;
    std::vector<std::size_t> landed(slices * slices);
    for (int level = 0; level < bits; ++level) {
        if (stopped())
            return false;
        const int shift = bits - 1 - level;
        const bool last = level + 1 == bits;
        std::vector<std::size_t> zeroAt(slices);
        std::vector<std::size_t> oneAt(slices);
        std::size_t levelZeros = 0;
        for (const std::size_t count : zeros)
            levelZeros += count;
        for (std::size_t slice = 0, zerosBefore = 0, onesBefore = 0; slice < slices; ++slice) {
            zeroAt[slice] = zerosBefore;
            oneAt[slice] = levelZeros + onesBefore;
            zerosBefore += zeros[slice];
            onesBefore += slicing.End(slice, size) - slicing.Begin(slice) - zeros[slice];
        }
        RankedBits::Words words(RankedBits::WordsFor(size_));
        std::fill(landed.begin(), landed.end(), 0);
        const bool nextWide = !last && shift - 1 >= 16;
        if (!last && nextWide && wideNext.size() != size)
            wideNext.resize(size);
        if (!last && !nextWide && narrowNext.size() != size)
            narrowNext.resize(size);
        const LevelPass pass{slicing, size, shift, zeroAt, oneAt, words, landed};
        WorkerThreads::ForEach(slices, threads, [&](std::size_t slice) {
            if (wide && nextWide)
                placeSlice(pass, slice, values.data(), wideNext.data());
            else if (wide)
                placeSlice(pass, slice, values.data(), last ? nullptr : narrowNext.data());
            else
                placeSlice(pass, slice, narrow.data(), last ? nullptr : narrowNext.data());
        });
        levels_[std::size_t(level)] = {RankedBits(std::move(words), size_), qint64(levelZeros)};
        if (last)
            return true;
        for (std::size_t to = 0; to < slices; ++to) {
            zeros[to] = 0;
            for (std::size_t from = 0; from < slices; ++from)
                zeros[to] += landed[from * slices + to];
        }
        if (nextWide) {
            std::swap(values, wideNext);
        } else {
            std::swap(narrow, narrowNext);
            if (std::exchange(wide, false)) {
                Values().swap(values);
                Values().swap(wideNext);
            }
        }
    }
    return true;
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
