#pragma once

#include "data/DataSet.h"

#include <QStringList>
#include <QVariant>

#include <functional>

// A data set over rows computed on demand, so a test can open millions of records without
// storing them. It counts every value read, to show who reads what.
class TMemoryDataSet : public TDataSet {
    Q_OBJECT

public:
    using Generator = std::function<QVariant(qint64 record, int field)>;

    TMemoryDataSet(QStringList fieldNames, qint64 recordCount, Generator generator,
                   QObject* parent = nullptr);
    // Text rows held as given.
    TMemoryDataSet(QStringList fieldNames, QList<QStringList> rows, QObject* parent = nullptr);
    ~TMemoryDataSet() override;

    // The kinds of the fields, in field order, from the next Open; every field is Text without.
    void SetFieldKinds(QList<TFieldKind> kinds) { fieldKinds_ = std::move(kinds); }
    // Grows or shrinks the rows while open, as a count that arrives late does.
    void Resize(qint64 recordCount);

    qint64 ValueReads() const { return valueReads_; }
    void ResetValueReads() { valueReads_ = 0; }

    // As a data set does when a read fails: keeps `message` as its LastError.
    void FailRead(const QString& message) { SetLastError(message); }
    // As a data set does when another program changed its rows while open.
    void ChangeRows(qint64 recordCount, qint64 current);
    // As a data set far from its records does (a server before it has learned where they lie).
    void SetReachesEveryRecordAtOnce(bool value) { reachesEveryRecord_ = value; }
    bool ReachesEveryRecordAtOnce() const override { return reachesEveryRecord_; }
    // The records whose read fails from now on, as a dropped connection's do.
    void SetUnread(std::function<bool(qint64 record)> unread) { unread_ = std::move(unread); }
    bool HasRead(qint64 record) const override { return !unread_ || !unread_(record); }
    // The next BeginLocate pends until AnswerPending, as a search waiting for records still
    // being read does.
    void PendNextLocate() { pendNext_ = true; }
    void AnswerPending(std::optional<qint64> found) { AnswerLocate(pendingTicket_, found); }
    // Whether MatchPosition answers, as a table's does once its field's index is ready; on by
    // default. Switching it on signals LocatePrepared for every field.
    void SetPositionsKnown(bool known);

protected:
    qint64 InternalOpen() override;
    void InternalClose() override;
    QVariant InternalValue(qint64 record, int field) const override;
    std::optional<qint64> InternalLocate(const TField& field, const QVariant& keyValue,
                                         TLocateOptions options) override;
    std::optional<qint64> InternalLocateNext(const TField& field, const QVariant& keyValue,
                                             TLocateOptions options, qint64 record,
                                             TLocateDirection direction) override;
    std::optional<TMatchPosition> InternalMatchPosition(const TField& field,
                                                        const QVariant& keyValue,
                                                        TLocateOptions options,
                                                        qint64 record) override;

private:
    bool Matches(qint64 record, const TField& field, const QString& key,
                 TLocateOptions options) const;

    QStringList fieldNames_;
    QList<TFieldKind> fieldKinds_;
    qint64 recordCount_;
    Generator generator_;
    mutable qint64 valueReads_ = 0;
    bool reachesEveryRecord_ = true;
    std::function<bool(qint64 record)> unread_;
    bool positionsKnown_ = true;
    bool pendNext_ = false;
    quint64 pendingTicket_ = 0;
};
