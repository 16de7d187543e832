#pragma once

#include "data/locate/FoldedChunk.h"
#include "data/locate/FoldedColumn.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

class FoldedKey;

// One field's folded values while a build reads them, in ranges of records that follow one
// another in record order and are read in parallel: a range hands over each chunk as it is read,
// and itself whole at the end. A search meanwhile goes through the records read so far, in record
// order, and waits for the next chunk it needs, so it never answers from records not read yet.
// The worker's threads read ranges; the UI thread scans.
class FoldedRead {
public:
    // Records that a range holds, in record order.
    struct Range {
        qint64 Count = 0;
        std::vector<std::shared_ptr<const FoldedChunk>> Chunks;
    };
    struct ScanResult {
        std::optional<qint64> Found;
        // False when the read ended before the scan could tell: it failed or was stopped.
        bool Decided = true;
        // The first record the scan did not look at.
        qint64 Reached = 0;
    };

    explicit FoldedRead(int ranges);

    int RangeCount() const { return int(ranges_.size()); }
    // The next chunk of range `range`, read so far; Finish's chunks begin with those handed over.
    void Hand(int range, std::shared_ptr<const FoldedChunk> chunk);
    void Finish(int range, Range read);
    // The build stopped or failed: ranges not read by now never will be.
    void Abandon();
    // Every range, once all are read.
    FoldedColumn Column() const;
    // The records read so far from the first on, up to the first not read yet.
    qint64 LeadingRecords() const;
    // Whether every range before `range` is read whole: a search going through the records in
    // order may be waiting on this one now.
    bool LeadsRead(int range) const;

    // The first record from `from` on whose value `key` accepts, a candidate counting only when
    // `confirm(record)` says so; waits for ranges still being read. A stop requested through
    // `stop` ends the wait, the scan undecided.
    ScanResult Scan(const FoldedKey& key, qint64 from,
                    const std::function<bool(qint64 record)>& confirm,
                    std::stop_token stop = {}) const;
    // As Scan, through the ranges read by now only, and through whole ranges until about
    // `atMost` records have been scanned: undecided at the first range not scanned.
    ScanResult ScanRead(const FoldedKey& key, qint64 from,
                        const std::function<bool(qint64 record)>& confirm, qint64 atMost) const;
    // The last record from `from` on and before `until` whose value `key` accepts, for a key that
    // never needs confirming; waits for ranges still being read, as Scan does. Undecided, with
    // the last found so far, when the read ended or `stop` asked to before `until`.
    ScanResult ScanLast(const FoldedKey& key, qint64 from, qint64 until,
                        std::stop_token stop = {}) const;

private:
    // A range's chunks from one of them on, as handed over by some moment.
    struct Taken {
        std::vector<std::shared_ptr<const FoldedChunk>> Chunks;
        // The range was read whole: no chunk follows these.
        bool Whole = false;
    };

    // Scans the chunks that `reach(range, chunk)` gives, in record order, until it gives none
    // or about `atMost` records have been scanned.
    ScanResult ScanReached(const FoldedKey& key, qint64 from,
                           const std::function<bool(qint64 record)>& confirm,
                           const std::function<Taken(int range, std::size_t chunk)>& reach,
                           qint64 atMost) const;
    // Range `range`'s chunks from `chunk` on once there is one or the range is whole; none when
    // the read was abandoned first or `stop` asked to.
    Taken WaitFor(int range, std::size_t chunk, const std::stop_token& stop) const;
    // Range `range`'s chunks from `chunk` on, handed over by now.
    Taken Handed(int range, std::size_t chunk) const;
    Taken HandedLocked(int range, std::size_t chunk) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable_any finished_;
    // Each written once, under the mutex, and never again.
    std::vector<std::optional<Range>> ranges_;
    // The chunks of each range not read whole yet, handed over so far.
    std::vector<std::vector<std::shared_ptr<const FoldedChunk>>> handed_;
    bool abandoned_ = false;
};
