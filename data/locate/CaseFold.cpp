#include "data/locate/CaseFold.h"

#include "core/Exception.h"

#include <QVarLengthArray>

#include <algorithm>
#include <mutex>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/uversion.h>

namespace {
// Full case folding turns one UTF-16 unit into at most three (U+0390 becomes three code points
// of the Basic Multilingual Plane; a surrogate pair folds to at most a pair).
constexpr qsizetype maxFoldGrowth = 3;
// A UTF-16 unit becomes at most three UTF-8 bytes (a surrogate pair, two units, becomes four).
constexpr qsizetype maxUtf8PerUnit = 3;

char16_t foldAscii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// The length of the leading run of `text` below U+0080, which folds by a table-free rule.
qsizetype asciiRun(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].unicode() < 0x80)
        ++i;
    return i;
}

// Folds `text` with ICU into `out`, replacing its contents.
void foldWithIcu(QStringView text, QVarLengthArray<char16_t, 256>& out)
{
    out.resize(text.size() * maxFoldGrowth);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strFoldCase(out.data(), int32_t(out.size()), text.utf16(),
                                         int32_t(text.size()), U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status))
        throw Exception(
            CaseFold::tr("Cannot fold the case of \"%1\": %2")
                .arg(text.left(40).toString(), QString::fromLatin1(u_errorName(status))));
    out.resize(length);
}

// Appends UTF-16 `units` to `out` as UTF-8. A lone surrogate becomes U+FFFD, the same on the
// field's side as on the key's, so both still compare alike.
void appendUtf8(const char16_t* units, qsizetype count, QByteArray& out)
{
    const qsizetype start = out.size();
    out.resize(start + count * maxUtf8PerUnit);
    UErrorCode status = U_ZERO_ERROR;
    int32_t written = 0;
    u_strToUTF8WithSub(out.data() + start, int32_t(count * maxUtf8PerUnit), &written, units,
                       int32_t(count), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status))
        throw Exception(CaseFold::tr("Cannot encode folded text in UTF-8: %1")
                            .arg(QString::fromLatin1(u_errorName(status))));
    out.resize(start + written);
}
} // namespace

QString CaseFold::Fold(QStringView text)
{
    const qsizetype ascii = asciiRun(text);
    QString folded;
    if (ascii == text.size()) {
        folded.resize(text.size());
        char16_t* out = reinterpret_cast<char16_t*>(folded.data());
        for (qsizetype i = 0; i < ascii; ++i)
            out[i] = foldAscii(text[i].unicode());
        return folded;
    }
    QVarLengthArray<char16_t, 256> units;
    foldWithIcu(text, units);
    return QString(reinterpret_cast<const QChar*>(units.constData()), units.size());
}

namespace {
std::mutex versionMutex;
QByteArray versionForTesting;
} // namespace

void CaseFold::SetVersionForTesting(const QByteArray& version)
{
    const std::lock_guard lock(versionMutex);
    versionForTesting = version;
}

QByteArray CaseFold::Version()
{
    {
        const std::lock_guard lock(versionMutex);
        if (!versionForTesting.isEmpty())
            return versionForTesting;
    }
    // Raised whenever Fold, FoldToUtf8 or Utf8Folder would fold a text otherwise.
    constexpr int ruleVersion = 1;
    UVersionInfo unicode{};
    u_getUnicodeVersion(unicode);
    char unicodeText[U_MAX_VERSION_STRING_LENGTH] = {};
    u_versionToString(unicode, unicodeText);
    return QByteArray("Unicode ") + unicodeText + " full case folding, rules " +
           QByteArray::number(ruleVersion);
}

QByteArray CaseFold::FoldToUtf8(QStringView text)
{
    QByteArray folded;
    AppendFoldedUtf8(text, folded);
    return folded;
}

void CaseFold::AppendFoldedUtf8(QStringView text, QByteArray& out)
{
    // Case folding maps each code point on its own, so the ASCII head and the rest fold apart.
    const qsizetype ascii = asciiRun(text);
    const qsizetype start = out.size();
    out.resize(start + ascii);
    char* bytes = out.data() + start;
    for (qsizetype i = 0; i < ascii; ++i)
        bytes[i] = char(foldAscii(text[i].unicode()));
    if (ascii == text.size())
        return;
    QVarLengthArray<char16_t, 256> units;
    foldWithIcu(text.mid(ascii), units);
    appendUtf8(units.constData(), units.size(), out);
}

// Full case folding maps each code point on its own, so folding letter by letter gives the
// whole text's fold piece by piece.
qsizetype CaseFold::FoldedPrefixLength(QStringView text, QByteArrayView foldedKey)
{
    QByteArray folded;
    qsizetype at = 0;
    while (folded.size() < foldedKey.size()) {
        if (at >= text.size())
            return -1;
        const qsizetype units =
            text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate() ? 2
                                                                                                : 1;
        const qsizetype before = folded.size();
        AppendFoldedUtf8(text.sliced(at, units), folded);
        at += units;
        const qsizetype compared = std::min(folded.size(), foldedKey.size()) - before;
        if (QByteArrayView(folded).sliced(before, compared) != foldedKey.sliced(before, compared))
            return -1;
    }
    return at;
}
