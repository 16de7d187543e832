#pragma once

#include "data/engine/Cell.h"

#include <QVariant>

// A cell as the data sets hand values out: qint64, double, QString, QByteArray, or a null
// QVariant for NULL.
class CellValue {
public:
    static QVariant ToVariant(const CellView& cell);
    // The cell's text as a text search compares it, in UTF-8: a number stored in a text
    // column reads as the grid shows it; NULL is empty.
    static QByteArray Utf8(const CellView& cell);
};
