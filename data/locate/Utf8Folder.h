#pragma once

#include "data/locate/DefaultInitAllocator.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

// Case folding straight from UTF-8, code point by code point, the way a scan of many values
// needs it: ASCII by rule, any other code point through CaseFold once and then from memory.
// Full case folding maps each code point on its own, so folding a value's first code points
// gives the first bytes of the whole value's fold. Not thread-safe: one per thread.
class Utf8Folder {
public:
    // Folded bytes, appended: the room made for a value is not zeroed before it is written.
    using Bytes = std::vector<char, DefaultInitAllocator<char>>;
    struct Decoded {
        char32_t CodePoint;
        // 0 when the bytes do not begin with a well-formed sequence.
        qsizetype Length;
    };

    // The code point that the multi-byte UTF-8 sequence at the start of `bytes` encodes,
    // refusing overlong forms, surrogates and values above U+10FFFF as QString does.
    static Decoded Decode(QByteArrayView bytes);
    // The folded UTF-8 of one code point; valid as long as the folder.
    QByteArrayView Fold(char32_t codePoint);
    // Appends the first `maxBytes` bytes of CaseFold::FoldToUtf8(Utf8Text::Decode(utf8)) to
    // `out` (all of it when shorter), reading only as much of `utf8` as those bytes need.
    void AppendFoldedPrefix(QByteArrayView utf8, qsizetype maxBytes, Bytes& out);

private:
    // A code point's fold as UTF-8: at most three times the code point's four bytes.
    struct Folded {
        char Bytes[12];
        // 0 while the code point has not been folded yet: a fold is never empty.
        quint8 Length = 0;
    };
    // The folds of 256 code points that follow one another, made as each is first met.
    using Block = std::array<Folded, 256>;

    // The fold of `codePoint` when it has been met already and Folded holds it, else null.
    const Folded* Met(char32_t codePoint) const
    {
        const std::size_t block = codePoint >> 8;
        if (block >= blocks_.size() || !blocks_[block])
            return nullptr;
        const Folded& folded = (*blocks_[block])[codePoint & 0xff];
        return folded.Length != 0 ? &folded : nullptr;
    }
    // The fold of a code point that Folded cannot hold, kept apart.
    QByteArrayView LongFold(char32_t codePoint);
    static void AppendThroughQString(QByteArrayView utf8, qsizetype maxBytes, Bytes& out);

    // By code point, a block at a time, each made on first use: a scan of names meets a few
    // blocks of code points (a script's letters) over and over, and looks each up by number.
    std::vector<std::unique_ptr<Block>> blocks_;
    // Folds longer than Folded holds, and of numbers above U+10FFFF, should there be any.
    std::unordered_map<char32_t, QByteArray> long_;
};
