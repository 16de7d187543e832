#pragma once

#include <QFlags>

// How a locate compares: CaseInsensitive folds case on both sides; PartialKey lets a text
// value match when it begins with the key.
enum class TLocateOption { CaseInsensitive = 0x1, PartialKey = 0x2 };
Q_DECLARE_FLAGS(TLocateOptions, TLocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLocateOptions)

// Which way a search for the next match goes from a record: to later records or to earlier ones.
enum class TLocateDirection { Forward, Backward };

// Where a record stands among the records that a key matches.
struct TMatchPosition {
    // The matches up to and including the record: its own place among them, from 1, when it
    // matches.
    qint64 Number = 0;
    qint64 Count = 0;
    bool operator==(const TMatchPosition&) const = default;
};
