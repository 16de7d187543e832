/*
 * Reads a column's value from its data set on every call and turns values into display text by
 * field kind. Values cut short while reading take their own path through CutText.
 */
#include "data/Field.h"

#include "data/DataSet.h"
#include "data/records/CellValue.h"

#include <utility>

TField::TField(TDataSet* dataSet, int index, QString fieldName, TFieldKind kind)
    : dataSet_(dataSet)
    , index_(index)
    , fieldName_(std::move(fieldName))
    , kind_(kind)
{
}

QVariant TField::Value() const
{
    return dataSet_->Value(dataSet_->CurrentRecord(), index_);
}

QString TField::DisplayText(const QVariant& value) const
{
    if (value.isNull())
        return {};
    // Comes before the switch, which would treat a cut value as a whole one.
    if (value.metaType() == QMetaType::fromType<TCutValue>())
        return CutText(value.value<TCutValue>());
    switch (kind_) {
    case TFieldKind::Binary:
        return tr("(binary, %1 bytes)").arg(value.toByteArray().size());
    case TFieldKind::Real:
        // Fifteen digits hide binary rounding: 0.1 + 0.2 shows as 0.3, not 0.30000000000000004.
        return value.typeId() == QMetaType::Double ? QString::number(value.toDouble(), 'g', 15)
                                                   : value.toString();
    case TFieldKind::Text:
    case TFieldKind::Integer:
    case TFieldKind::DateTime:
        break;
    }
    return value.typeId() == QMetaType::Double ? CellValue::RealText(value.toDouble())
                                               : value.toString();
}

QString TField::CutText(const TCutValue& value) const
{
    // Tested first, since Bytes is then a marker and not a size.
    if (value.Bytes == TCutValue::Unreadable)
        return tr("(too large to read)");
    if (kind_ == TFieldKind::Binary)
        return tr("(binary, %1 bytes)").arg(value.Bytes);
    // The beginning is an ordinary value, so it is formatted by the field's kind.
    return tr("%1… (%2 bytes in all)").arg(DisplayText(value.Beginning)).arg(value.Bytes);
}
