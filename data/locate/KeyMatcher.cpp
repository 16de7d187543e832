#include "data/locate/KeyMatcher.h"

#include "core/Exception.h"
#include "data/engine/Utf8Text.h"
#include "data/locate/CaseFold.h"
#include "data/locate/Utf8Folder.h"
#include "data/records/CellValue.h"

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

// `message` holds the text typed (%1) and the field's name (%2).
Exception notConvertible(const QString& message, const QString& text, const QString& fieldName)
{
    return Exception(message.arg(text.left(100), fieldName));
}

char foldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool isAscii(char c)
{
    return static_cast<unsigned char>(c) < 0x80;
}
} // namespace

KeyMatcher::KeyMatcher(TFieldKind kind, const QString& fieldName, const QVariant& key,
                       TLocateOptions options)
    : folder_(std::make_unique<Utf8Folder>())
    , folded_(options.testFlag(TLocateOption::CaseInsensitive))
    , prefix_(options.testFlag(TLocateOption::PartialKey))
{
    const QString text = key.toString();
    bool ok = true;
    switch (kind) {
    case TFieldKind::Text:
        mode_ = Mode::Text;
        textKey_ = folded_ ? CaseFold::FoldToUtf8(text) : text.toUtf8();
        return;
    case TFieldKind::Integer:
        mode_ = Mode::Integer;
        integerKey_ = QLocale::c().toLongLong(text.trimmed(), &ok);
        if (!ok)
            throw notConvertible(tr("\"%1\" is not a valid whole number for field \"%2\""), text,
                                 fieldName);
        return;
    case TFieldKind::Real:
        mode_ = Mode::Real;
        realKey_ = QLocale::c().toDouble(text.trimmed(), &ok);
        if (!ok)
            throw notConvertible(tr("\"%1\" is not a valid number for field \"%2\""), text,
                                 fieldName);
        return;
    case TFieldKind::DateTime:
        mode_ = Mode::DateTime;
        dateTimeKey_ =
            key.typeId() == QMetaType::QDateTime ? key.toDateTime() : parseDateTime(text);
        if (!dateTimeKey_.isValid())
            throw notConvertible(tr("\"%1\" is not a valid date and time (YYYY-MM-DD "
                                    "HH:MM:SS) for field \"%2\""),
                                 text, fieldName);
        return;
    case TFieldKind::Binary:
        break;
    }
    throw Exception(tr("Field \"%1\" holds binary data, which cannot be searched").arg(fieldName));
}

KeyMatcher::~KeyMatcher() = default;

TLocateOptions KeyMatcher::Options() const
{
    TLocateOptions options;
    options.setFlag(TLocateOption::CaseInsensitive, folded_);
    options.setFlag(TLocateOption::PartialKey, prefix_);
    return options;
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
// the folder, remembered for the rest of the search. A value that is not valid UTF-8 is folded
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
        const auto [codePoint, length] = Utf8Folder::Decode(value.sliced(i));
        if (length == 0)
            return MatchesFoldedWhole(value);
        for (const char folded : folder_->Fold(codePoint)) {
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
    const QByteArray folded = CaseFold::FoldToUtf8(Utf8Text::Decode(value));
    return prefix_ ? folded.startsWith(textKey_) : folded == textKey_;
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
        const qint64 number = QLocale::c().toLongLong(Utf8Text::Decode(value.Bytes).trimmed(), &ok);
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
        const double number = QLocale::c().toDouble(Utf8Text::Decode(value.Bytes).trimmed(), &ok);
        return ok && number == realKey_;
    }
    default:
        return false;
    }
}

bool KeyMatcher::MatchesDateTime(const CellView& value) const
{
    return value.Type == CellType::Text &&
           parseDateTime(Utf8Text::Decode(value.Bytes)) == dateTimeKey_;
}
