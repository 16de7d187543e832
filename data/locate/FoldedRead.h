#pragma once

#include "data/locate/FoldedChunk.h"
#include "data/locate/FoldedColumn.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class FoldedKey;

// One field's folded values while a build reads them, in ranges of records that follow one
// another in record order and are read in parallel: a range is handed over whole once read.
// A search meanwhile goes through the records read so far, in record order, and waits for the
// next range it needs, so it never answers from records not read yet. The worker's threads
// finish ranges; the UI thread scans.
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
    void Finish(int range, Range read);
    // The build stopped or failed: ranges not read by now never will be.
    void Abandon();
    // Every range, once all are read.
    FoldedColumn Column() const;

    // The first record from `from` on whose value `key` accepts, a candidate counting only when
    // `confirm(record)` says so; waits for ranges still being read.
    ScanResult Scan(const FoldedKey& key, qint64 from,
                    const std::function<bool(qint64 record)>& confirm) const;

private:
    // Range `range` once read; null when the read was abandoned without it.
    const Range* WaitFor(int range) const;
    // Range `range` if read by now, else null.
    const Range* Finished(int range) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable finished_;
    // Each written once, under the mutex, and never again.
    std::vector<std::optional<Range>> ranges_;
    bool abandoned_ = false;
};
