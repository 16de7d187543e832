/*
 * Converts cells read by an engine into the values the data sets keep or search. ToVariant copies
 * a cell whole, ToHeld falls back on it for cells short enough and cuts the rest, and MemoryBytes
 * weighs such values.
 */
#include "data/records/CellValue.h"

#include "data/engine/Utf8Text.h"

#include <QLocale>
#include <QString>

namespace {
// The first `bytes` bytes of UTF-8 `text`, not cutting a code point in two.
QByteArrayView utf8Beginning(QByteArrayView text, qsizetype bytes)
{
    // Backs up while the first byte left out is a continuation byte. For "aéb" (61 C3 A9 62) cut
    // at 2, byte 2 is A9, so the end moves to 1 and only "a" stays.
    qsizetype end = std::min(bytes, text.size());
    while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.first(end);
}
} // namespace

QVariant CellValue::ToVariant(const CellView& cell)
{
    switch (cell.Type) {
    case CellType::Integer:
        return QVariant(cell.Integer);
    case CellType::Real:
        return QVariant(cell.Real);
    case CellType::Text:
        return QVariant(Utf8Text::Decode(cell.Bytes));
    case CellType::Blob:
        return QVariant(cell.Bytes.toByteArray());
    case CellType::Null:
        break;
    }
    return {};
}

QVariant CellValue::ToHeld(const CellView& cell)
{
    // A cell of exactly HeldBytes still stays whole; the size recorded in a cut value is that of
    // the full cell.
    if (cell.Bytes.size() <= HeldBytes)
        return ToVariant(cell);
    if (cell.Type == CellType::Text)
        return QVariant::fromValue(
            TCutValue{Utf8Text::Decode(utf8Beginning(cell.Bytes, HeldBytes)), cell.Bytes.size()});
    return QVariant::fromValue(
        TCutValue{cell.Bytes.first(HeldBytes).toByteArray(), cell.Bytes.size()});
}

std::size_t CellValue::MemoryBytes(const QVariant& value)
{
    // Capacity counts rather than size, since that is what is allocated; a cut value adds its
    // beginning through recursion.
    std::size_t bytes = sizeof(QVariant);
    if (value.typeId() == QMetaType::QString)
        bytes += std::size_t(value.toString().capacity()) * sizeof(QChar);
    else if (value.typeId() == QMetaType::QByteArray)
        bytes += std::size_t(value.toByteArray().capacity());
    else if (value.metaType() == QMetaType::fromType<TCutValue>())
        bytes += sizeof(TCutValue) + MemoryBytes(value.value<TCutValue>().Beginning);
    return bytes;
}

QString CellValue::RealText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QByteArray CellValue::Utf8(const CellView& cell)
{
    switch (cell.Type) {
    case CellType::Integer:
        return QByteArray::number(cell.Integer);
    case CellType::Real:
        return RealText(cell.Real).toUtf8();
    case CellType::Text:
    case CellType::Blob:
        return cell.Bytes.toByteArray();
    case CellType::Null:
        break;
    }
    return {};
}
