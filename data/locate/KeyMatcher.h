#pragma once

#include <QCoreApplication>

#include "data/engine/Cell.h"
#include "data/engine/FieldKind.h"
#include "data/locate/LocateOptions.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class Utf8Folder;

// Decides whether one stored value matches a locate key, the reference that the locate index
// must agree with. Text compares as UTF-8 bytes, case-folded on both sides when case is
// ignored; a key for any other kind is converted once to that kind and matches equal values.
// NULL never matches.
class KeyMatcher {
    Q_DECLARE_TR_FUNCTIONS(KeyMatcher)

public:
    // For a field of `kind` named `fieldName`. Raises Exception naming the field when it is
    // binary or `key` does not convert to its kind.
    KeyMatcher(TFieldKind kind, const QString& fieldName, const QVariant& key,
               TLocateOptions options);
    ~KeyMatcher();

    bool Matches(const CellView& value) const;
    // Whether a value already read into a QVariant matches, when that can be told the same way
    // as from the row: for a case-folded text key and a text or NULL value. None otherwise.
    std::optional<bool> MatchesRead(const QVariant& value) const;

    bool IsText() const { return mode_ == Mode::Text; }
    bool IsFolded() const { return folded_; }
    bool IsPrefix() const { return prefix_; }
    // The options the matcher was made with.
    TLocateOptions Options() const;
    // The text key as compared: UTF-8, folded when case is ignored.
    const QByteArray& TextKey() const { return textKey_; }

private:
    enum class Mode { Text, Integer, Real, DateTime };

    bool MatchesText(QByteArrayView value) const;
    bool MatchesFolded(QByteArrayView value) const;
    bool MatchesFoldedWhole(QByteArrayView value) const;
    bool MatchesInteger(const CellView& value) const;
    bool MatchesReal(const CellView& value) const;
    bool MatchesDateTime(const CellView& value) const;

    // Folds the values' code points, remembering them for the rest of the search.
    std::unique_ptr<Utf8Folder> folder_;
    Mode mode_ = Mode::Text;
    bool folded_ = false;
    bool prefix_ = false;
    QByteArray textKey_;
    qint64 integerKey_ = 0;
    double realKey_ = 0;
    QDateTime dateTimeKey_;
};
