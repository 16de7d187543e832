#pragma once

#include "data/locate/DefaultInitAllocator.h"

#include <QtGlobal>

#include <cstddef>
#include <vector>

// A fixed sequence of bits that counts the ones before any position in constant time: the
// count before every 512 bits is kept (32 bits, 6.25 % over the bits themselves), and a count
// adds the ones of at most eight words, one cache line, to it. Immutable once made.
class RankedBits {
public:
    using Words = std::vector<quint64, DefaultInitAllocator<quint64>>;
    static constexpr qint64 WordBits = 64;

    // Words a sequence of `size` bits needs: bit i is bit i % 64 of word i / 64.
    static std::size_t WordsFor(qint64 size) { return std::size_t(size / WordBits + 1); }

    RankedBits() = default;
    // `words` holds at least WordsFor(size) words; the bits past `size` must be zero.
    RankedBits(Words words, qint64 size);

    qint64 Size() const { return size_; }
    bool At(qint64 i) const { return (words_[std::size_t(i / WordBits)] >> (i % WordBits)) & 1; }
    // The ones among the bits [0, end), for 0 <= end <= Size().
    qint64 OnesBefore(qint64 end) const;
    qint64 ZerosBefore(qint64 end) const { return end - OnesBefore(end); }
    // The bits themselves, WordsFor(Size()) words or more, as a kept index stores them.
    const Words& AllWords() const { return words_; }

    std::size_t MemoryBytes() const;

private:
    Words words_;
    std::vector<quint32> counts_;
    qint64 size_ = 0;
};
