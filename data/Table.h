#pragma once

#include "data/DataSet.h"

#include <QString>

#include "data/locate/PendingSearch.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

struct DatabaseAddress;
class Driver;
class EConnectionLost;
class KeyMatcher;
class EngineConnection;
class OpenTable;
class OpenTableSource;
class RecordOrder;
class TableOpening;
class TableSearch;
class TableWatch;
class CallbackGate;
struct TableAddress;

// A data set over one table or view of the database that the alias `DatabaseName` names,
// read-only, through the driver the alias gives: `TableName` names the table (for an alias of
// a folder, the database file in it). Its records are in the record order the driver
// describes (primary key, else rowid; a view's own order) and come through a bounded page
// cache, so a table of any size opens at once.
//
// A large table's records are counted after opening, on a worker thread: until then the table
// holds the records it has seen, and RecordCountChanged tells when the count arrives.
//
// Locate goes through Search(), a TableSearch over the open table: a text field searched
// ignoring case is answered by the field's locate index, which worker threads build when
// PrepareLocate asks for it, or at the field's first search. Through BeginLocate, a search of
// a table larger than SearchedWithinKey, or of one whose count is not known yet (an endless or
// slow view opens on the rows it gave), that cannot be answered at once goes on as a
// PendingSearch, on a thread and a connection of its own; an answer past the records counted so
// far lands once the count is in.
//
// Another program may write the table while it is open: a TableWatch follows its writes. A
// found record is confirmed by its key, read now, where the driver's notice of changes may
// come late (a server's poll): when the server holds something else, the table is read
// again and the search answers from that.
//
// A lost connection is no error: Notice says the table connects again, reads not held show
// empty, searches are silent, and the next read or look for changes connects again; the
// table is then read again, keeping its current record.
//
// A refresh reads the new record order off this thread (see TableWatch). While it reads, a
// search through BeginLocate goes pending and runs once the new rows are in; any other search
// waits for the read. A search pending when the refresh began is given up.
//
// Shutdown: the open table's counter, the search's builds, a pending search, a refresh and the
// driver's notices run on other threads or come queued. Close (and the destructor, which
// closes), and a refresh as it swaps the new open table in, wait for none of them: each is
// asked to stop and handed to the WorkerReaper, which destroys them in this order, each
// waiting for its threads: a pending search, the builds (which read the open table, and write
// the kept indexes), then the open table with its counter and its connection. So what a
// worker's callback captures is guaranteed this way:
//  - the open table a worker reads lives until that worker is destroyed, by the reaper's order;
//  - this table may go before its old workers do: every callback that reaches it (the
//    counter's, the builds' index-ready, a pending search's answer, the watch's notice and the
//    refresh's end) passes the table's CallbackGate, which the destructor closes, and only
//    queues a call to this thread, where the opening, the start or the ticket it carries tells
//    whether it is still wanted. No member order is relied on.
// WorkerReaper::Wait waits for the workers of a closed table.
class TTable : public TDataSet {
    Q_OBJECT
    Q_PROPERTY(QString DatabaseName READ DatabaseName WRITE SetDatabaseName)
    Q_PROPERTY(QString TableName READ TableName WRITE SetTableName)
    Q_PROPERTY(bool ChangesPolled READ ChangesPolled NOTIFY ChangesPolledChanged)

public:
    // A table counted at up to this many records is searched within the key, even through
    // BeginLocate: it is read in a few milliseconds.
    static constexpr qint64 SearchedWithinKey = 100'000;
    // For tests: the records up to which this table is searched within the key instead.
    void SetSearchedWithinKey(qint64 records) { searchedWithinKey_ = records; }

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

    // The search over the open table, and its seams for tests and benchmarks; its settings
    // hold across opens.
    TableSearch& Search() const { return *search_; }
    // Blocks until a table opened on the engine's estimate of its size has been counted (and
    // its checkpoints found) on the worker, and shows the count. For benchmarks and tests that
    // need the exact count; the count comes by itself once the event loop runs. Raises
    // Exception when counting failed again.
    void WaitForRecordCount();

