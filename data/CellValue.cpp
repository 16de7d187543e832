/*
 * Converts a cell by its stored type, either to a QVariant of the matching kind or to bytes of
 * text; a null cell leaves the switch for the empty result.
 */
#include "data/CellValue.h"

#include <QString>

QVariant CellValue::ToVariant(const CellView& cell)
{
    switch (cell.Type) {
    case CellType::Integer:
        return QVariant(cell.Integer);
    case CellType::Real:
        return QVariant(cell.Real);
    case CellType::Text:
        return QVariant(QString::fromUtf8(cell.Bytes));
    case CellType::Blob:
        return QVariant(cell.Bytes.toByteArray());
    case CellType::Null:
        break;
    }
    return {};
}

QByteArray CellValue::Utf8(const CellView& cell)
{
    switch (cell.Type) {
    case CellType::Integer:
        return QByteArray::number(cell.Integer);
    case CellType::Real:
        // Fifteen significant digits hide binary noise: 0.1 + 0.2 reads 0.3.
        return QByteArray::number(cell.Real, 'g', 15);
    case CellType::Text:
    case CellType::Blob:
        return cell.Bytes.toByteArray();
    case CellType::Null:
        break;
    }
    return {};
}
