/*
 * Runs the state, the cursor and the searches of a data set, while a subclass supplies the rows
 * through the Internal hooks. Opening goes from Inactive through Opening to Browse, within Open or
 * later through EndOpen, and falls back to Inactive on failure. Moves and searches need Browse and
 * set the record through SetCurrent, which signals only a real change. A search that cannot answer
 * at once is known by its ticket in pendingLocate_; moving, closing, reloading or searching again
 * clears it, and an answer with another ticket is dropped.
 */
#include "data/DataSet.h"

#include "core/Exception.h"
#include "data/Field.h"

#include <QScopeGuard>

#include <algorithm>
#include <utility>

TDataSet::TDataSet(QObject* parent)
    : QObject(parent)
{
}

TDataSet::~TDataSet()
{
    // A subclass closes its own rows in its destructor; this only drops the fields.
    DestroyFields();
}

void TDataSet::SetActive(bool value)
{
    value ? Open() : Close();
}

void TDataSet::Open()
{
    if (state_ != TDataSetState::Inactive)
        return;
    state_ = TDataSetState::Opening;
    emit StateChanged(state_);
    qint64 recordCount = 0;
    try {
        recordCount = InternalOpen();
    } catch (...) {
        NotOpened();
        throw;
    }
    Opened(recordCount);
}

void TDataSet::BeginOpen(std::function<void(std::exception_ptr)> ended)
{
    if (state_ != TDataSetState::Inactive)
        return;
    state_ = TDataSetState::Opening;
    emit StateChanged(state_);
    // Stored before the hook runs, because the default hook opens at once and calls EndOpen, which
    // takes `ended` from here.
    openEnded_ = std::move(ended);
    try {
        InternalBeginOpen();
    } catch (...) {
        openEnded_ = {};
        NotOpened();
        throw;
    }
}

void TDataSet::EndOpen(qint64 recordCount)
{
    // After Close the state is Inactive again, so a late end does nothing.
    if (state_ != TDataSetState::Opening)
        return;
    Opened(recordCount);
    // Emptied before the call, so `ended` may close the data set or begin another opening without
    // losing the new callback.
    if (const auto ended = std::exchange(openEnded_, {}))
        ended(nullptr);
}

void TDataSet::EndOpen(std::exception_ptr failure)
{
    if (state_ != TDataSetState::Opening)
        return;
    NotOpened();
    if (const auto ended = std::exchange(openEnded_, {}))
        ended(std::move(failure));
}

void TDataSet::Opened(qint64 recordCount)
{
    // Count, state and current record are all set before the first signal, so a receiver can read
    // the open data set.
    recordCount_ = recordCount;
    state_ = TDataSetState::Browse;
    current_ = recordCount_ > 0 ? 0 : -1;
    SetLastError({});
    emit StateChanged(state_);
    emit DataChanged();
    emit CurrentRecordChanged(current_);
}

void TDataSet::NotOpened()
{
    DestroyFields();
    recordCount_ = 0;
    state_ = TDataSetState::Inactive;
    emit StateChanged(state_);
}

void TDataSet::Close()
{
    if (state_ == TDataSetState::Inactive)
        return;
    if (state_ == TDataSetState::Opening) {
        // Dropped before the hook runs, so `ended` cannot be called for an opening given up.
        openEnded_ = {};
        InternalCancelOpen();
        SetNotice({});
        NotOpened();
        return;
    }
    CancelLocate();
    InternalClose();
    state_ = TDataSetState::Inactive;
    recordCount_ = 0;
    current_ = -1;
    SetNotice({});
    emit StateChanged(state_);
    emit DataChanged();
    emit CurrentRecordChanged(current_);
    // Fields go last, so TField pointers still hold while the receivers of the signals above run.
    DestroyFields();
}

TField* TDataSet::Field(int index) const
{
    return index >= 0 && index < fields_.size() ? fields_[index] : nullptr;
}

TField* TDataSet::FindField(const QString& fieldName) const
{
    const auto it = std::find_if(fields_.begin(), fields_.end(), [&](const TField* field) {
        return field->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0;
    });
    return it == fields_.end() ? nullptr : *it;
}

TField* TDataSet::FieldByName(const QString& fieldName) const
{
    if (TField* field = FindField(fieldName))
        return field;
    throw Exception(tr("%1: field \"%2\" not found")
                        .arg(objectName().isEmpty() ? tr("Data set") : objectName(), fieldName));
}

void TDataSet::First()
{
    MoveTo(0);
}

void TDataSet::Last()
{
    MoveTo(RecordCount() - 1);
}

