#pragma once

#include "data/engine/FieldKind.h"
#include "data/locate/LocateOptions.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <exception>
#include <functional>
#include <optional>

class TField;

enum class TDataSetState { Inactive, Opening, Browse };

// What LocateNext did: moved to the next match, went round the end to the first match (the
// last, going backward), or found no match and stayed.
enum class TNextMatch { None, Moved, Wrapped };

// A record cursor over rows in a fixed record order: open or closed, its fields, the record
// count, the current record and the moves between records, and locate. Records are numbered
// from 0 in record order. A subclass supplies the rows through the Internal* hooks.
//
// Failures raise Exception; a failed Open leaves the data set closed.
class TDataSet : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Active READ Active WRITE SetActive NOTIFY StateChanged)

public:
    explicit TDataSet(QObject* parent = nullptr);
    ~TDataSet() override;

    // True while the data set is open (browsing); false while closed or still opening.
    bool Active() const { return state_ == TDataSetState::Browse; }
    void SetActive(bool value);
    // Opening an open data set or closing a closed one does nothing.
    void Open();
    // As Open, but what may wait (a server's answer) goes on off the calling thread: the data
    // set stays Opening, not Active, until `ended` is called on this thread, with the failure or
    // with none once open. What fails at once raises here, as Open raises. Close gives the
    // opening up; `ended` is then never called.
    void BeginOpen(std::function<void(std::exception_ptr)> ended);
    void Close();
    TDataSetState State() const { return state_; }

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    TField* Field(int index) const;
    const QList<TField*>& Fields() const { return fields_; }
    // The field named `fieldName` (case-insensitive), or nullptr.
    TField* FindField(const QString& fieldName) const;
    // As FindField, but raises Exception naming the field and the data set when there is none.
    TField* FieldByName(const QString& fieldName) const;

    // 0 while closed.
    qint64 RecordCount() const { return Active() ? recordCount_ : 0; }
    // The current record, or -1 when closed or empty.
    qint64 CurrentRecord() const { return current_; }
    bool IsEmpty() const { return RecordCount() == 0; }

    // Moves clamp to the first and last record; on a closed data set they raise Exception.
    void First();
    void Last();
    void Next();
    void Prior();
    void MoveBy(qint64 distance);
    void MoveTo(qint64 record);

    // The value of `field` in `record`: a null QVariant for NULL or out of range. Never raises,
    // so that a grid may call it while painting; a subclass that cannot read the record gives a
    // null QVariant too and keeps the reason in LastError.
    QVariant Value(qint64 record, int field) const;
    // False for a record whose values could not be read (its read failed): a null Value then
    // means "unknown", not NULL. True by default.
    virtual bool HasRead(qint64 record) const
    {
        Q_UNUSED(record);
        return true;
    }
    // True when reading a record far into the data set costs about what reading the first does,
    // so that a view may look at records spread over all of it; true by default.
    virtual bool ReachesEveryRecordAtOnce() const { return true; }
    // Why the last failed read of records failed, as a user can act on it; empty when every
    // read since opening succeeded (a subclass may clear it once the cause is gone).
    const QString& LastError() const { return lastError_; }
    // A passing state that a status line can show while it lasts ("connecting again to …"),
    // no error: reads go on, and none raises for it. Empty when there is none.
    const QString& Notice() const { return notice_; }

    // Makes the first record, in record order, whose `keyFields` value matches `keyValue` the
    // current one and returns true; returns false and leaves the current record as it was
    // when none matches. `keyFields` names one field. With CaseInsensitive both sides are
    // compared case-folded; with PartialKey a text value matches when it begins with the key.
    // Raises Exception when the data set is closed, the field does not exist, or the key does
    // not convert to the field's type.
    bool Locate(const QString& keyFields, const QVariant& keyValue, TLocateOptions options);
    // As Locate, but a search that cannot be answered at once goes on off the calling thread:
    // it returns false with LocatePending() true, and LocateAnswered tells, later, how it ended;
    // the record it found then becomes the current one. A later locate, a move, ReloadRows,
    // Close or CancelLocate gives it up before that, and its answer never lands.
    bool BeginLocate(const QString& keyFields, const QVariant& keyValue, TLocateOptions options);
    bool LocatePending() const { return pendingLocate_ != 0; }
    // How far the pending locate has got, in records looked through, where that is known.
    virtual std::optional<qint64> LocateReached() const { return std::nullopt; }
    // Gives up the pending locate, if any (LocateCancelled).
    void CancelLocate();
    // Makes the next record after the current one (the previous one before it, going backward),
    // in record order, that matches as Locate matches, the current one. Past the last match it
    // goes round to the first (before the first, to the last); with one match that may be the
    // current record itself. Raises as Locate does.
    TNextMatch LocateNext(const QString& keyFields, const QVariant& keyValue,
                          TLocateOptions options, TLocateDirection direction);
    // As LocateNext, but a search that cannot be answered at once goes on off the calling thread,
    // as BeginLocate's does: it returns None with LocatePending() true, and LocateAnswered tells
    // how it ended, AnswerWentRound whether it went round the end. It is given up as
    // BeginLocate's is.
    TNextMatch BeginLocateNext(const QString& keyFields, const QVariant& keyValue,
                               TLocateOptions options, TLocateDirection direction);
    // After LocateAnswered: whether the pending BeginLocateNext that landed went round the end.
    bool AnswerWentRound() const { return answerWentRound_; }
    // Where the current record stands among the records that match as Locate matches; none
    // while the data set cannot tell without reading the whole field, which it never does for
    // this: LocatePrepared tells when it can. Raises as Locate does.
    std::optional<TMatchPosition> MatchPosition(const QString& keyFields, const QVariant& keyValue,
                                                TLocateOptions options);
    // A hint that searches on `fieldName` are coming (searching was switched on over it, or it
    // became the searched column), so a data set can prepare for them; nothing by default.
    virtual void PrepareLocate(const QString& fieldName);

