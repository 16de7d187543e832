#pragma once

#include "data/locate/FoldedRead.h"
#include "data/engine/DatabaseAddress.h"
#include "data/engine/EngineConnection.h"
#include "data/engine/ReadRequest.h"
#include "data/engine/TableDescription.h"

#include <QCoreApplication>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class Driver;
class FoldedChunk;
class Utf8Folder;
class LocateIndex;
class RowCursor;

// One table's worker: it counts the table's records when opening could not, and builds locate
// indexes, one field at a time, the one asked for last. Both read the table in ranges of keys
// that follow one another in record order, on as many threads as the process has cores, each
// with a connection of its own; a driver that cannot read key ranges gets one range, read by one
// thread. A field's index is handed over only when complete; meanwhile Reading() gives what has
// been read of it, ranges in record order, so that a search can go through those records and wait
// for the rest instead of reading the table again. A failed build or count is tried again when
// next asked for. The indexes kept stay within a budget of bytes, the least recently searched
// field's dropped first. Destroying the worker stops what it is doing and waits for its threads.
class LocateIndexWorker {
    Q_DECLARE_TR_FUNCTIONS(LocateIndexWorker)

public:
    // A point of a build (Field >= 0) or of the count (Field -1) where a test may make it fail
    // or stop: before reading range Range, or before sorting (Range -1).
    struct Step {
        int Field;
        int Range;
    };
    enum class Fault { None, Fail, Stop };
    using StepHook = std::function<Fault(const Step&)>;
    // For tests: called on the worker's threads at every step of every worker in the process.
    static void SetStepHook(StepHook hook);

    // The indexes of one table may hold an eighth of the machine's memory.
    static std::size_t DefaultBudget();

    // Reads `table` through connections that `driver`, which must outlive the worker, opens to
    // `database`; `keys` splits the reads when the driver reads key ranges. Counts the records
    // unless `count` is given; `counted` is called, on a worker thread, once the count is known.
    LocateIndexWorker(const Driver& driver, DatabaseAddress database, TableDescription table,
                      std::optional<EngineConnection::IntegerRange> keys,
                      std::optional<qint64> count, std::function<void()> counted);
    ~LocateIndexWorker();
    LocateIndexWorker(const LocateIndexWorker&) = delete;
    LocateIndexWorker& operator=(const LocateIndexWorker&) = delete;

    // The table's record count, once known.
    std::optional<qint64> Count() const;
    // Blocks until the count is known, counting again when it failed before; raises Exception
    // when counting fails.
    qint64 WaitForCount();

    // Builds the index of field `field`, the table's column of that number, unless it is built or
    // being built; stops building any other field. A build that failed or stopped starts again.
    void Request(int field);
    // The field's index, or null while it is not built.
    std::shared_ptr<const LocateIndex> Index(int field) const;
    // As Index, and the field counts as searched now.
    std::shared_ptr<const LocateIndex> IndexForSearch(int field);
    // What the field's build read, while it reads and after; null when no build of it has
    // started or the last one ended without its index.
    std::shared_ptr<const FoldedRead> Reading(int field) const;
    // Blocks until the field's build, which must have been requested, has ended; true when it
    // built the index.
    bool Wait(int field) const;

    std::size_t Budget() const;
    // Drops indexes, the least recently searched first, until those kept fit in `bytes`.
    void SetBudget(std::size_t bytes);

private:
    enum class State { Queued, Building, Built, Failed, Stopped, TooLarge };
    struct Build {
        State Now = State::Queued;
        std::shared_ptr<const LocateIndex> Index;
        std::shared_ptr<FoldedRead> Read;
        QString Error;
    };
    struct Stopped {};

    void Run(const std::stop_token& stop);
    void RunBuild(int field, const std::stop_token& stop);
    void RunCount(const std::stop_token& stop);
    // Reads every range (for the count, those not counted yet) in parallel; `read` gets a
    // field's values.
    void ReadRanges(int field, FoldedRead* read, const std::stop_token& stop);
    // Reads range `range`, the values of `field` when it is not -1, folding them with `folder`
    // into `chunk`, until `giveUp` says so.
    FoldedRead::Range ReadRange(EngineConnection& connection, int field, int range,
                                FoldedChunk& chunk, Utf8Folder& folder,
                                const std::function<bool()>& giveUp) const;
    // Raises Stopped when the worker should stop or give way, and lets the test hook act.
    void Checkpoint(const Step& step, const std::stop_token& stop) const;
    void Publish(int field, std::shared_ptr<const LocateIndex> index);
    void End(int field, State state, QString error = {});
    void EndLocked(int field, State state, QString error);
    bool Counted(int range) const;
    void SetRangeCount(int range, qint64 count);
    void SetCount(qint64 count);
    void Evict(std::size_t room);
    bool CountWanted() const { return !count_ && countError_.isEmpty(); }

    const Driver& driver_;
    const DatabaseAddress database_;
    const TableDescription table_;
    // The reads that together give every record once, in record order.
    const std::vector<ReadRequest> ranges_;
    const int threads_;
    const std::function<void()> counted_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    // The field asked for last and not built yet, or -1.
    int queued_ = -1;
    // The field being built, or -1; the count runs when nothing else does.
    int building_ = -1;
    std::atomic<bool> yield_ = false;
    std::map<int, Build> builds_;
    std::map<int, quint64> lastSearched_;
    quint64 searches_ = 0;
    std::size_t budget_;
    std::vector<std::optional<qint64>> rangeCounts_;
    std::optional<qint64> count_;
    QString countError_;
    // Last, so that it is joined before the members it uses go.
    std::jthread thread_;
};
