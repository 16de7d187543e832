/*
 * Counts a table's records in the background, by key ranges shared among workers or by one keyset
 * pass that also collects checkpoints. Run sleeps until a count is wanted, tries it, and goes back
 * to waiting after a hold, a failure or a success. Counts reported from outside through
 * RangeCounted and TableCounted end in the same Finish as the thread's own, and the first to
 * arrive is kept for Take or Wait.
 */
#include "data/records/RecordCounter.h"

#include "core/EAbort.h"
#include "core/Exception.h"
#include "data/engine/Driver.h"
#include "data/engine/EngineConnection.h"
#include "data/engine/RowCursor.h"
#include "data/records/RecordOrder.h"
#include "data/records/RecordPositions.h"
#include "data/records/WorkerPriority.h"
#include "data/records/WorkerStepHook.h"
#include "data/records/WorkerThreads.h"

#include <QtDebug>

namespace {
// How many rows a read goes through between two looks at whether it should stop.
constexpr qint64 stopCheckRows = 4096;
} // namespace

RecordCounter::RecordCounter(const Driver& driver, DatabaseAddress database,
                             std::shared_ptr<const RecordOrder> order,
                             std::vector<ReadRequest> ranges, std::function<void()> counted)
    : driver_(driver)
    , database_(std::move(database))
    , order_(std::move(order))
    , ranges_(std::move(ranges))
    , counted_(std::move(counted))
    , rangeCounts_(ranges_.size())
    , thread_([this](const std::stop_token& stop) { Run(stop); })
{
}

RecordCounter::~RecordCounter()
{
    Stop();
}

void RecordCounter::Stop()
{
    WorkerThreads::StopAndJoin(thread_, mutex_, changed_);
}

void RecordCounter::AskToStop()
{
    WorkerThreads::AskToStop(thread_, mutex_, changed_);
}

// Hands the count over once; known_ stays set, so taking it does not start another count.
std::optional<RecordCounter::Counted> RecordCounter::Take()
{
    const std::lock_guard lock(mutex_);
    return std::exchange(count_, std::nullopt);
}

std::optional<RecordCounter::Counted> RecordCounter::Wait()
{
    std::unique_lock lock(mutex_);
    // Clearing the error of an earlier attempt lets Run try again, so what is raised below is the
    // new attempt's failure. While holds remain that attempt cannot start, and this call blocks
    // until they are released.
    if (!error_.isEmpty()) {
        error_.clear();
        changed_.notify_all();
    }
    changed_.wait(lock, [&] { return known_ || !error_.isEmpty() || !thread_.joinable(); });
    if (!known_ && !error_.isEmpty())
        throw Exception(error_);
    return std::exchange(count_, std::nullopt);
}

void RecordCounter::RangeCounted(int range, qint64 records)
{
    if (!ByRanges())
        return;
    Counted counted;
    {
        const std::lock_guard lock(mutex_);
        // Overwrites rather than adds, so a range reported twice enters the total once. With slots
        // of 5, none and 7 nothing is told yet; when 4 fills the gap, 16 goes to Finish.
        rangeCounts_[std::size_t(range)] = records;
        if (known_)
            return;
        for (const std::optional<qint64>& count : rangeCounts_) {
            if (!count)
                return;
            counted.Count += *count;
        }
    }
    Finish(std::move(counted));
}

// A keyset count is left to Pass, since a bare total would end it without its checkpoints.
void RecordCounter::TableCounted(qint64 records)
{
    if (ByRanges())
        Finish({records, {}});
}

// Holds add up: two need two releases. No one is woken, as a hold can only make Wanted false;
// range reads notice it at their next check.
void RecordCounter::Hold()
{
    ++holds_;
}

void RecordCounter::Release()
{
    // Changed under the mutex, so that Run cannot test the old number and then miss the wake-up.
    const std::lock_guard lock(mutex_);
    --holds_;
    changed_.notify_all();
}

void RecordCounter::Run(const std::stop_token& stop)
{
    WorkerPriority::LowerThisThread();
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop.stop_requested() || Wanted(); });
            if (stop.stop_requested())
                return;
        }
        try {
            if (ByRanges())
                CountByRanges(stop);
            else
                Finish(Pass(stop));
        } catch (const Stopped&) {
            // Counted later, once nothing holds the counter.
        } catch (const EAbort&) {
            // Stopped while connecting.
        } catch (const std::exception& error) {
            qWarning().noquote() << "Cannot count the records:" << error.what();
            Fail(QString::fromUtf8(error.what()));
        }
        if (stop.stop_requested())
            return;
    }
}

