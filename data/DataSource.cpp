/*
 * Relays a data set's signals as its own, so listeners stay connected to one object while the data
 * set behind it is swapped. SetDataSet drops the old connections before making new ones, and the
 * data set's destruction is announced as DataSetChanged too.
 */
#include "data/DataSource.h"

TDataSource::TDataSource(QObject* parent)
    : QObject(parent)
{
}

void TDataSource::SetDataSet(TDataSet* dataSet)
{
    if (dataSet == dataSet_)
        return;
    for (const auto& connection : std::as_const(connections_))
        disconnect(connection);
    connections_.clear();
    dataSet_ = dataSet;
    if (dataSet) {
        connections_ = {
            connect(dataSet, &TDataSet::StateChanged, this, &TDataSource::StateChanged),
            connect(dataSet, &TDataSet::CurrentRecordChanged, this,
                    &TDataSource::CurrentRecordChanged),
            connect(dataSet, &TDataSet::DataChanged, this, &TDataSource::DataChanged),
            connect(dataSet, &TDataSet::ErrorChanged, this, &TDataSource::ErrorChanged),
            connect(dataSet, &TDataSet::RecordCountChanged, this, &TDataSource::RecordCountChanged),
            connect(dataSet, &QObject::destroyed, this, &TDataSource::DataSetChanged),
        };
    }
    emit DataSetChanged();
}
