#pragma once

#include "data/engine/Cell.h"

#include <QMetaType>
#include <QVariant>

// A value too large to hold whole in a page of records: its beginning (a QString or a
// QByteArray, as the value is text or bytes) and its whole size in bytes; or, with no beginning
// and Bytes Unreadable, a value larger than the engine will read at all.
struct TCutValue {
    static constexpr qint64 Unreadable = -1;
    QVariant Beginning;
    qint64 Bytes = 0;
};
Q_DECLARE_METATYPE(TCutValue)

// A cell as the data sets hand values out: qint64, double, QString, QByteArray, or a null
// QVariant for NULL.
class CellValue {
public:
    // Text or bytes longer than this are held as their beginning, this long, and their size.
    static constexpr qsizetype HeldBytes = 4096;

    static QVariant ToVariant(const CellView& cell);
    // As ToVariant, but a value longer than HeldBytes comes as a TCutValue: what a page of
    // records keeps, so that a table of large values takes no more memory than a small one.
    static QVariant ToHeld(const CellView& cell);
    // What `value` takes in memory, the text or bytes it holds included.
    static std::size_t MemoryBytes(const QVariant& value);
    // The cell's text as a text search compares it, in UTF-8: a number stored in a text
    // column reads as the grid shows it; NULL is empty.
    static QByteArray Utf8(const CellView& cell);
    // A real number in a field that is not of real numbers, as the grid shows it and a search
    // compares it: the shortest text that reads back as the same number.
    static QString RealText(double value);
};
