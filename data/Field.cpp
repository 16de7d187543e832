#include "data/Field.h"

#include "data/DataSet.h"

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
    switch (kind_) {
    case TFieldKind::Binary:
        return QStringLiteral("(binary, %1 bytes)").arg(value.toByteArray().size());
    case TFieldKind::Real:
        return value.typeId() == QMetaType::Double ? QString::number(value.toDouble(), 'g', 15)
                                                   : value.toString();
    case TFieldKind::Text:
    case TFieldKind::Integer:
    case TFieldKind::DateTime:
        break;
    }
    return value.toString();
}