// A failure stays in error_ and keeps this false, so Run does not retry until Wait clears it.
bool RecordCounter::Wanted() const
{
    return !known_ && error_.isEmpty() && holds_ == 0;
}

// One range is counted by the engine, which may know without reading the rows.
void RecordCounter::CountByRanges(const std::stop_token& stop)
{
    if (ranges_.size() == 1) {
        CheckStep(0, stop);
        const std::unique_ptr<EngineConnection> connection = driver_.ConnectUnless(database_, stop);
        return Finish({connection->CountRecords(order_->Table()), {}});
    }
    std::atomic<int> next = 0;
    std::atomic<bool> failed = false;
    // Each worker draws its next index from the shared counter, so no two read the same range in
    // one run. With 10 ranges and 4 threads available, 4 workers are asked for.
    WorkerThreads::Run(std::min(WorkerThreads::Available(), int(ranges_.size())), [&](int) {
        try {
            std::unique_ptr<EngineConnection> connection;
            for (int r = next++; r < int(ranges_.size()) && !failed; r = next++) {
                {
                    const std::lock_guard lock(mutex_);
                    // Already counted before an interruption, or reported through RangeCounted:
                    // only the missing ranges are read.
                    if (rangeCounts_[std::size_t(r)])
                        continue;
                }
                CheckStep(r, stop);
                if (!connection)
                    connection = driver_.ConnectUnless(database_, stop);
                CountRange(*connection, r, stop);
            }
        } catch (...) {
            // Keeps the other workers from starting another range; one already being read goes on
            // to its end or its own check.
            failed = true;
            throw;
        }
    });
}

void RecordCounter::CountRange(EngineConnection& connection, int range, const std::stop_token& stop)
{
    ReadRequest request = ranges_[std::size_t(range)];
    request.Action = tr("count the records of table \"%1\"").arg(order_->Table().Name);
    const std::unique_ptr<RowCursor> cursor = connection.Read(order_->Table(), request);
    qint64 records = 0;
    while (cursor->Next()) {
        // A range given up halfway reports nothing and is read again from its first row.
        if (++records % stopCheckRows == 0 && GivesWay(stop))
            throw Stopped();
    }
    RangeCounted(range, records);
}

RecordCounter::Counted RecordCounter::Pass(const std::stop_token& stop) const
{
    CheckStep(0, stop);
    const std::unique_ptr<EngineConnection> connection = driver_.ConnectUnless(database_, stop);
    ReadRequest keys;
    keys.WithKey = true;
    keys.Action = tr("count the records of table \"%1\"").arg(order_->Table().Name);
    const std::unique_ptr<RowCursor> cursor = connection->Read(order_->Table(), keys);
    Counted counted;
    counted.Checkpoints.reserve(
        std::size_t(order_->Count() / RecordPositions::CheckpointSpacing + 1));
    for (; cursor->Next(); ++counted.Count) {
        if (counted.Count % stopCheckRows == 0 && stop.stop_requested())
            throw Stopped();
        if (counted.Count > 0 && counted.Count % RecordPositions::CheckpointSpacing == 0)
            counted.Checkpoints.push_back(cursor->Key());
    }
    return counted;
}

void RecordCounter::CheckStep(int range, const std::stop_token& stop) const
{
    if (GivesWay(stop))
        throw Stopped();
    switch (WorkerStepHook::At({-1, range})) {
    case WorkerStepHook::Fault::Fail:
        throw WorkerStepHook::Failure(order_->Table().Name);
    case WorkerStepHook::Fault::Stop:
        throw Stopped();
    case WorkerStepHook::Fault::None:
        break;
    }
}

// The keyset pass reads on one thread and does not give way.
bool RecordCounter::GivesWay(const std::stop_token& stop) const
{
    return stop.stop_requested() || (ByRanges() && holds_ > 0);
}

void RecordCounter::Finish(Counted counted)
{
    {
        const std::lock_guard lock(mutex_);
        // A later count is dropped, so the callback runs at most once.
        if (known_)
            return;
        known_ = true;
        count_ = std::move(counted);
    }
    changed_.notify_all();
    // Called without the mutex, so that the callback may call Take.
    if (counted_)
        counted_();
}

// The callback is not called: a failure is raised by Wait, unless a count became known in the
// meantime.
void RecordCounter::Fail(const QString& reason)
{
    const std::lock_guard lock(mutex_);
    error_ = reason;
    changed_.notify_all();
}