void TDataSet::Next()
{
    MoveBy(1);
}

void TDataSet::Prior()
{
    MoveBy(-1);
}

void TDataSet::MoveBy(qint64 distance)
{
    RequireOpen(tr("move"));
    // MoveTo clamps the sum: with ten records, a distance of 5 from record 8 lands on 9. In an
    // empty data set current_ is -1 and MoveTo leaves it.
    MoveTo(std::max<qint64>(current_, 0) + distance);
}

void TDataSet::MoveTo(qint64 record)
{
    RequireOpen(tr("move"));
    CancelLocate();
    if (recordCount_ == 0)
        return;
    SetCurrent(std::clamp<qint64>(record, 0, recordCount_ - 1));
}

QVariant TDataSet::Value(qint64 record, int field) const
{
    if (!Active() || record < 0 || record >= recordCount_ || !Field(field))
        return {};
    return InternalValue(record, field);
}

bool TDataSet::Locate(const QString& keyFields, const QVariant& keyValue, TLocateOptions options)
{
    // Checked first: a bad field name raises before the pending search is given up.
    const TField& field = SearchedField(keyFields);
    CancelLocate();
    const std::optional<qint64> found = InternalLocate(field, keyValue, options);
    if (!found)
        return false;
    SetCurrent(*found);
    return true;
}

bool TDataSet::BeginLocate(const QString& keyFields, const QVariant& keyValue,
                           TLocateOptions options)
{
    mayPend_ = true;
    // The guard clears the flag on an exception too, so a later plain Locate is not allowed to
    // pend.
    const auto mayNotPend = qScopeGuard([this] { mayPend_ = false; });
    return Locate(keyFields, keyValue, options);
}

void TDataSet::CancelLocate()
{
    // Zeroed before the hook, so an answer that arrives while the work is being stopped finds no
    // matching ticket.
    if (std::exchange(pendingLocate_, 0) == 0)
        return;
    InternalCancelLocate();
    emit LocateCancelled();
}

quint64 TDataSet::PendLocate()
{
    // Tickets count up from 1, leaving 0 to mean that none is pending.
    pendingLocate_ = ++locateTickets_;
    return pendingLocate_;
}

void TDataSet::AnswerLocate(quint64 ticket, std::optional<qint64> found)
{
    // If search 3 was given up for search 4, a late answer to 3 ends here.
    if (ticket == 0 || ticket != pendingLocate_)
        return;
    // Cleared before the record moves, so a receiver that moves again does not report this search
    // as cancelled.
    pendingLocate_ = 0;
    // The record count may have shrunk since the search began; a record outside it counts as not
    // found.
    const bool landed = found && Active() && *found >= 0 && *found < recordCount_;
    answerWentRound_ = landed && roundTicket_ == ticket;
    if (landed)
        SetCurrent(*found);
    emit LocateAnswered(landed);
}

TNextMatch TDataSet::LocateNext(const QString& keyFields, const QVariant& keyValue,
                                TLocateOptions options, TLocateDirection direction)
{
    const TField& field = SearchedField(keyFields);
    // Another search: the one under way is given up.
    CancelLocate();
    return NextMatch(field, keyValue, options, direction);
}

TNextMatch TDataSet::NextMatch(const TField& field, const QVariant& keyValue,
                               TLocateOptions options, TLocateDirection direction)
{
    const bool forward = direction == TLocateDirection::Forward;
    if (const std::optional<qint64> next =
            InternalLocateNext(field, keyValue, options, current_, direction)) {
        SetCurrent(*next);
        return TNextMatch::Moved;
    }
    // A pending search goes round the end itself.
    if (LocatePending())
        return TNextMatch::None;
    // Starting outside the rows covers them all, the current record included. With matches at 2
    // and 5 and the current record 5, going forward finds nothing after 5, then 2 from -1:
    // Wrapped.
    const qint64 end = forward ? -1 : RecordCount();
    const std::optional<qint64> round =
        InternalLocateNext(field, keyValue, options, end, direction);
    if (!round) {
        // The second search pends under its own ticket; noting it lets AnswerLocate tell that the
        // answer went round.
        if (LocatePending())
            NoteLocateWentRound(pendingLocate_);
        return TNextMatch::None;
    }
    SetCurrent(*round);
    return TNextMatch::Wrapped;
}

