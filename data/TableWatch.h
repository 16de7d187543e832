#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>

class QTimer;
class RecordOrder;
class TTable;

// Follows another program's writes to an open TTable. The driver watches for commits; the
// table looks before every search (cheaply, unless a write was seen), and an idle table looks
// soon after a write is seen and at least every second. A change refreshes the table: the
// record count, the positions and the records shown are read again, the locate indexes built
// again, and the current record kept on its key (or the one after it, when it was deleted).
// The table dropped, or its columns changed, leaves no record and a LastError saying so; a
// read that fails for a passing cause (a writer's lock) keeps the rows and is tried again. So
// does a lost connection: the table connects again when it looks next, and then refreshes.
//
// The driver's notice, which comes on its own thread, reaches the watch queued and only while
// the same Start holds: Stop, which the table calls in its close before its connection goes,
// drops the notices still queued.
class TableWatch : public QObject {
    Q_OBJECT

public:
    explicit TableWatch(TTable& table);

    // Watches the table just opened.
    void Start();
    void Stop();
    // Reads a change seen before a search answers; false when the table has no records to
    // search, being gone.
    bool Refreshed();
    // Reads the table again now, its data found older than the database's; false when it
    // was not read again (a passing cause) or has no records, being gone.
    bool RefreshNow();
    // Whether the driver can only look for changes (TTable::ChangesPolled).
    bool Polled() const { return polled_; }

private:
    Q_INVOKABLE void TakeNotice();
    void FollowPolling();
    void Notice();
    void RefreshIfChanged();
    bool Refresh();
    std::shared_ptr<const RecordOrder> ReadOrderAgain() const;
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
    // Refreshing a large table costs time: an idle table refreshes again only after four
    // times what the last refresh took, so a busy writer cannot keep the window busy.
    std::chrono::steady_clock::time_point nextIdleRefresh_;
};
