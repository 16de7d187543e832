#include "data/locate/RankedBits.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace {
constexpr qint64 wordsPerBlock = 8;
constexpr qint64 blockBits = wordsPerBlock * RankedBits::WordBits;
} // namespace

// Counts fit in 32 bits: the sequences hold one bit per index entry, and an index holds at
// most 2^32 - 1 of them.
RankedBits::RankedBits(Words words, qint64 size)
    : words_(std::move(words))
    , size_(size)
{
    const std::size_t blocks = std::size_t(size / blockBits + 1);
    counts_.resize(blocks);
    quint32 ones = 0;
    for (std::size_t block = 0; block < blocks; ++block) {
        counts_[block] = ones;
        const std::size_t first = block * wordsPerBlock;
        const std::size_t last =
            std::min<std::size_t>(words_.size(), first + std::size_t(wordsPerBlock));
        for (std::size_t word = first; word < last; ++word)
            ones += quint32(std::popcount(words_[word]));
    }
}

qint64 RankedBits::OnesBefore(qint64 end) const
{
    const qint64 block = end / blockBits;
    const qint64 lastWord = end / WordBits;
    qint64 ones = counts_[std::size_t(block)];
    for (qint64 word = block * wordsPerBlock; word < lastWord; ++word)
        ones += std::popcount(words_[std::size_t(word)]);
    if (const qint64 bits = end % WordBits; bits != 0)
        ones += std::popcount(words_[std::size_t(lastWord)] & ((quint64{1} << bits) - 1));
    return ones;
}

std::size_t RankedBits::MemoryBytes() const
{
    return words_.capacity() * sizeof(quint64) + counts_.capacity() * sizeof(quint32);
}