    // Starts building the field's locate index, so that the searches to come find it ready.
    void PrepareLocate(const QString& fieldName) override;
    std::optional<qint64> LocateReached() const override;
    // A record is read once its page is held; one whose page failed to read is not.
    bool HasRead(qint64 record) const override;
    // With dense keys, or once counted at open (the checkpoints on the way are then few), a
    // record anywhere is one page read away.
    bool ReachesEveryRecordAtOnce() const override;

    // True while the open table's changes by other programs can only be looked for, at each
    // search and once a second, because the system does not tell of them (a network file
    // system, no file notifications); a user may wait up to a second to see another program's
    // commit. False while closed.
    bool ChangesPolled() const;

signals:
    void ChangesPolledChanged(bool polled);

protected:
    qint64 InternalOpen() override;
    // Connects and reads the table's order on a thread of its own; Notice says what it waits
    // for meanwhile.
    void InternalBeginOpen() override;
    void InternalCancelOpen() override;
    void InternalClose() override;
    QVariant InternalValue(qint64 record, int field) const override;
    std::optional<qint64> InternalLocate(const TField& field, const QVariant& keyValue,
                                         TLocateOptions options) override;
    void InternalCancelLocate() override;
    std::optional<qint64> InternalLocateNext(const TField& field, const QVariant& keyValue,
                                             TLocateOptions options, qint64 record,
                                             TLocateDirection direction) override;
    std::optional<TMatchPosition> InternalMatchPosition(const TField& field,
                                                        const QVariant& keyValue,
                                                        TLocateOptions options,
                                                        qint64 record) override;

private:
    friend class TableWatch;

    void RequireClosed(const char* property) const;
    QString NameForMessages() const;
    // The driver and address the names give; raises Exception when they give none.
    std::pair<const Driver*, TableAddress> Resolved() const;
    // Opens over `connection`, which reads the table `order` belongs to; returns the count.
    qint64 Opened(const Driver& driver, const TableAddress& address,
                  std::unique_ptr<EngineConnection> connection,
                  std::shared_ptr<const RecordOrder> order);
    // Called by name from the event loop once the opening's thread has ended.
    Q_INVOKABLE void TakeOpening();
    std::unique_ptr<OpenTable> NewOpenTable(const Driver& driver, const DatabaseAddress& database,
                                            std::unique_ptr<EngineConnection> connection,
                                            std::shared_ptr<const RecordOrder> order);
    // Over the same connection, after a change: the search starts again over the new table.
    void Reopen(std::shared_ptr<const RecordOrder> order);
    // The workers' and the open table's destruction is left to the WorkerReaper.
    void HandOverWorkers();
    // For the watch: a refresh begins, which gives up the search under way; the new rows are in
    // (a search that waited for them goes on); the search that waited runs, whether or not the
    // refresh succeeded.
    void RefreshBegins();
    void ReloadAfterRefresh(qint64 recordCount, qint64 current);
    void LocateAfterRefresh();
    // Leaves the search (F3's, when `next` says which way) for after the refresh under way.
    std::optional<qint64> AwaitRefresh(const TField& field, const QVariant& keyValue,
                                       TLocateOptions options,
                                       std::optional<TLocateDirection> next = std::nullopt);
    // Called by name from the event loop once the counter noted which opening its count is
    // for: the threads share only that atomic, not a functor carried by Qt's event queue.
    Q_INVOKABLE void TakeCountNotice();
    void StartSearch();
    template <typename Answer> Answer Searching(const std::function<Answer()>& search);
    // The search itself, a lost connection made silent.
    template <typename Answer> Answer Answering(const std::function<Answer()>& search);
    // The record `find` finds, confirmed by its key; found again after a refresh when the
    // database holds another value for it now.
    std::optional<qint64> Confirmed(int field, const KeyMatcher& matcher,
                                    const std::function<std::optional<qint64>()>& find);
    bool StillMatches(int field, const KeyMatcher& matcher, qint64 record);
    // Says on Notice that the table connects again, once.
    void ShowReconnecting(const EConnectionLost& lost) const;
    std::optional<qint64> WithinRecords(std::optional<qint64> found);
    void FollowCount();
    std::optional<qint64> LocateOrPend(const TField& field, const KeyMatcher& matcher,
                                       const QVariant& keyValue);
    std::optional<qint64> LocateNextOrPend(const TField& field, const KeyMatcher& matcher,
                                           const QVariant& keyValue, qint64 record,
                                           TLocateDirection direction);
    // Whether a locate through BeginLocate may go on after the call.
    bool MaySearchAfterCall() const;
    // Makes `work`, a PendingSearch's, the pending locate.
    template <typename Work> void StartPending(Work work);
    // An answer past the records shown waits for the count, unless it is known already.
    std::optional<qint64> WithinRecordsOrAwait(quint64 ticket, std::optional<qint64> found);
    void LandPending(quint64 ticket, std::optional<qint64> found, const QString& error,
                     bool wentRound);
    // Called by name from the event loop once a worker left its news in the members below, so
    // that no functor of ours crosses Qt's event queue, which ThreadSanitizer does not see.
    Q_INVOKABLE void TakePendingAnswer();
    Q_INVOKABLE void TakeIndexesReady();
    void LandBeyondCount();
    bool ConfirmsLater(qint64 found, quint64 ticket = 0);
    void LocateNextAfterCount();
    // Makes the pending search, if any, one of those ending.
    void EndPending();

