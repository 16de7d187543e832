/*
 * Reads through a table's keys in record order on a background thread, counting the records and
 * keeping the key at each checkpoint. Run wraps the pass, stores its result or its error together
 * with the finished flag, then wakes the waiters and calls back. Take and Wait give other threads
 * access to that result.
 */
#include "data/records/PositionsWorker.h"

#include "data/records/RecordOrder.h"
#include "data/records/RecordPositions.h"
#include "data/engine/Driver.h"
#include "data/engine/EngineConnection.h"
#include "data/engine/RowCursor.h"

#include <QtDebug>

namespace {
// How many keys the pass reads between two looks at whether it should stop.
constexpr qint64 stopCheckKeys = 4096;

// Not derived from std::exception, so that Run can tell a stop from a failure and logs no warning
// for it.
class Stopped {};
} // namespace

PositionsWorker::PositionsWorker(const Driver& driver, DatabaseAddress database,
                                 std::shared_ptr<const RecordOrder> order,
                                 std::function<void()> done)
    : driver_(driver)
    , database_(std::move(database))
    , order_(std::move(order))
    , done_(std::move(done))
    , thread_([this](const std::stop_token& stop) { Run(stop); })
{
}

PositionsWorker::~PositionsWorker()
{
    thread_.request_stop();
}

std::optional<PositionsWorker::Learned> PositionsWorker::Take()
{
    const std::lock_guard lock(mutex_);
    return std::exchange(learned_, std::nullopt);
}

void PositionsWorker::Wait() const
{
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return finished_; });
}

void PositionsWorker::Run(const std::stop_token& stop)
{
    Learned learned;
    try {
        learned = Pass(stop);
    } catch (const Stopped&) {
        learned.Error = tr("stopped");
    } catch (const std::exception& error) {
        qWarning().noquote() << "Cannot count the records:" << error.what();
        learned.Error = QString::fromUtf8(error.what());
    }
    {
        const std::lock_guard lock(mutex_);
        // Set under one lock with finished_, so that a caller back from Wait finds the result
        // unless it was already taken.
        learned_ = std::move(learned);
        finished_ = true;
    }
    ended_.notify_all();
    // The mutex is free by now, so the callback may call Take; a stop already asked for skips it.
    if (!stop.stop_requested())
        done_();
}

PositionsWorker::Learned PositionsWorker::Pass(const std::stop_token& stop) const
{
    const std::unique_ptr<EngineConnection> connection = driver_.Connect(database_);
    ReadRequest keys;
    keys.WithKey = true;
    keys.Action = tr("count the records of table \"%1\"").arg(order_->Table().Name);
    const std::unique_ptr<RowCursor> cursor = connection->Read(order_->Table(), keys);
    Learned learned;
    learned.Checkpoints.reserve(
        std::size_t(order_->Count() / RecordPositions::CheckpointSpacing + 1));
    for (; cursor->Next(); ++learned.Count) {
        // Count is still the zero-based number of the record just read, so the first look comes at
        // record 0.
        if (learned.Count % stopCheckKeys == 0 && stop.stop_requested())
            throw Stopped();
        if (learned.Count > 0 && learned.Count % RecordPositions::CheckpointSpacing == 0)
            learned.Checkpoints.push_back(cursor->Key());
    }
    return learned;
}
