/*
 * Computes records from a generator function instead of storing them: opening declares the fields
 * and reports the count, and values, searches and match counts then come from a record and field
 * number. Searching and counting share recordCount_ as their bound, so the methods that change it
 * store it before telling the base class. Values asked for through InternalValue are counted and
 * can be made unread, while searches call the generator directly and do neither.
 */
#include "MemoryDataSet.h"

#include "data/Field.h"

#include <utility>

TMemoryDataSet::TMemoryDataSet(QStringList fieldNames, qint64 recordCount, Generator generator,
                               QObject* parent)
    : TDataSet(parent)
    , fieldNames_(std::move(fieldNames))
    , recordCount_(recordCount)
    , generator_(std::move(generator))
{
}

// The lambda keeps its own copy of the rows for the object's lifetime. It indexes without a check,
// so each row needs a value for every field name.
TMemoryDataSet::TMemoryDataSet(QStringList fieldNames, QList<QStringList> rows, QObject* parent)
    : TMemoryDataSet(
          std::move(fieldNames), rows.size(),
          [rows](qint64 record, int field) { return QVariant(rows[record][field]); }, parent)
{
}

TMemoryDataSet::~TMemoryDataSet()
{
    // Closed here because in the base destructor this class's overrides can no longer be reached.
    Close();
}

void TMemoryDataSet::Resize(qint64 recordCount)
{
    recordCount_ = recordCount;
    ChangeRecordCount(recordCount);
}

qint64 TMemoryDataSet::InternalOpen()
{
    // Fields beyond the end of fieldKinds_ become Text.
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
    // Counted before the unread check, so a failed read counts too.
    ++valueReads_;
    if (unread_ && unread_(record))
        return {};
    return generator_(record, field);
}

void TMemoryDataSet::SetPositionsKnown(bool known)
{
    positionsKnown_ = known;
    // Switching off is silent.
    if (known) {
        for (const TField* field : Fields())
            emit LocatePrepared(field->FieldName());
    }
}

bool TMemoryDataSet::Matches(qint64 record, const TField& field, const QString& key,
                             TLocateOptions options) const
{
    const Qt::CaseSensitivity sensitivity =
        options.testFlag(TLocateOption::CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const QString text = generator_(record, field.Index()).toString();
    return options.testFlag(TLocateOption::PartialKey) ? text.startsWith(key, sensitivity)
                                                       : text.compare(key, sensitivity) == 0;
}

std::optional<qint64> TMemoryDataSet::InternalLocate(const TField& field, const QVariant& keyValue,
                                                     TLocateOptions options)
{
    // The flag is cleared even if pending is refused, so a request covers one search.
    if (std::exchange(pendNext_, false) && MayPendLocate()) {
        pendingTicket_ = PendLocate();
        return std::nullopt;
    }
    // Starting from -1 makes record 0 the first candidate.
    return InternalLocateNext(field, keyValue, options, -1, TLocateDirection::Forward);
}

std::optional<qint64> TMemoryDataSet::InternalLocateNext(const TField& field,
                                                         const QVariant& keyValue,
                                                         TLocateOptions options, qint64 record,
                                                         TLocateDirection direction)
{
    const QString key = keyValue.toString();
    const qint64 step = direction == TLocateDirection::Forward ? 1 : -1;
    // The starting record is skipped; backward from 0 ends at once.
    for (qint64 at = record + step; at >= 0 && at < recordCount_; at += step) {
        if (Matches(at, field, key, options))
            return at;
    }
    return std::nullopt;
}

std::optional<TMatchPosition> TMemoryDataSet::InternalMatchPosition(const TField& field,
                                                                    const QVariant& keyValue,
                                                                    TLocateOptions options,
                                                                    qint64 record)
{
    if (!positionsKnown_)
        return std::nullopt;
    TMatchPosition position;
    for (qint64 at = 0; at < recordCount_; ++at) {
        if (Matches(at, field, keyValue.toString(), options)) {
            ++position.Count;
            // With matches at 2, 5 and 9 and record 5, Count grows by 3 and Number by 2.
            position.Number += at <= record;
        }
    }
    return position;
}