signals:
    void StateChanged(TDataSetState state);
    void CurrentRecordChanged(qint64 record);
    // The rows themselves changed: opened, closed or reloaded.
    void DataChanged();
    // LastError changed: a read failed for a new reason, or (empty) the cause is gone.
    // Emitted where the read failed, which may be inside a view's painting: a receiver that
    // shows a dialog connects queued.
    void ErrorChanged(const QString& message);
    // Notice changed; emitted where it changed, which may be inside a view's painting.
    void NoticeChanged(const QString& notice);
    // The record count changed while open, the rows before the smaller count staying what they
    // were: a count that became known after opening, say.
    void RecordCountChanged(qint64 count);
    // The pending locate ended with an answer: found, and then its record is current, or not.
    void LocateAnswered(bool found);
    // The pending locate was given up before it answered.
    void LocateCancelled();
    // Searches on `fieldName` are answered from what the data set prepared for them now (its
    // index is ready): MatchPosition may answer where it could not before.
    void LocatePrepared(const QString& fieldName);

protected:
    // Opens the rows, defines the fields with AddField and returns the record count.
    virtual qint64 InternalOpen() = 0;
    virtual void InternalClose() = 0;
    // Starts opening for BeginOpen; the subclass calls EndOpen on this thread when it has
    // ended. By default the data set opens at once.
    virtual void InternalBeginOpen() { EndOpen(InternalOpen()); }
    // Stops the work InternalBeginOpen started, which has been given up; nothing by default.
    virtual void InternalCancelOpen() {}
    // The end of BeginOpen's opening: open with `recordCount` records, or failed.
    void EndOpen(qint64 recordCount);
    void EndOpen(std::exception_ptr failure);
    // Only called with 0 <= record < RecordCount() and a valid field index.
    virtual QVariant InternalValue(qint64 record, int field) const = 0;
    // The first record, in record order, whose `field` matches `keyValue` under `options`.
    // Raises Exception when the key does not convert to the field's type.
    virtual std::optional<qint64> InternalLocate(const TField& field, const QVariant& keyValue,
                                                 TLocateOptions options) = 0;
    // For InternalLocate: true inside BeginLocate, where a search that cannot answer at once
    // may call PendLocate and go on elsewhere.
    bool MayPendLocate() const { return mayPend_; }
    // Makes the running locate a pending one; returns the ticket its answer comes back with.
    quint64 PendLocate();
    // The answer of the pending locate `ticket`; dropped unless that one is still pending.
    void AnswerLocate(quint64 ticket, std::optional<qint64> found);
    // The pending locate `ticket`, a LocateNext's, goes round the end: its answer, when it
    // finds one, is there.
    void NoteLocateWentRound(quint64 ticket) { roundTicket_ = ticket; }
    // Stops the work of the pending locate, which has been given up; nothing by default.
    virtual void InternalCancelLocate() {}
    // Goes on with the pending BeginLocateNext `ticket`, which waited for something first (the
    // record's own number): searches from the current record as BeginLocateNext does, and its
    // answer, at once or pending again, lands as a pending one's. Nothing once it was given up.
    void ResumeLocateNext(quint64 ticket, const TField& field, const QVariant& keyValue,
                          TLocateOptions options, TLocateDirection direction);
    // The first record after `record` (going forward; it may be -1) or the last one before it
    // (going backward; it may be RecordCount()), in record order, whose `field` matches
    // `keyValue` under `options`; none past the end. Raises as InternalLocate does.
    virtual std::optional<qint64> InternalLocateNext(const TField& field, const QVariant& keyValue,
                                                     TLocateOptions options, qint64 record,
                                                     TLocateDirection direction) = 0;
    // Where `record` stands among the records whose `field` matches; none when that is not
    // known without reading the whole field. Raises as InternalLocate does.
    virtual std::optional<TMatchPosition> InternalMatchPosition(const TField& field,
                                                                const QVariant& keyValue,
                                                                TLocateOptions options,
                                                                qint64 record) = 0;

    TField* AddField(const QString& fieldName, TFieldKind kind);
    // For a subclass that opened on an estimate and has learned the real number of records:
    // changes the count of the open data set and signals RecordCountChanged; a current record
    // past the new end moves to the last record (CurrentRecordChanged).
    void ChangeRecordCount(qint64 count);
    // As ChangeRecordCount, the current record becoming `current` (clamped): the same record,
    // numbered anew.
    void ChangeRecordCount(qint64 count, qint64 current);

    // The rows changed while open (another program wrote them, say): there are now
    // `recordCount` records and the current record is `current`, clamped to them (none when
    // there are none). Gives up a pending locate, then signals DataChanged, then
    // CurrentRecordChanged when the current record's number changed. Does nothing while closed.
    void ReloadRows(qint64 recordCount, qint64 current);
    // As ReloadRows, but the pending locate goes on: one that waited for these rows, having
    // read none of the rows before.
    void ReplaceRows(qint64 recordCount, qint64 current);
    // Keeps why a read failed (InternalValue may call it) and signals ErrorChanged when the
    // reason is new; an empty message clears it.
    void SetLastError(const QString& message) const;
    // Signals NoticeChanged when `notice` is new; an empty one ends it.
    void SetNotice(const QString& notice) const;

private:
    void Opened(qint64 recordCount);
    void NotOpened();
    void SetCurrent(qint64 record);
    // The one field that `keyFields` names, for a search.
    const TField& SearchedField(const QString& keyFields) const;
    // LocateNext's search, once the one under way is given up.
    TNextMatch NextMatch(const TField& field, const QVariant& keyValue, TLocateOptions options,
                         TLocateDirection direction);
    void RequireOpen(const QString& operation) const;
    void DestroyFields();

    TDataSetState state_ = TDataSetState::Inactive;
    QList<TField*> fields_;
    qint64 recordCount_ = 0;
    qint64 current_ = -1;
    // Reads happen in const calls (Value), and so do their failures.
    mutable QString lastError_;
    bool mayPend_ = false;
    std::function<void(std::exception_ptr)> openEnded_;
    // The ticket of the pending locate, 0 when none is.
    quint64 pendingLocate_ = 0;
    quint64 locateTickets_ = 0;
    // The pending locate that goes round the end, and whether the last one that landed did.
    quint64 roundTicket_ = 0;
    bool answerWentRound_ = false;
    mutable QString notice_;
};
