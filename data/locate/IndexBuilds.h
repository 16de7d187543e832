#pragma once

#include "data/locate/IndexBudget.h"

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
#include <stop_token>
#include <thread>
#include <vector>

class FoldedRead;
class KeptIndexWriter;
class LocateIndex;
class LocateSource;

// Schedules the builds of one table's locate indexes on a worker thread: one field at a time,
// the one asked for last, each read by FoldedRangeReader on every core and sorted by
// LocateIndexBuilder. A field's index is handed over only when complete; meanwhile Reading()
// gives what has been read of it, so that a search can go through those records and wait for
// the rest instead of reading the table again. A failed build is tried again when next asked
// for and keeps its reason until then. The indexes kept stay within an IndexBudget.
//
// A source that names its indexes (LocateSource::KeptName) has them kept between runs: a field
// asked for is read back from the user's cache (KeptIndexCache) when an index is kept there for
// the table as it is now, and a finished build is handed to a KeptIndexWriter when the table did
// not change while it was read. The field kept and used last is read back as the builds start,
// before any key asks for it.
//
// The source must outlive the builds' Stop (or their destruction), which ends the worker and
// waits for its threads; nothing of the builds runs after it.
class IndexBuilds {
    Q_DECLARE_TR_FUNCTIONS(IndexBuilds)

public:
    IndexBuilds(LocateSource& source, std::size_t budget);
    ~IndexBuilds();
    IndexBuilds(const IndexBuilds&) = delete;
    IndexBuilds& operator=(const IndexBuilds&) = delete;

    void Stop();
    // Asks the builds to stop without waiting for their threads; the destructor waits. Until
    // then the source is still read and `ready` may still be called.
    void AskToStop();

    // Builds the index of field `field`, the table's column of that number, unless it is built
    // or being built; any other field's build gives way. A build that failed or stopped starts
    // again; the build under way of the field asked for again goes on.
    void Request(int field);
    // The field's index, or null while it is not built.
    std::shared_ptr<const LocateIndex> Index(int field) const;
    // As Index, and the field counts as searched now.
    std::shared_ptr<const LocateIndex> IndexForSearch(int field);
    // The field's index once the cache has been looked at for it, when that is under way: a
    // kept index is read back in a fraction of the time a scan of the values read would take.
    // Null when the cache holds none, or it is not being looked at.
    std::shared_ptr<const LocateIndex> WaitForReadBack(int field) const;
    // The field's index once the cache is no longer being looked at for it (at once when it is
    // not): what a search gone on after the key waits for. Null when there is none, or when
    // `stop` asked first.
    std::shared_ptr<const LocateIndex> AfterReadBack(int field, const std::stop_token& stop) const;
    // True while the cache is being looked at for the field's index.
    bool ReadingBack(int field) const;
    // Blocks until the indexes built so far are kept in the user's cache, or given up. For
    // tests and benchmarks: nothing else waits for the disk.
    void WaitForKept() const;
    // The text field of `source` whose index was kept and used last, if any.
    static std::optional<int> LastKeptField(const LocateSource& source);
    // What the field's build read, while it reads and after; null when no build of it has
    // started or the last one ended without its index.
    std::shared_ptr<const FoldedRead> Reading(int field) const;
    // Blocks until the field's build, which must have been requested, has ended, with its
    // ranks when `ranked`; true when it built the index.
    bool Wait(int field, bool ranked) const;
    // Why the field's last build failed; empty when it did not.
    QString Failure(int field) const;
    // The fields whose index is built or being built.
    std::vector<int> Fields() const;

    // `ready` is called, on the worker thread, with each field whose index has been built and
    // is kept from then on.
    void OnIndexReady(std::function<void(int field)> ready);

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
        // Until the cache has been looked at for the field's index.
        bool ReadingBack = false;
        // While the ranks of the index published are built.
        bool Ranking = false;
    };

    bool ReadingBackLocked(int field) const;
    // Queues the field's build unless it is built or being built; false when it was not queued.
    bool QueueLocked(int field);
    // Queues the field to be read back from the cache only: unless someone asks for it
    // meanwhile, it is not built when nothing matching is kept.
    void ReadBackKept(int field);
    // The field queued by ReadBackKept, now being read back, or -1 when another was asked for
    // first.
    int TakeReadBack();
    // Reads the field's index back from the cache; when none is kept for the table as it is, the
    // field is built only if it was asked for meanwhile.
    void RunReadBack(int field);
    void Run(const std::stop_token& stop);
    void RunBuild(int field, const std::stop_token& stop);
    // Everything the field's index depends on: its name, the table's columns and key, the
    // folding, and the content `marker`.
    QByteArray KeptIdentity(int field, const QByteArray& marker) const;
    // Publishes the field's index from the cache, and hands its records to `read` for the
    // searches waiting on it; false when none is kept for the content `marker`. Either way the
    // field is no longer ReadingBack.
    bool LoadKept(int field, FoldedRead& read, const std::optional<QByteArray>& marker);
    // Raises FoldedRangeReader::GaveUp when the build should stop or give way, and lets the
    // test hook act.
    void Checkpoint(int field, int range, const std::stop_token& stop) const;
    bool GivesWay(const std::stop_token& stop) const;
    void Publish(int field, std::shared_ptr<const LocateIndex> index);
    void Ranked(int field, const LocateIndex& index);
    void End(int field, State state, QString error = {});
    void EndLocked(int field, State state, QString error);
    void Evict(std::size_t room);

    LocateSource& source_;
    const int threads_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    // The field asked for last and not built yet, or -1.
    int queued_ = -1;
    // The field queued or being built only to be read back from the cache, or -1.
    int keptOnly_ = -1;
    // The field queued to be read back before the thread's first work, asked for since or not.
    int readBackFirst_ = -1;
    // The field being built, or -1.
    int building_ = -1;
    std::atomic<bool> yield_ = false;
    std::map<int, Build> builds_;
    IndexBudget budget_;
    std::function<void(int field)> ready_;
    // Before the thread, so that the thread never outlives it.
    const std::unique_ptr<KeptIndexWriter> kept_;
    std::jthread thread_;
};
