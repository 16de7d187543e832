#pragma once

#include "data/engine/DatabaseAddress.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

class Exception;
class PostgresConnection;
struct pg_cancel;

// Watches one table of a server for commits that other clients make, by a poll on a session of
// its own, the first at once. A poll asks where the server's write-ahead log is (on a standby, how
// far it has replayed): one call that reads no table. Only when that moved, in this poll or the one
// before (a commit becomes visible just after its record is written), does it read the table's
// fingerprint, its row count and the sum of its rows' xmin, which any committed insert, update,
// delete or truncate changes; a change of the fingerprint is a change of the table.
//
// A lost session is connected again at a later poll, the pause between tries growing; what the
// table became meanwhile is known by the fingerprint, so a server that restarts with the same
// rows is no change.
class PostgresChangeWatch {
    Q_DECLARE_TR_FUNCTIONS(PostgresChangeWatch)

public:
    static constexpr std::chrono::milliseconds Interval{500};
    static constexpr std::chrono::milliseconds LongestPause{8000};
    // How long a fingerprint waits for a lock that another session holds on the table.
    static constexpr int LockWaitMs = 50;

    // Watches `table` of the database at `address`, read by the table from where the log was
    // at `readFrom` on (LogPosition before the table was read). `noticed` is called from the
    // watch's thread after each change it sees.
    PostgresChangeWatch(DatabaseAddress address, QString table, QByteArray readFrom,
                        std::function<void()> noticed);
    ~PostgresChangeWatch();
    PostgresChangeWatch(const PostgresChangeWatch&) = delete;
    PostgresChangeWatch& operator=(const PostgresChangeWatch&) = delete;

    // True once after each change seen since the last true answer; no I/O.
    bool Changed() { return changed_.exchange(false); }

    // The statement that says where the log is, on a primary or a standby.
    static const char* LogPositionQuery();
    // Where the log is now; raises Exception when the server cannot tell.
    static QByteArray LogPosition(const PostgresConnection& session);

private:
    void Run();
    void Poll(const PostgresConnection& session);
    QByteArray Fingerprint(const PostgresConnection& session) const;
    void Report();
    // Drops the session after `error`, to connect again after a longer pause.
    void Lost(std::unique_ptr<PostgresConnection>& session, std::chrono::milliseconds& pause,
              QString& lastFailure, const Exception& error);
    // Waits `pause` or until the watch stops; false when it stops.
    bool Wait(std::chrono::milliseconds pause);
    void Track(const std::shared_ptr<pg_cancel>& canceller);

    const DatabaseAddress address_;
    const QString table_;
    const std::function<void()> noticed_;
    std::atomic<bool> changed_{false};

    // The poll thread's alone.
    std::optional<QByteArray> position_;
    // The first poll reads the table whatever the log says: a commit written just before the
    // first position was read may have become visible only after the first fingerprint.
    bool movedBefore_ = true;
    std::optional<QByteArray> fingerprint_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    // Asked when stopping, so that a connect under way gives up.
    std::stop_source stop_;
    std::shared_ptr<pg_cancel> canceller_;
    std::thread thread_;
};
