#include "data/postgresql/PostgresChangeWatch.h"

#include "core/Exception.h"
#include "data/engine/EngineError.h"
#include "data/postgresql/PostgresConnection.h"
#include "data/postgresql/PostgresSchema.h"

#include <QtDebug>

#include <algorithm>

PostgresChangeWatch::PostgresChangeWatch(DatabaseAddress address, QString table,
                                         QByteArray readFrom, std::function<void()> noticed)
    : address_(std::move(address))
    , table_(std::move(table))
    , noticed_(std::move(noticed))
    , position_(std::move(readFrom))
{
    thread_ = std::thread([this] { Run(); });
}

QByteArray PostgresChangeWatch::LogPosition(const PostgresConnection& session)
{
    return session.Exec(LogPositionQuery(), tr("see where the log is")).Value(0, 0).toByteArray();
}

PostgresChangeWatch::~PostgresChangeWatch()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        stop_.request_stop();
        if (canceller_)
            PostgresConnection::Cancel(*canceller_);
    }
    wake_.notify_all();
    thread_.join();
}

const char* PostgresChangeWatch::LogPositionQuery()
{
    return "SELECT CASE WHEN pg_is_in_recovery() THEN pg_last_wal_replay_lsn() "
           "ELSE pg_current_wal_insert_lsn() END";
}

// The session is made on this thread, so that a server that is slow to answer never holds the
// table's. Failures are the server's or the network's: they are logged once per cause and
// tried again after a pause that doubles up to LongestPause.
void PostgresChangeWatch::Run()
{
    std::unique_ptr<PostgresConnection> session;
    std::chrono::milliseconds pause = Interval;
    QString lastFailure;
    // The first fingerprint comes at once, so that little can happen before it.
    for (auto wait = std::chrono::milliseconds(0); Wait(wait); wait = session ? Interval : pause) {
        try {
            if (!session)
                session = std::make_unique<PostgresConnection>(address_, stop_.get_token());
            // Anew each time: a statement may have connected the session again.
            Track(session->Canceller());
            Poll(*session);
            pause = Interval;
            lastFailure.clear();
        } catch (const EngineError& error) {
            // A writer holds the table locked: what it does shows at a later poll.
            if (error.Reason() != EngineError::Cause::Locked)
                Lost(session, pause, lastFailure, error);
        } catch (const Exception& error) {
            Lost(session, pause, lastFailure, error);
        }
    }
    Track(nullptr);
}

void PostgresChangeWatch::Lost(std::unique_ptr<PostgresConnection>& session,
                               std::chrono::milliseconds& pause, QString& lastFailure,
                               const Exception& error)
{
    if (error.Message() != lastFailure)
        qWarning().noquote() << error.Message();
    lastFailure = error.Message();
    Track(nullptr);
    session.reset();
    position_.reset();
    pause = std::min(pause * 2, LongestPause);
}

// The first poll reads the fingerprint before the log: a commit that the fingerprint sees
// was written to the log before it, so a log still where it was when the table was read
// proves that the fingerprint is of the table as read. One that moved may hold a change of it.
void PostgresChangeWatch::Poll(const PostgresConnection& session)
{
    if (!fingerprint_) {
        fingerprint_ = Fingerprint(session);
        const QByteArray position = LogPosition(session);
        if (position_ != position)
            Report();
        position_ = position;
        return;
    }
    const QByteArray position = LogPosition(session);
    const bool moved = !position_ || *position_ != position;
    if (moved || movedBefore_) {
        QByteArray fingerprint = Fingerprint(session);
        if (*fingerprint_ != fingerprint)
            Report();
        fingerprint_ = std::move(fingerprint);
    }
    movedBefore_ = moved;
    position_ = position;
}

// A poll does not wait for a writer's lock: what the writer does shows at a later poll.
QByteArray PostgresChangeWatch::Fingerprint(const PostgresConnection& session) const
{
    const PostgresResult result = session.ExecWaitingBriefly(
        "SELECT count(*), sum(xmin::text::int8) FROM " +
            PostgresSchema::QualifiedName(session, table_),
        tr("look for changes of table \"%1\"").arg(table_), {}, LockWaitMs);
    return result.Value(0, 0).toByteArray() + ' ' + result.Value(0, 1).toByteArray();
}

void PostgresChangeWatch::Report()
{
    changed_ = true;
    noticed_();
}

bool PostgresChangeWatch::Wait(std::chrono::milliseconds pause)
{
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, pause, [this] { return stopping_; });
}

void PostgresChangeWatch::Track(const std::shared_ptr<pg_cancel>& canceller)
{
    const std::lock_guard lock(mutex_);
    canceller_ = canceller;
}
