#include "data/locate/FoldedRead.h"

#include "data/locate/FoldedKey.h"
#include "data/records/WorkerThreads.h"

#include <algorithm>
#include <atomic>
#include <utility>

FoldedRead::FoldedRead(int ranges)
    : ranges_(std::size_t(ranges))
{
}

void FoldedRead::Finish(int range, Range read)
{
    {
        const std::lock_guard lock(mutex_);
        ranges_[std::size_t(range)] = std::move(read);
    }
    finished_.notify_all();
}

void FoldedRead::Abandon()
{
    {
        const std::lock_guard lock(mutex_);
        abandoned_ = true;
    }
    finished_.notify_all();
}

FoldedColumn FoldedRead::Column() const
{
    const std::lock_guard lock(mutex_);
    FoldedColumn column;
    for (const std::optional<Range>& range : ranges_) {
        for (const auto& chunk : range->Chunks)
            column.Append(chunk);
    }
    return column;
}

const FoldedRead::Range* FoldedRead::Finished(int range) const
{
    const std::lock_guard lock(mutex_);
    const std::optional<Range>& read = ranges_[std::size_t(range)];
    return read ? &*read : nullptr;
}

const FoldedRead::Range* FoldedRead::WaitFor(int range) const
{
    std::unique_lock lock(mutex_);
    const std::optional<Range>& read = ranges_[std::size_t(range)];
    finished_.wait(lock, [&] { return read || abandoned_; });
    return read ? &*read : nullptr;
}

namespace {
// A scan longer than two full chunks is spread over threads: it is what a key pays when its
// match lies far on or nowhere, and memory, not the comparisons, limits one thread.
constexpr qint64 parallelRecords = 2 * FoldedChunk::MaxRecords;
constexpr int scanThreads = 4;

struct Placed {
    const FoldedChunk* Chunk;
    qint64 First;
};

// The first record of `chunk` (whose first record is `first`) from `from` on that `key` says
// Yes or Confirm to, with its verdict.
std::optional<std::pair<qint64, FoldedKey::Verdict>> firstIn(const FoldedChunk& chunk, qint64 first,
                                                             qint64 from, const FoldedKey& key)
{
    for (qint32 i = qint32(std::max<qint64>(from - first, 0)); i < chunk.Count(); ++i) {
        if (chunk.IsNull(i))
            continue;
        const FoldedKey::Verdict verdict = key.Test(chunk.Value(i));
        if (verdict != FoldedKey::Verdict::No)
            return std::pair(first + i, verdict);
    }
    return std::nullopt;
}

// The first chunk of `chunks` holding a Yes, scanned on several threads that skip chunks past
// the best one found so far; for a key that never needs confirming.
std::optional<qint64> firstInParallel(const std::vector<Placed>& chunks, qint64 from,
                                      const FoldedKey& key)
{
    std::atomic<std::size_t> next = 0;
    std::atomic<std::size_t> best = chunks.size();
    std::vector<qint64> found(chunks.size(), -1);
    WorkerThreads::Run(std::min(scanThreads, WorkerThreads::Available()), [&](int) {
        for (std::size_t c = next++; c < chunks.size() && c < best; c = next++) {
            const auto hit = firstIn(*chunks[c].Chunk, chunks[c].First, from, key);
            if (!hit)
                continue;
            found[c] = hit->first;
            for (std::size_t seen = best; c < seen && !best.compare_exchange_weak(seen, c);) {
            }
        }
    });
    if (best == chunks.size())
        return std::nullopt;
    return found[best];
}
} // namespace

FoldedRead::ScanResult FoldedRead::Scan(const FoldedKey& key, qint64 from,
                                        const std::function<bool(qint64 record)>& confirm) const
{
    qint64 first = 0;
    for (int r = 0; r < RangeCount();) {
        const Range* range = WaitFor(r);
        if (!range)
            return {std::nullopt, false, std::max(first, from)};
        // The ranges read by now, from this one on, are scanned together.
        std::vector<Placed> chunks;
        qint64 records = 0;
        for (; range; range = ++r < RangeCount() ? Finished(r) : nullptr) {
            for (const auto& chunk : range->Chunks) {
                if (first + chunk->Count() > from) {
                    chunks.push_back({chunk.get(), first});
                    records += chunk->Count();
                }
                first += chunk->Count();
            }
        }
        if (!key.NeedsConfirm() && records > parallelRecords) {
            if (const std::optional<qint64> found = firstInParallel(chunks, from, key))
                return {found, true, *found};
            continue;
        }
        for (const Placed& placed : chunks) {
            for (qint64 record = from;;) {
                const auto hit = firstIn(*placed.Chunk, placed.First, record, key);
                if (!hit)
                    break;
                if (hit->second == FoldedKey::Verdict::Yes || confirm(hit->first))
                    return {hit->first, true, hit->first};
                record = hit->first + 1;
            }
        }
    }
    return {std::nullopt, true, first};
}
