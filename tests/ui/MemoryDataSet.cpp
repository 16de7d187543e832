#include "MemoryDataSet.h"

#include "data/Field.h"

TMemoryDataSet::TMemoryDataSet(QStringList fieldNames, qint64 recordCount, Generator generator,
                               QObject* parent)
    : TDataSet(parent)
    , fieldNames_(std::move(fieldNames))
    , recordCount_(recordCount)
    , generator_(std::move(generator))
{
}

TMemoryDataSet::TMemoryDataSet(QStringList fieldNames, QList<QStringList> rows, QObject* parent)
    : TMemoryDataSet(
          std::move(fieldNames), rows.size(),
          [rows](qint64 record, int field) { return QVariant(rows[record][field]); }, parent)
{
}

TMemoryDataSet::~TMemoryDataSet()
{
    Close();
}

void TMemoryDataSet::Resize(qint64 recordCount)
{
    recordCount_ = recordCount;
    ChangeRecordCount(recordCount);
}

qint64 TMemoryDataSet::InternalOpen()
{
    for (qsizetype i = 0; i < fieldNames_.size(); ++i)
        AddField(fieldNames_[i], fieldKinds_.value(i, TFieldKind::Text));
    return recordCount_;
}

void TMemoryDataSet::InternalClose() {}

void TMemoryDataSet::ChangeRows(qint64 recordCount, qint64 current)
{
    recordCount_ = recordCount;
    ReloadRows(recordCount, current);
}

QVariant TMemoryDataSet::InternalValue(qint64 record, int field) const
{
    ++valueReads_;
    if (unread_ && unread_(record))
        return {};
    return generator_(record, field);
}

std::optional<qint64> TMemoryDataSet::InternalLocate(const TField& field, const QVariant& keyValue,
                                                     TLocateOptions options)
{
    const Qt::CaseSensitivity sensitivity =
        options.testFlag(TLocateOption::CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const QString key = keyValue.toString();
    for (qint64 record = 0; record < recordCount_; ++record) {
        const QString text = generator_(record, field.Index()).toString();
        if (options.testFlag(TLocateOption::PartialKey) ? text.startsWith(key, sensitivity)
                                                        : text.compare(key, sensitivity) == 0)
            return record;
    }
    return std::nullopt;
}
