#pragma once

#include "data/engine/Cell.h"
#include "data/engine/DatabaseAddress.h"
#include "data/engine/ReadRequest.h"

#include <QCoreApplication>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class Driver;
class EngineConnection;
class RecordOrder;

// Counts the records of a table that opened on the engine's estimate of its size, on a thread
// of its own started with it. There are two ways:
//  - by ranges, for a driver that reads key ranges of an integer key: the ranges (RecordRanges)
//    are counted in parallel, and a build of a locate index that reads a range whole counts it
//    too (RangeCounted). Builds read every range on every core as well, so the counter gives
//    way while one runs (Hold, Release);
//  - by one keyset pass over the keys in record order, which keeps every
//    RecordPositions::CheckpointSpacing-th key as well.
// A failed count is tried again when waited for.
//
// `counted` runs once the count is known, on the counter's thread or on the thread that
// reported the last range; it may capture what its owner guarantees to outlive both the
// counter's Stop (or its destruction) and the readers that report ranges to it.
class RecordCounter {
    Q_DECLARE_TR_FUNCTIONS(RecordCounter)

public:
    struct Counted {
        qint64 Count = 0;
        // Checkpoint i's key is record (i + 1) * CheckpointSpacing's; empty when counted by
        // ranges.
        std::vector<RecordKey> Checkpoints;
    };

    // Reads through connections that `driver`, which must outlive the counter, opens to
    // `database`. Counts by `ranges` when there are any, else by the keyset pass.
    RecordCounter(const Driver& driver, DatabaseAddress database,
                  std::shared_ptr<const RecordOrder> order, std::vector<ReadRequest> ranges,
                  std::function<void()> counted);
    ~RecordCounter();
    RecordCounter(const RecordCounter&) = delete;
    RecordCounter& operator=(const RecordCounter&) = delete;

    bool ByRanges() const { return !ranges_.empty(); }
    // Stops counting and waits for the thread; no `counted` call comes after.
    void Stop();
    // Asks the count to stop, without waiting; the destructor waits, and `counted` may still
    // come until then.
    void AskToStop();

    // The count once known, handed over once.
    std::optional<Counted> Take();
    // Blocks until the count is known, counting again when it failed before, and hands it over
    // unless it was taken already; raises Exception when counting fails.
    std::optional<Counted> Wait();

    // Range `range` of the ranges holds `records` records, as another reader found. Any thread.
    void RangeCounted(int range, qint64 records);
    // The whole table holds `records` records, as another reader knows for certain (a locate
    // index kept for the table as it is); counting by ranges ends with that. Any thread.
    void TableCounted(qint64 records);
    // While held (by any thread, as often as released), counting by ranges waits.
    void Hold();
    void Release();

private:
    struct Stopped {};

    void Run(const std::stop_token& stop);
    bool Wanted() const;
    void CountByRanges(const std::stop_token& stop);
    void CountRange(EngineConnection& connection, int range, const std::stop_token& stop);
    Counted Pass(const std::stop_token& stop) const;
    void CheckStep(int range, const std::stop_token& stop) const;
    bool GivesWay(const std::stop_token& stop) const;
    void Finish(Counted counted);
    void Fail(const QString& reason);

    const Driver& driver_;
    const DatabaseAddress database_;
    const std::shared_ptr<const RecordOrder> order_;
    const std::vector<ReadRequest> ranges_;
    const std::function<void()> counted_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::atomic<int> holds_ = 0;
    std::vector<std::optional<qint64>> rangeCounts_;
    std::optional<Counted> count_;
    bool known_ = false;
    QString error_;
    std::jthread thread_;
};