    // Closed by the destructor: the workers' callbacks reach this table only while it is open.
    const std::shared_ptr<CallbackGate> gate_;
    QString databaseName_;
    QString tableName_;
    // Counts the opens, so that work queued for one opening is dropped after a reopen.
    quint64 openings_ = 0;
    // The opening the counter has news for; 0 once taken.
    std::atomic<quint64> countNoticed_ = 0;
    // While opening off the calling thread.
    std::unique_ptr<TableOpening> opening_;
    std::unique_ptr<OpenTable> open_;
    std::unique_ptr<OpenTableSource> source_;
    const std::unique_ptr<TableSearch> search_;
    TableWatch* watch_;
    // The pending search, its ticket and its key; it reads the open table, so it goes first.
    struct PendingKey {
        int Field = -1;
        QVariant Key;
        TLocateOptions Options;
        // F3's search, whose answer is no key's for the next key to start from.
        bool Next = false;
        TLocateDirection Direction = TLocateDirection::Forward;
    };
    std::unique_ptr<PendingSearch> pending_;
    quint64 pendingTicket_ = 0;
    PendingKey pendingKey_;
    // A pending locate's ticket and answer, waiting for the count to reach the answer.
    std::optional<std::pair<quint64, qint64>> beyondCount_;
    // F3 from a record numbered from the end, waiting for the count to give it its own number.
    struct NextAfterCount {
        quint64 Ticket = 0;
        int Field = -1;
        QVariant Key;
        TLocateOptions Options;
        TLocateDirection Direction = TLocateDirection::Forward;
    };
    std::optional<NextAfterCount> nextAfterCount_;
    // The current record a refresh found past the rows counted so far, and the row shown
    // meanwhile: the first is current again once the count reaches it, unless the user moved.
    std::optional<std::pair<qint64, qint64>> currentAfterCount_;
    // The pending locate's ticket while it waits for the refresh under way, its key in
    // pendingKey_.
    quint64 refreshTicket_ = 0;
    // What the workers left for this thread: the latest pending search's answer, with its
    // ticket, and the fields whose index is ready, with their opening.
    std::mutex fromWorkers_;
    std::optional<std::pair<quint64, PendingSearch::Answer>> pendingAnswer_;
    std::vector<std::pair<quint64, int>> indexesReady_;
    qint64 searchedWithinKey_ = SearchedWithinKey;
};
