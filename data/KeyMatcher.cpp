#include "data/KeyMatcher.h"

#include "core/Exception.h"
#include "data/CaseFold.h"
#include "data/Field.h"
#include "data/SqliteStatement.h"

#include <QLocale>

namespace {
// Dates as SQLite's date functions write them, with a space or a T before the time.
QDateTime parseDateTime(QString text) {
    text = text.trimmed();
    if (text.size() > 10 && text[10] == u' ')
        text[10] = u'T';
    if (QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs); parsed.isValid())
        return parsed;
    const QDate date = QDate::fromString(text, Qt::ISODate);
    return date.isValid() ? date.startOfDay() : QDateTime();
}

Exception notConvertible(const QString& text, const TField& field, const char* kind) {
    return Exception(QStringLiteral("\"%1\" is not a valid %2 for field \"%3\"")
                         .arg(text.left(100), QString::fromLatin1(kind), field.FieldName()));
}

char foldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool isAscii(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}
} // namespace

KeyMatcher::KeyMatcher(const TField& field, const QVariant& key, TLocateOptions options)
    : folded_(options.testFlag(TLocateOption::CaseInsensitive))
    , prefix_(options.testFlag(TLocateOption::PartialKey)) {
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

bool KeyMatcher::Matches(const SqliteStatement& row, int column) const {
    if (row.ColumnType(column) == SqliteStatement::Type::Null)
        return false;
    switch (mode_) {
    case Mode::Text:
        return MatchesText(row.ColumnText(column));
    case Mode::Integer:
        return MatchesInteger(row, column);
    case Mode::Real:
        return MatchesReal(row, column);
    case Mode::DateTime:
        return MatchesDateTime(row, column);
    }
    return false;
}

// Read text went through QString, which keeps valid UTF-8 as it was and turns invalid bytes
// into U+FFFD; the folded comparison does the same to the row's bytes, so both agree.
std::optional<bool> KeyMatcher::MatchesRead(const QVariant& value) const {
    if (mode_ != Mode::Text || !folded_)
        return std::nullopt;
    if (value.isNull())
        return false;
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return MatchesFolded(value.toString().toUtf8());
}

bool KeyMatcher::MatchesText(QByteArrayView value) const {
    if (folded_)
        return MatchesFolded(value);
    return prefix_ ? value.startsWith(textKey_) : value == textKey_;
}

// ASCII folds to ASCII letter by letter and nothing else folds into it from a byte that is
// itself ASCII, so while the value's bytes are ASCII they compare without folding; the first
// other byte sends the whole value through the full fold.
bool KeyMatcher::MatchesFolded(QByteArrayView value) const {
    const qsizetype keySize = textKey_.size();
    const qsizetype span = prefix_ ? std::min(keySize, value.size()) : value.size();
    for (qsizetype i = 0; i < span; ++i) {
        const char byte = value[i];
        if (!isAscii(byte))
            return prefix_ ? CaseFold::FoldToUtf8(QString::fromUtf8(value)).startsWith(textKey_)
                           : CaseFold::FoldToUtf8(QString::fromUtf8(value)) == textKey_;
        if (i >= keySize || foldAscii(byte) != textKey_[i])
            return false;
    }
    return span == keySize;
}

bool KeyMatcher::MatchesInteger(const SqliteStatement& row, int column) const {
    switch (row.ColumnType(column)) {
    case SqliteStatement::Type::Integer:
        return row.ColumnInt64(column) == integerKey_;
    case SqliteStatement::Type::Real:
        return row.ColumnDouble(column) == double(integerKey_);
    case SqliteStatement::Type::Text: {
        bool ok = false;
        const qint64 value =
            QLocale::c().toLongLong(QString::fromUtf8(row.ColumnText(column)).trimmed(), &ok);
        return ok && value == integerKey_;
    }
    default:
        return false;
    }
}

bool KeyMatcher::MatchesReal(const SqliteStatement& row, int column) const {
    switch (row.ColumnType(column)) {
    case SqliteStatement::Type::Integer:
    case SqliteStatement::Type::Real:
        return row.ColumnDouble(column) == realKey_;
    case SqliteStatement::Type::Text: {
        bool ok = false;
        const double value =
            QLocale::c().toDouble(QString::fromUtf8(row.ColumnText(column)).trimmed(), &ok);
        return ok && value == realKey_;
    }
    default:
        return false;
    }
}

bool KeyMatcher::MatchesDateTime(const SqliteStatement& row, int column) const {
    return row.ColumnType(column) == SqliteStatement::Type::Text &&
           parseDateTime(QString::fromUtf8(row.ColumnText(column))) == dateTimeKey_;
}
