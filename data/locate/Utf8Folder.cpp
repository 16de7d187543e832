#include "data/locate/Utf8Folder.h"

#include "data/engine/Utf8Text.h"
#include "data/locate/CaseFold.h"

#include <QString>

#include <algorithm>
#include <bit>
#include <cstring>

namespace {
constexpr char32_t maxCodePoint = 0x10FFFF;
// A code point takes at most four bytes of UTF-8, and a decoder looks at no more than one
// sequence ahead to tell where the next code point starts.
constexpr qsizetype maxBytesPerCodePoint = 4;
// A code point's full case fold is at most three times as long in UTF-8 as the code point (U+0390,
// two bytes, folds to three code points of two bytes each).
constexpr qsizetype maxFoldGrowth = 3;

char foldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool isAscii(char c)
{
    return static_cast<unsigned char>(c) < 0x80;
}

constexpr quint64 everyByte(quint64 byte)
{
    return byte * 0x0101'0101'0101'0101u;
}

quint64 wordAt(const char* bytes)
{
    quint64 word;
    std::memcpy(&word, bytes, sizeof(word));
    return word;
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
    if (codePoint > maxCodePoint)
        return LongFold(codePoint);
    if (blocks_.empty())
        blocks_.resize(std::size_t(maxCodePoint >> 8) + 1);
    std::unique_ptr<Block>& block = blocks_[std::size_t(codePoint >> 8)];
    if (!block)
        block = std::make_unique<Block>();
    Folded& folded = (*block)[codePoint & 0xff];
    if (folded.Length == 0) {
        const QByteArray bytes = foldOne(codePoint);
        if (bytes.size() > qsizetype(sizeof folded.Bytes))
            return LongFold(codePoint);
        std::memcpy(folded.Bytes, bytes.constData(), std::size_t(bytes.size()));
        folded.Length = quint8(bytes.size());
    }
    return {folded.Bytes, folded.Length};
}

QByteArrayView Utf8Folder::LongFold(char32_t codePoint)
{
    auto found = long_.find(codePoint);
    if (found == long_.end())
        found = long_.emplace(codePoint, foldOne(codePoint)).first;
    return found->second;
}

namespace {
// Room made past a value's fold, so that ASCII is written a word at a time and a code point's
// fold a whole Folded at a time, whatever of it the fold needs.
constexpr std::size_t copySlack = 16;

bool isContinuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The two- and three-byte sequences that the letters of most scripts take, decoded here; any
// other sequence, and any malformed one, by Decode.
Utf8Folder::Decoded decodeAt(const char* from, const char* end)
{
    const auto lead = static_cast<unsigned char>(from[0]);
    if (lead >= 0xC2 && lead < 0xE0 && end - from >= 2 && isContinuation(from[1]))
        return {char32_t(lead & 0x1F) << 6 | char32_t(from[1] & 0x3F), 2};
    if (lead >= 0xE0 && lead < 0xF0 && end - from >= 3 && isContinuation(from[1]) &&
        isContinuation(from[2])) {
        const char32_t codePoint =
            char32_t(lead & 0x0F) << 12 | char32_t(from[1] & 0x3F) << 6 | char32_t(from[2] & 0x3F);
        if (codePoint < 0x800 || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return {0, 0};
        return {codePoint, 3};
    }
    return Utf8Folder::Decode(QByteArrayView(from, end - from));
}

// Writes the eight bytes at `from` to `to`, their ASCII capitals folded and every other byte
// as it is, and says how many of them, from the first, are ASCII. The sums are taken without
// each byte's top bit, so that no byte carries into the next.
qsizetype foldAsciiWord(const char* from, char* to)
{
    const quint64 word = wordAt(from);
    const quint64 low = word & everyByte(0x7F);
    const quint64 fromA = low + everyByte(0x80 - 'A');
    const quint64 pastZ = low + everyByte(0x80 - 'Z' - 1);
    const quint64 high = word & everyByte(0x80);
    const quint64 folded = word | ((fromA & ~pastZ & ~high & everyByte(0x80)) >> 2);
    std::memcpy(to, &folded, sizeof(folded));
    if (high == 0)
        return 8;
    return (std::endian::native == std::endian::little ? std::countr_zero(high)
                                                       : std::countl_zero(high)) /
           8;
}

// Folds the first `count` bytes at `from` into `to` up to the first that is not ASCII, and says
// how many it folded.
qsizetype foldAsciiPrefix(const char* from, qsizetype count, char* to)
{
    if (count < qsizetype(sizeof(quint64))) {
        for (qsizetype i = 0; i < count; ++i) {
            if (!isAscii(from[i]))
                return i;
            to[i] = foldAscii(from[i]);
        }
        return count;
    }
    // The last word ends at `count`, folding again some bytes the one before it folded.
    for (qsizetype i = 0;; i += qsizetype(sizeof(quint64))) {
        const qsizetype at = std::min(i, count - qsizetype(sizeof(quint64)));
        const qsizetype ascii = foldAsciiWord(from + at, to + at);
        if (ascii < qsizetype(sizeof(quint64)) || at + ascii == count)
            return at + ascii;
    }
}

// Folds the last `count` bytes before `end`, fewer than eight, into `to` when they are all ASCII,
// through the word that ends at `end`: the value holds eight bytes at least.
bool foldAsciiTail(const char* end, qsizetype count, char* to)
{
    const auto lastBytes = [count](quint64 word) {
        const int dropped = int(8 * (8 - count));
        return std::endian::native == std::endian::little ? word >> dropped : word << dropped;
    };
    if (lastBytes(wordAt(end - 8) & everyByte(0x80)) != 0)
        return false;
    char folded[8];
    foldAsciiWord(end - 8, folded);
    const quint64 tail = lastBytes(wordAt(folded));
    std::memcpy(to, &tail, sizeof(tail));
    return true;
}
} // namespace

// Written in place into room made at once: a short ASCII value a word at a time; else ASCII a
// word or a byte at a time, between code points whose folds are short runs of their own, and
// any other code point from its fold kept in memory, only as much of a fold as fits below the
// cut.
void Utf8Folder::AppendFoldedPrefix(QByteArrayView utf8, qsizetype maxBytes, Bytes& out)
{
    const std::size_t start = out.size();
    const qsizetype room = std::min(maxBytes, utf8.size() * maxFoldGrowth);
    out.resize(start + std::size_t(room) + copySlack);
    char* const to = out.data() + start;
    // Most values are short and ASCII: folded whole in one pass, which the rest goes on from.
    const qsizetype wanted = std::min(utf8.size(), room);
    const qsizetype ascii = foldAsciiPrefix(utf8.data(), wanted, to);
    if (ascii == wanted) {
        out.resize(start + std::size_t(ascii));
        return;
    }
    const char* from = utf8.data() + ascii;
    const char* const end = utf8.data() + utf8.size();
    qsizetype written = ascii;
    while (from < end && written < room) {
        if (isAscii(*from)) {
            const qsizetype left = end - from;
            if (left >= 8) {
                const qsizetype kept = std::min(foldAsciiWord(from, to + written), room - written);
                written += kept;
                from += kept;
            } else if (utf8.size() >= 8 && foldAsciiTail(end, left, to + written)) {
                written += std::min(left, room - written);
                from = end;
            } else {
                to[written++] = foldAscii(*from++);
            }
            continue;
        }
        const auto [codePoint, length] = decodeAt(from, end);
        const Folded* met = length == 0 ? nullptr : Met(codePoint);
        const QByteArrayView folded = met           ? QByteArrayView(met->Bytes, met->Length)
                                      : length == 0 ? QByteArrayView()
                                                    : Fold(codePoint);
        // QString reads malformed bytes as U+FFFD, and the value then folds as it reads there;
        // a fold that outgrows the room made is cut there only when the cut is the caller's.
        if (length == 0 || (written + folded.size() > room && room < maxBytes)) {
            out.resize(start);
            return AppendThroughQString(utf8, maxBytes, out);
        }
        if (met)
            std::memcpy(to + written, met->Bytes, sizeof met->Bytes);
        else
            std::memcpy(to + written, folded.data(),
                        std::size_t(std::min(folded.size(), room - written)));
        written += std::min(folded.size(), room - written);
        from += length;
    }
    out.resize(start + std::size_t(written));
}

// Every code point folds to at least one byte, so `maxBytes` code points are enough, and they
// come from at most `maxBytesPerCodePoint` bytes each.
void Utf8Folder::AppendThroughQString(QByteArrayView utf8, qsizetype maxBytes, Bytes& out)
{
    const QString text =
        Utf8Text::Decode(utf8.first(std::min(utf8.size(), (maxBytes + 1) * maxBytesPerCodePoint)));
    qsizetype units = 0;
    for (qsizetype codePoints = 0; units < text.size() && codePoints < maxBytes; ++codePoints)
        units += text[units].isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
    QByteArray folded;
    CaseFold::AppendFoldedUtf8(QStringView(text).first(units), folded);
    out.insert(out.end(), folded.constData(),
               folded.constData() + std::min(folded.size(), maxBytes));
}
