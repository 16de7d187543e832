#include "data/locate/Utf8Folder.h"

#include "data/engine/Utf8Text.h"
#include "data/locate/CaseFold.h"

#include <QString>

#include <algorithm>

namespace {
constexpr char32_t smallCodePoints = 0x800;
// A code point takes at most four bytes of UTF-8, and a decoder looks at no more than one
// sequence ahead to tell where the next code point starts.
constexpr qsizetype maxBytesPerCodePoint = 4;

char foldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool isAscii(char c)
{
    return static_cast<unsigned char>(c) < 0x80;
}

// QChar::fromUcs4, not QString::fromUcs4: the latter reads a leading U+FEFF as a byte order
// mark and drops it, and this code point is a character like any other.
QByteArray foldOne(char32_t codePoint)
{
    return CaseFold::FoldToUtf8(QChar::fromUcs4(codePoint));
}
} // namespace

Utf8Folder::Decoded Utf8Folder::Decode(QByteArrayView bytes)
{
    const auto lead = static_cast<unsigned char>(bytes[0]);
    const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || bytes.size() < length)
        return {0, 0};
    char32_t codePoint = lead & (0x7F >> length);
    for (qsizetype i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80)
            return {0, 0};
        codePoint = codePoint << 6 | (next & 0x3F);
    }
    constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < smallest[length] || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return {0, 0};
    return {codePoint, length};
}

QByteArrayView Utf8Folder::Fold(char32_t codePoint)
{
    if (codePoint < smallCodePoints) {
        // Made on first use, so that a folder costs nothing until text leaves ASCII.
        if (small_.empty())
            small_.resize(smallCodePoints);
        QByteArray& folded = small_[codePoint];
        // A fold is never empty, so an empty entry is one not folded yet.
        if (folded.isEmpty())
            folded = foldOne(codePoint);
        return folded;
    }
    auto found = large_.find(codePoint);
    if (found == large_.end())
        found = large_.emplace(codePoint, foldOne(codePoint)).first;
    return found->second;
}

void Utf8Folder::AppendFoldedPrefix(QByteArrayView utf8, qsizetype maxBytes, std::string& out)
{
    const std::size_t start = out.size();
    const std::size_t end = start + std::size_t(maxBytes);
    for (qsizetype i = 0; i < utf8.size() && out.size() < end;) {
        const char byte = utf8[i];
        if (isAscii(byte)) {
            out.push_back(foldAscii(byte));
            ++i;
            continue;
        }
        const auto [codePoint, length] = Decode(utf8.sliced(i));
        if (length == 0) {
            // QString reads malformed bytes as U+FFFD; the value then folds as it reads there.
            out.resize(start);
            return AppendThroughQString(utf8, maxBytes, out);
        }
        const QByteArrayView folded = Fold(codePoint);
        out.append(folded.data(), std::size_t(folded.size()));
        i += length;
    }
    out.resize(std::min(out.size(), end));
}

// Every code point folds to at least one byte, so `maxBytes` code points are enough, and they
// come from at most `maxBytesPerCodePoint` bytes each.
void Utf8Folder::AppendThroughQString(QByteArrayView utf8, qsizetype maxBytes, std::string& out)
{
    const QString text =
        Utf8Text::Decode(utf8.first(std::min(utf8.size(), (maxBytes + 1) * maxBytesPerCodePoint)));
    qsizetype units = 0;
    for (qsizetype codePoints = 0; units < text.size() && codePoints < maxBytes; ++codePoints)
        units += text[units].isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
    QByteArray folded;
    CaseFold::AppendFoldedUtf8(QStringView(text).first(units), folded);
    out.append(folded.constData(), std::size_t(std::min(folded.size(), maxBytes)));
}
