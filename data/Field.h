#pragma once

#include "data/engine/FieldKind.h"

#include <QObject>
#include <QString>
#include <QVariant>

class TDataSet;

// One column of an open data set. Fields live while their data set is open: closing it
// destroys them, so keep a QPointer to a field you hold across a close.
class TField : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString FieldName READ FieldName CONSTANT)

public:
    TField(TDataSet* dataSet, int index, QString fieldName, TFieldKind kind);

    const QString& FieldName() const { return fieldName_; }
    TFieldKind Kind() const { return kind_; }
    // The field's place in its data set's field order, from 0.
    int Index() const { return index_; }
    TDataSet* DataSet() const { return dataSet_; }

    // The current record's value: a null QVariant for NULL or when there is no record.
    QVariant Value() const;
    bool IsNull() const { return Value().isNull(); }
    // The current record's value as the grid shows it; empty for NULL.
    QString DisplayText() const { return DisplayText(Value()); }
    // `value`, read from this field, as the grid shows it; empty for NULL.
    QString DisplayText(const QVariant& value) const;

private:
    TDataSet* dataSet_;
    int index_;
    QString fieldName_;
    TFieldKind kind_;
};
