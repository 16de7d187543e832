#pragma once

#include "data/TableRefresh.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class EngineConnection;
class QTimer;
class RecordOrder;
class TTable;
struct TableDescription;

// Follows another program's writes to an open TTable. The driver watches for commits; the
// table looks before every search (cheaply, unless a write was seen), and an idle table looks
// soon after a write is seen and at least every second. A change refreshes the table: the
// record count, the positions and the records shown are read again, the locate indexes built
// again, and the current record kept on its key (or the one after it, when it was deleted).
// The table dropped, or its columns changed, leaves no record and a LastError saying so; a
// read that fails for a passing cause (a writer's lock) keeps the rows and is tried again. So
// does a lost connection: the table connects again when it looks next, and then refreshes.
//
// A refresh reads the new record order on a thread and a connection of its own (TableRefresh)
// and swaps it in on the table's thread once read; a search meanwhile waits for it (the table
// makes it pending, or waits for the read). While the table connects again, it refreshes on its
// own connection, as it finds it connected.
//
// The driver's notice, which comes on its own thread, reaches the watch queued and only while
// the same Start holds: Stop, which the table calls in its close before its connection goes,
// drops the notices still queued and gives up a refresh under way. Both callbacks pass the
// table's CallbackGate, since the threads that call them may outlive the table.
class TableWatch : public QObject {
    Q_OBJECT

public:
    explicit TableWatch(TTable& table);

    // Watches the table just opened.
    void Start();
    void Stop();
    // Looks for a change before a search answers, and begins to refresh when it sees one; false
    // when the table has no records to search, being gone.
    bool Refreshed();
    // True while a refresh reads the table off this thread.
    bool Refreshing() const { return refresh_ != nullptr; }
    // Waits for the refresh under way, if any, and swaps it in; false when the table has no
    // records to search, being gone.
    bool FinishRefresh();
    // Reads the table again now, its data found older than the database's; false when it
    // was not read again (a passing cause) or has no records, being gone.
    bool RefreshNow();
    // Whether the driver can only look for changes (TTable::ChangesPolled).
    bool Polled() const { return polled_; }

private:
    Q_INVOKABLE void TakeNotice();
    // Called by name from the event loop once the refresh's thread has ended.
    Q_INVOKABLE void TakeRefresh();
    void FollowPolling();
    void Notice();
    void RefreshIfChanged();
    void BeginRefresh();
    void RefreshBegins();
    // Refreshes on the table's own connection, or swaps in the refresh under way.
    bool Refresh();
    bool Land(TableRefresh::Result result);
    bool Apply(const std::function<TableRefresh::Reading()>& read);
    TableRefresh::Reader ReaderOfCurrent() const;
    static TableRefresh::Reading ReadAgain(EngineConnection& connection,
                                           const TableDescription& was,
                                           const std::optional<RecordKey>& current);
    static std::shared_ptr<const RecordOrder> ReadOrderAgain(EngineConnection& connection,
                                                             const TableDescription& was);
    void ShowNoRecords(const QString& reason);

    TTable& table_;
    QTimer* noticeTimer_;
    QTimer* pollTimer_;
    // Counts the starts, so that a notice queued before a Stop is dropped.
    quint64 starts_ = 0;
    bool watching_ = false;
    // A change was seen but could not be read yet (a writer's lock): the next look reads it.
    bool pending_ = false;
    // The table is gone or no longer has its columns: no records until it has them again.
    bool gone_ = false;
    // A refresh met a passing cause (a writer's lock), which LastError tells until one succeeds.
    bool delayed_ = false;
    bool polled_ = false;
    // The start the driver's notice is for, 0 once taken.
    std::atomic<quint64> noticed_ = 0;
    // The refresh under way, the current record when it began, and when it began.
    std::unique_ptr<TableRefresh> refresh_;
    qint64 refreshedFrom_ = -1;
    std::chrono::steady_clock::time_point refreshBegan_;
    // Refreshing a large table costs time: an idle table refreshes again only after four
    // times what the last refresh took, so a busy writer cannot keep the window busy.
    std::chrono::steady_clock::time_point nextIdleRefresh_;
};