void TDataSet::ResumeLocateNext(quint64 ticket, const TField& field, const QVariant& keyValue,
                                TLocateOptions options, TLocateDirection direction)
{
    if (ticket == 0 || ticket != pendingLocate_)
        return;
    // The wait is over, not given up: no LocateCancelled.
    pendingLocate_ = 0;
    // The guard in BeginLocateNext cleared the flag when that call returned, so it is set again
    // for this search.
    mayPend_ = true;
    const auto mayNotPend = qScopeGuard([this] { mayPend_ = false; });
    TNextMatch next = TNextMatch::None;
    try {
        next = NextMatch(field, keyValue, options, direction);
    } catch (...) {
        // Those waiting for the answer hear of the end; the caller keeps the reason.
        emit LocateAnswered(false);
        throw;
    }
    if (LocatePending())
        return;
    answerWentRound_ = next == TNextMatch::Wrapped;
    emit LocateAnswered(next != TNextMatch::None);
}

TNextMatch TDataSet::BeginLocateNext(const QString& keyFields, const QVariant& keyValue,
                                     TLocateOptions options, TLocateDirection direction)
{
    mayPend_ = true;
    const auto mayNotPend = qScopeGuard([this] { mayPend_ = false; });
    return LocateNext(keyFields, keyValue, options, direction);
}

std::optional<TMatchPosition>
TDataSet::MatchPosition(const QString& keyFields, const QVariant& keyValue, TLocateOptions options)
{
    return InternalMatchPosition(SearchedField(keyFields), keyValue, options, current_);
}

const TField& TDataSet::SearchedField(const QString& keyFields) const
{
    RequireOpen(tr("search"));
    if (keyFields.contains(u';'))
        throw Exception(tr("%1: locating by several fields (\"%2\") is not supported")
                            .arg(objectName(), keyFields));
    return *FieldByName(keyFields.trimmed());
}

void TDataSet::PrepareLocate(const QString& /*fieldName*/) {}

TField* TDataSet::AddField(const QString& fieldName, TFieldKind kind)
{
    // The index is the field's place in fields_, as Field and Value take it.
    auto* field = new TField(this, static_cast<int>(fields_.size()), fieldName, kind);
    field->setObjectName(fieldName);
    fields_.append(field);
    return field;
}

void TDataSet::ReloadRows(qint64 recordCount, qint64 current)
{
    if (!Active())
        return;
    // A search under way read the rows as they were.
    CancelLocate();
    ReplaceRows(recordCount, current);
}

void TDataSet::ReplaceRows(qint64 recordCount, qint64 current)
{
    if (!Active())
        return;
    // Both numbers are final before the signals, so a receiver of DataChanged sees the new count
    // and record together.
    recordCount_ = std::max<qint64>(recordCount, 0);
    const qint64 previous = std::exchange(
        current_, recordCount_ > 0 ? std::clamp<qint64>(current, 0, recordCount_ - 1) : -1);
    emit DataChanged();
    if (current_ != previous)
        emit CurrentRecordChanged(current_);
}

void TDataSet::ChangeRecordCount(qint64 count)
{
    ChangeRecordCount(count, current_);
}

void TDataSet::ChangeRecordCount(qint64 count, qint64 current)
{
    // An unchanged count ends here, so `current` has no effect then.
    if (!Active() || count == recordCount_)
        return;
    recordCount_ = count;
    // The count goes out first, so a view knows the new range before it hears of the current
    // record.
    emit RecordCountChanged(count);
    // As after opening: an empty data set has no current record, any other one has one.
    SetCurrent(count == 0 ? -1 : std::clamp<qint64>(current, 0, count - 1));
}

void TDataSet::SetLastError(const QString& message) const
{
    // Repainting over the same failed read thus signals once, not at each paint.
    if (message == lastError_)
        return;
    lastError_ = message;
    // A signal is no change of the data set's state, so a const read may send it.
    emit const_cast<TDataSet*>(this)->ErrorChanged(lastError_);
}

void TDataSet::SetNotice(const QString& notice) const
{
    if (notice == notice_)
        return;
    notice_ = notice;
    emit const_cast<TDataSet*>(this)->NoticeChanged(notice_);
}

void TDataSet::SetCurrent(qint64 record)
{
    if (record == current_)
        return;
    current_ = record;
    emit CurrentRecordChanged(current_);
}

void TDataSet::RequireOpen(const QString& operation) const
{
    if (!Active())
        throw Exception(
            tr("%1: cannot %2 while the data set is closed")
                .arg(objectName().isEmpty() ? tr("Data set") : objectName(), operation));
}

void TDataSet::DestroyFields()
{
    // The list is emptied before the fields are deleted, so a lookup meanwhile finds none.
    qDeleteAll(std::exchange(fields_, {}));
}
