#include "data/locate/RankedBits.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace {
constexpr qint64 wordsPerBlock = 8;
constexpr qint64 blockBits = wordsPerBlock * RankedBits::WordBits;

// Sets counts[b] to the ones before block b of `words`, for every block.
[[gnu::always_inline]] inline void countOnes(const quint64* words, std::size_t wordCount,
                                             quint32* counts, std::size_t blocks)
{
    quint32 ones = 0;
    for (std::size_t block = 0; block < blocks; ++block) {
        counts[block] = ones;
        const std::size_t first = block * wordsPerBlock;
        const std::size_t last = std::min<std::size_t>(wordCount, first + wordsPerBlock);
        for (std::size_t word = first; word < last; ++word)
            ones += quint32(std::popcount(words[word]));
    }
}

#if defined(__x86_64__)
__attribute__((target("popcnt"))) void countOnesByInstruction(const quint64* words,
                                                              std::size_t wordCount,
                                                              quint32* counts, std::size_t blocks)
{
    countOnes(words, wordCount, counts, blocks);
}
#endif

// With the popcnt instruction where the processor has it: x86-64's baseline lacks it, and
// without it counting a kept index's levels costs milliseconds more. Chosen at the first count
// rather than by the loader (an ifunc), whose choice runs before a sanitizer's runtime is ready.
void countOnesFastest(const quint64* words, std::size_t wordCount, quint32* counts,
                      std::size_t blocks)
{
#if defined(__x86_64__)
    static const bool byInstruction = __builtin_cpu_supports("popcnt");
    if (byInstruction)
        return countOnesByInstruction(words, wordCount, counts, blocks);
#endif
    countOnes(words, wordCount, counts, blocks);
}
} // namespace

// Counts fit in 32 bits: the sequences hold one bit per index entry, and an index holds at
// most 2^32 - 1 of them.
RankedBits::RankedBits(Words words, qint64 size)
    : words_(std::move(words))
    , size_(size)
{
    const std::size_t blocks = std::size_t(size / blockBits + 1);
    counts_.resize(blocks);
    countOnesFastest(words_.data(), words_.size(), counts_.data(), blocks);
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
