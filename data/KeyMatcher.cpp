#include "data/KeyMatcher.h"

#include "core/Exception.h"
#include "data/CaseFold.h"
#include "data/CellValue.h"
#include "data/Field.h"

#include <QLocale>

namespace {
// Dates as SQLite's date functions write them, with a space or a T before the time.
QDateTime parseDateTime(QString text)
{
    text = text.trimmed();
    if (text.size() > 10 && text[10] == u' ')
        text[10] = u'T';
    if (QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs); parsed.isValid())
        return parsed;
    const QDate date = QDate::fromString(text, Qt::ISODate);
    return date.isValid() ? date.startOfDay() : QDateTime();
}

Exception notConvertible(const QString& text, const TField& field, const char* kind)
{
    return Exception(QStringLiteral("\"%1\" is not a valid %2 for field \"%3\"")
                         .arg(text.left(100), QString::fromLatin1(kind), field.FieldName()));
}

char foldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool isAscii(char c)
{
    return static_cast<unsigned char>(c) < 0x80;
}

struct Decoded {
    char32_t CodePoint;
    // 0 when `bytes` does not begin with a well-formed UTF-8 sequence.
    qsizetype Length;
};

// The code point that a multi-byte UTF-8 sequence at the start of `bytes` encodes, refusing
// overlong forms, surrogates and values above U+10FFFF as QString does.
Decoded decodeUtf8(QByteArrayView bytes)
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
} // namespace

KeyMatcher::KeyMatcher(const TField& field, const QVariant& key, TLocateOptions options)
    : folded_(options.testFlag(TLocateOption::CaseInsensitive))
    , prefix_(options.testFlag(TLocateOption::PartialKey))
{
    const QString text = key.toString();
    bool ok = true;
    switch (field.Kind()) {
    case TFieldKind::Text:
        mode_ = Mode::Text;
        textKey_ = folded_ ? CaseFold::FoldToUtf8(text) : text.toUtf8();
        return;
    case TFieldKind::Integer:
        mode_ = Mode::Integer;
        integerKey_ = QLocale::c().toLongLong(text.trimmed(), &ok);
        if (!ok)
            throw notConvertible(text, field, "whole number");
        return;
    case TFieldKind::Real:
        mode_ = Mode::Real;
        realKey_ = QLocale::c().toDouble(text.trimmed(), &ok);
        if (!ok)
            throw notConvertible(text, field, "number");
        return;
    case TFieldKind::DateTime:
        mode_ = Mode::DateTime;
        dateTimeKey_ =
            key.typeId() == QMetaType::QDateTime ? key.toDateTime() : parseDateTime(text);
        if (!dateTimeKey_.isValid())
            throw notConvertible(text, field, "date and time (YYYY-MM-DD HH:MM:SS)");
        return;
    case TFieldKind::Binary:
        break;
    }
    throw Exception(QStringLiteral("Field \"%1\" holds binary data, which cannot be searched")
                        .arg(field.FieldName()));
}

bool KeyMatcher::Matches(const CellView& value) const
{
    if (value.Type == CellType::Null)
        return false;
    switch (mode_) {
    case Mode::Text:
        return MatchesText(value.Type == CellType::Text ? value.Bytes : CellValue::Utf8(value));
    case Mode::Integer:
        return MatchesInteger(value);
    case Mode::Real:
        return MatchesReal(value);
    case Mode::DateTime:
        return MatchesDateTime(value);
    }
    return false;
}

// Read text went through QString, which keeps valid UTF-8 as it was and turns invalid bytes
// into U+FFFD; the folded comparison does the same to the row's bytes, so both agree.
std::optional<bool> KeyMatcher::MatchesRead(const QVariant& value) const
{
    if (mode_ != Mode::Text || !folded_)
        return std::nullopt;
    if (value.isNull())
        return false;
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return MatchesFolded(value.toString().toUtf8());
}

bool KeyMatcher::MatchesText(QByteArrayView value) const
{
    if (folded_)
        return MatchesFolded(value);
    return prefix_ ? value.startsWith(textKey_) : value == textKey_;
}

// Full case folding maps each code point on its own, so the value folds code point by code
// point and the comparison stops at the first difference: most values are rejected within a
// byte or two without folding the rest. ASCII folds by rule; other code points through
// CaseFold, remembered for the rest of the search. A value that is not valid UTF-8 is folded
// whole through QString, as the locate index does.
bool KeyMatcher::MatchesFolded(QByteArrayView value) const
{
    const qsizetype keySize = textKey_.size();
    qsizetype k = 0;
    for (qsizetype i = 0; i < value.size();) {
        if (prefix_ && k == keySize)
            return true;
        const char byte = value[i];
        if (isAscii(byte)) {
            if (k == keySize || foldAscii(byte) != textKey_[k])
                return false;
            ++i;
            ++k;
            continue;
        }
        const auto [codePoint, length] = decodeUtf8(value.sliced(i));
        if (length == 0)
            return MatchesFoldedWhole(value);
        for (const char folded : FoldedCodePoint(codePoint)) {
            if (k == keySize)
                return prefix_;
            if (folded != textKey_[k])
                return false;
            ++k;
        }
        i += length;
    }
    return k == keySize;
}

bool KeyMatcher::MatchesFoldedWhole(QByteArrayView value) const
{
    const QByteArray folded = CaseFold::FoldToUtf8(QString::fromUtf8(value));
    return prefix_ ? folded.startsWith(textKey_) : folded == textKey_;
}

const QByteArray& KeyMatcher::FoldedCodePoint(char32_t codePoint) const
{
    auto found = foldedCodePoints_.find(codePoint);
    if (found == foldedCodePoints_.end())
        found = foldedCodePoints_
                    .emplace(codePoint, CaseFold::FoldToUtf8(QString::fromUcs4(&codePoint, 1)))
                    .first;
    return found->second;
}

bool KeyMatcher::MatchesInteger(const CellView& value) const
{
    switch (value.Type) {
    case CellType::Integer:
        return value.Integer == integerKey_;
    case CellType::Real:
        return value.Real == double(integerKey_);
    case CellType::Text: {
        bool ok = false;
        const qint64 number =
            QLocale::c().toLongLong(QString::fromUtf8(value.Bytes).trimmed(), &ok);
        return ok && number == integerKey_;
    }
    default:
        return false;
    }
}

bool KeyMatcher::MatchesReal(const CellView& value) const
{
    switch (value.Type) {
    case CellType::Integer:
        return double(value.Integer) == realKey_;
    case CellType::Real:
        return value.Real == realKey_;
    case CellType::Text: {
        bool ok = false;
        const double number = QLocale::c().toDouble(QString::fromUtf8(value.Bytes).trimmed(), &ok);
        return ok && number == realKey_;
    }
    default:
        return false;
    }
}

bool KeyMatcher::MatchesDateTime(const CellView& value) const
{
    return value.Type == CellType::Text &&
           parseDateTime(QString::fromUtf8(value.Bytes)) == dateTimeKey_;
}
