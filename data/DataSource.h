#pragma once

#include "data/DataSet.h"

#include <QObject>
#include <QPointer>

// Links a data-aware control to a data set and forwards the data set's signals, so the
// control never connects to the data set itself. A data set destroyed while linked reads as
// none.
class TDataSource : public QObject {
    Q_OBJECT
    Q_PROPERTY(TDataSet* DataSet READ DataSet WRITE SetDataSet NOTIFY DataSetChanged)

public:
    Q_INVOKABLE explicit TDataSource(QObject* parent = nullptr);

    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* dataSet);

signals:
    void DataSetChanged();
    void StateChanged(TDataSetState state);
    void CurrentRecordChanged(qint64 record);
    void DataChanged();
    void ErrorChanged(const QString& message);
    void RecordCountChanged(qint64 count);

private:
    QPointer<TDataSet> dataSet_;
    QList<QMetaObject::Connection> connections_;
};
