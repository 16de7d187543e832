#pragma once

#include "data/locate/DefaultInitAllocator.h"

#include <QByteArray>
#include <QByteArrayView>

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
    static void AppendThroughQString(QByteArrayView utf8, qsizetype maxBytes, Bytes& out);

    // Code points below U+0800 (Latin, Greek, Cyrillic...) by number; the rest by hash.
    std::vector<QByteArray> small_;
    std::unordered_map<char32_t, QByteArray> large_;
};
