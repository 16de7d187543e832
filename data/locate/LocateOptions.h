#pragma once

#include <QFlags>

// How a locate compares: CaseInsensitive folds case on both sides; PartialKey lets a text
// value match when it begins with the key.
enum class TLocateOption { CaseInsensitive = 0x1, PartialKey = 0x2 };
Q_DECLARE_FLAGS(TLocateOptions, TLocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLocateOptions)
