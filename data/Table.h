#pragma once

#include "data/DataSet.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

class EConnectionLost;
class KeyMatcher;
class LocateIndex;
class QTimer;
class RecordOrder;

// A data set over one table or view of the database that the alias `DatabaseName` names,
// read-only, through the driver the alias gives: `TableName` names the table (for an alias of
// a folder, the database file in it). Its records are in the record order the driver
// describes (primary key, else rowid; a view's own order) and come through a bounded page
// cache, so a table of any size opens at once.
//
// A large table's records are counted after opening, on worker threads: until then the table
// holds the records it has seen, and RecordCountChanged tells when the count arrives.
//
// Locate on a text field ignoring case is answered by the field's locate index, which worker
// threads build when PrepareLocate asks for it, or at the field's first search. While it is being
// built a search goes through the records read so far and waits for those it needs next; with no
// build it scans. Either way a search resumes from the previous answer when the key extends the
// previous key.
//
// Another program may write the table while it is open. The driver watches for its commits;
// every search first looks (cheaply, unless a write was seen), and an idle table looks soon
// after a write is seen and at least every second. A change reloads the record count, the
// positions and the records shown, drops the locate indexes and builds again those that were
// asked for, and keeps the current record on its key (or the one after it, when it was
// deleted). The table dropped, or its columns changed, leaves no record and a LastError saying
// so; a read that fails for a passing cause (a writer's lock) keeps the rows and is tried again.
class TTable : public TDataSet {
    Q_OBJECT
    Q_PROPERTY(QString DatabaseName READ DatabaseName WRITE SetDatabaseName)
    Q_PROPERTY(QString TableName READ TableName WRITE SetTableName)

public:
    Q_INVOKABLE explicit TTable(QObject* parent = nullptr);
    ~TTable() override;

    const QString& DatabaseName() const { return databaseName_; }
    // Both names can change only while the table is closed; otherwise they raise Exception.
    void SetDatabaseName(const QString& alias);
    const QString& TableName() const { return tableName_; }
    void SetTableName(const QString& tableName);

    // The database the table was opened from, as messages name it (a file's path); empty
    // while closed.
    QString Location() const;
    // The name of the table or view that is open; empty while closed.
    QString OpenTableName() const;
    // With indexing off, every locate scans and no index is built; on by default.
    bool LocateIndexing() const { return locateIndexing_; }
    void SetLocateIndexing(bool enabled) { locateIndexing_ = enabled; }
    // Starts building `fieldName`'s locate index when it is not yet and blocks until it is
    // done; true when the index is ready. For benchmarks and tests that need the indexed path.
    bool WaitForLocateIndex(const QString& fieldName);
    // Blocks until a table opened on the engine's estimate of its size has been counted (and
    // its checkpoints found) on the worker, and shows the count. For benchmarks and tests that
    // need the exact count; the count comes by itself once the event loop runs.
    void WaitForRecordCount();
    // The bytes that `fieldName`'s finished locate index holds, its folded text included; 0
    // while it is not ready.
    std::size_t LocateIndexBytes(const QString& fieldName) const;
    // The bytes that the table's locate indexes may hold together (LocateIndexWorker's
    // DefaultBudget unless set); the least recently searched field's index goes first. Only while
    // open.
    std::size_t LocateIndexBudget() const;
    void SetLocateIndexBudget(std::size_t bytes);

    // Starts building the field's locate index, so that the searches to come find it ready.
    void PrepareLocate(const QString& fieldName) override;

protected:
    qint64 InternalOpen() override;
    void InternalClose() override;
    QVariant InternalValue(qint64 record, int field) const override;
    std::optional<qint64> InternalLocate(const TField& field, const QVariant& keyValue,
                                         TLocateOptions options) override;

private:
    struct Engine;

    void RequireClosed(const char* property) const;
    QString Describe() const;
    std::optional<qint64> Find(const TField& field, const KeyMatcher& matcher,
                               TLocateOptions options);
    bool StillMatches(const TField& field, const KeyMatcher& matcher, qint64 record);
    void ShowReconnecting(const EConnectionLost& lost) const;
    std::optional<qint64> WithinRecords(std::optional<qint64> found);
    void FollowPositions();
    std::optional<qint64> LocateText(const TField& field, const KeyMatcher& matcher,
                                     TLocateOptions options);
    std::optional<qint64> FirstConfirmed(const TField& field, const KeyMatcher& matcher,
                                         const LocateIndex& index, qint64 begin, qint64 end,
                                         qint64 from);
    std::optional<qint64> ScanFolded(const TField& field, const KeyMatcher& matcher, qint64 from);
    std::optional<qint64> Scan(const TField& field, const KeyMatcher& matcher, qint64 from);
    // The first record from `from` on where the records held run out; `found` when one of them
    // matched before.
    qint64 ScanCached(const TField& field, const KeyMatcher& matcher, qint64 from,
                      std::optional<qint64>& found) const;
    std::optional<qint64> ScanEngine(const TField& field, const KeyMatcher& matcher, qint64 from);
    bool Confirm(const TField& field, const KeyMatcher& matcher, qint64 record);
    std::shared_ptr<const LocateIndex> ReadyIndex(const TField& field) const;
    void StartIndex(const TField& field);

    void WatchForChanges();
    void NoticeChange();
    void RefreshIfChanged();
    void Refresh();
    void ReplaceEngine(std::shared_ptr<const RecordOrder> order);
    std::shared_ptr<const RecordOrder> ReadOrderAgain() const;
    void ShowNoRecords(const QString& reason);

    QString databaseName_;
    QString tableName_;
    bool locateIndexing_ = true;
    // Counts the opens, so that work queued for one opening is dropped after a reopen.
    quint64 openings_ = 0;
    std::unique_ptr<Engine> engine_;
    // A change was seen but could not be read yet (a writer's lock): the next look reads it.
    bool refreshPending_ = false;
    // The table is gone or no longer has its columns: no records until it has them again.
    bool gone_ = false;
    QTimer* noticeTimer_;
    QTimer* pollTimer_;
    // Refreshing a large table costs time: an idle table refreshes again only after four
    // times what the last refresh took, so a busy writer cannot keep the window busy.
    std::chrono::steady_clock::time_point nextIdleRefresh_;
};
