/*
 * Gathers chunks from the threads that read ranges and lets searches scan them in record order
 * meanwhile. Hand and Finish fill the lists under mutex_ and wake waiting scans; Abandon wakes
 * them for good. A scan keeps its place as a range and a chunk within it, and takes shares of the
 * chunks from there on under the lock, so that it compares values without holding it. Scan waits
 * for chunks through WaitFor, ScanRead takes what is there through Handed, and both run the same
 * loop in ScanReached.
 */
#include "data/locate/FoldedRead.h"

#include "data/locate/FoldedKey.h"
#include "data/records/WorkerThreads.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

FoldedRead::FoldedRead(int ranges)
    : ranges_(std::size_t(ranges))
    , handed_(std::size_t(ranges))
{
}

void FoldedRead::Hand(int range, std::shared_ptr<const FoldedChunk> chunk)
{
    {
        const std::lock_guard lock(mutex_);
        handed_[std::size_t(range)].push_back(std::move(chunk));
    }
    finished_.notify_all();
}

void FoldedRead::Finish(int range, Range read)
{
    {
        const std::lock_guard lock(mutex_);
        ranges_[std::size_t(range)] = std::move(read);
        // The range's own list begins with these same chunks, so a scan's chunk position stays
        // right when HandedLocked turns from one list to the other.
        handed_[std::size_t(range)] = {};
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

// Needs every range finished, since each optional is read without a check. The column shares the
// chunks and copies no text.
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

qint64 FoldedRead::LeadingRecords() const
{
    const std::lock_guard lock(mutex_);
    qint64 records = 0;
    for (std::size_t r = 0; r < ranges_.size(); ++r) {
        if (!ranges_[r]) {
            // Chunks of the first unfinished range still count, later ranges do not: with range 0
            // whole at 100 records, 50 handed over in range 1 and range 2 whole, the answer is
            // 150.
            for (const auto& chunk : handed_[r])
                records += chunk->Count();
            break;
        }
        records += ranges_[r]->Count;
    }
    return records;
}

bool FoldedRead::LeadsRead(int range) const
{
    const std::lock_guard lock(mutex_);
    const auto before = ranges_.begin() + range;
    return std::all_of(ranges_.begin(), before, [](const auto& read) { return read.has_value(); });
}

FoldedRead::Taken FoldedRead::HandedLocked(int range, std::size_t chunk) const
{
    const std::optional<Range>& read = ranges_[std::size_t(range)];
    const auto& chunks = read ? read->Chunks : handed_[std::size_t(range)];
    Taken taken{{}, read.has_value()};
    // A position at the end of the list gives no chunks; Whole then tells "no more will come" from
    // "not yet".
    if (chunk < chunks.size())
        taken.Chunks.assign(chunks.begin() + std::ptrdiff_t(chunk), chunks.end());
    return taken;
}

FoldedRead::Taken FoldedRead::Handed(int range, std::size_t chunk) const
{
    const std::lock_guard lock(mutex_);
    return HandedLocked(range, chunk);
}

FoldedRead::Taken FoldedRead::WaitFor(int range, std::size_t chunk,
                                      const std::stop_token& stop) const
{
    std::unique_lock lock(mutex_);
    // Both references outlive the wait because the outer vectors are sized in the constructor and
    // never resized.
    const std::optional<Range>& read = ranges_[std::size_t(range)];
    const auto& handed = handed_[std::size_t(range)];
    // Chunks already there are returned even after Abandon or a stop. Only an empty result that is
    // not whole tells the caller that the read ended.
    finished_.wait(lock, stop, [&] { return read || handed.size() > chunk || abandoned_; });
    return HandedLocked(range, chunk);
}

namespace {
// A scan longer than two full chunks is spread over threads: it is what a key pays when its
// match lies far on or nowhere, and memory, not the comparisons, limits one thread.
constexpr qint64 parallelRecords = 2 * FoldedChunk::MaxRecords;
constexpr int scanThreads = 4;

struct Placed {
    std::shared_ptr<const FoldedChunk> Chunk;
    qint64 First;
};

// The first record of `chunk` (whose first record is `first`) from `from` on that `key` says
// Yes or Confirm to, with its verdict.
std::optional<std::pair<qint64, FoldedKey::Verdict>> firstIn(const FoldedChunk& chunk, qint64 first,
                                                             qint64 from, const FoldedKey& key)
{
    // Callers pass chunks that end after `from`, so the difference fits 32 bits; a chunk starting
    // after `from` is scanned from its own first record.
    for (qint32 i = qint32(std::max<qint64>(from - first, 0)); i < chunk.Count(); ++i) {
        if (chunk.IsNull(i))
            continue;
        const FoldedKey::Verdict verdict = key.Test(chunk.Value(i));
        if (verdict != FoldedKey::Verdict::No)
            return std::pair(first + i, verdict);
    }
    return std::nullopt;
}

// The last record of `chunk` (whose first record is `first`) from `from` on and before `until`
// that `key` says Yes to.
std::optional<qint64> lastIn(const FoldedChunk& chunk, qint64 first, qint64 from, qint64 until,
                             const FoldedKey& key)
{
    // Clamping both ends leaves an empty loop for a chunk wholly before `from` or wholly after
    // `until`.
    const qint32 begin = qint32(std::clamp<qint64>(from - first, 0, chunk.Count()));
    for (qint32 i = qint32(std::clamp<qint64>(until - first, 0, chunk.Count())); i-- > begin;) {
        if (!chunk.IsNull(i) && key.Test(chunk.Value(i)) == FoldedKey::Verdict::Yes)
            return first + i;
    }
    return std::nullopt;
}

// The first chunk of `chunks` holding a Yes, scanned on several threads that skip chunks past
// the best one found so far; for a key that never needs confirming.
std::optional<qint64> firstInParallel(const std::vector<Placed>& chunks, qint64 from,
                                      const FoldedKey& key)
{
    // Chunks are claimed in ascending order, and `best` starts past the end to mean no hit. A
    // thread may stop at the first claim not below `best`, since its later claims are higher
    // still. Each slot of `found` is written only by the thread that claimed that chunk.
    std::atomic<std::size_t> next = 0;
    std::atomic<std::size_t> best = chunks.size();
    std::vector<qint64> found(chunks.size(), -1);
    WorkerThreads::Run(std::min(scanThreads, WorkerThreads::Available()), [&](int) {
        for (std::size_t c = next++; c < chunks.size() && c < best; c = next++) {
            const auto hit = firstIn(*chunks[c].Chunk, chunks[c].First, from, key);
            if (!hit)
                continue;
            found[c] = hit->first;
            // Lowers `best` to c unless another thread has set it lower; a failed exchange reloads
            // `seen`. With hits in chunks 5 and 3, it ends at 3 whichever comes first.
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
                                        const std::function<bool(qint64 record)>& confirm,
                                        std::stop_token stop) const
{
    return ScanReached(
        key, from, confirm,
        [&](int range, std::size_t chunk) { return WaitFor(range, chunk, stop); },
        std::numeric_limits<qint64>::max());
}

FoldedRead::ScanResult FoldedRead::ScanRead(const FoldedKey& key, qint64 from,
                                            const std::function<bool(qint64 record)>& confirm,
                                            qint64 atMost) const
{
    return ScanReached(
        key, from, confirm, [&](int range, std::size_t chunk) { return Handed(range, chunk); },
        atMost);
}

FoldedRead::ScanResult FoldedRead::ScanReached(
    const FoldedKey& key, qint64 from, const std::function<bool(qint64 record)>& confirm,
    const std::function<Taken(int range, std::size_t chunk)>& reach, qint64 atMost) const
{
    qint64 first = 0;
    qint64 scanned = 0;
    int r = 0;
    std::size_t c = 0;
    while (r < RangeCount()) {
        // Checked before each batch, so a batch may run past atMost by the chunks it already took.
        if (scanned >= atMost)
            return {std::nullopt, false, std::max(first, from)};
        Taken taken = reach(r, c);
        if (taken.Chunks.empty() && !taken.Whole)
            return {std::nullopt, false, std::max(first, from)};
        // The chunks handed over by now, from this one on, are scanned together.
        std::vector<Placed> chunks;
        qint64 records = 0;
        for (;;) {
            for (auto& chunk : taken.Chunks) {
                const qint64 count = chunk->Count();
                if (first + count > from) {
                    chunks.push_back({std::move(chunk), first});
                    records += count;
                }
                first += count;
            }
            // Moving the pointers out left the vector's size unchanged, so it still tells how far
            // the position advances.
            c += taken.Chunks.size();
            if (!taken.Whole)
                break;
            ++r;
            c = 0;
            if (r == RangeCount() || scanned + records >= atMost)
                break;
            // Later ranges are taken without waiting, even for Scan: what is already here must be
            // searched before the scan blocks, as the match may be in it.
            taken = Handed(r, c);
        }
        scanned += records;
        // Only a key that needs no confirming goes to several threads, which also keeps `confirm`
        // on the calling thread.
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
                // A rejected candidate does not end the search of its chunk, which goes on from
                // the next record.
                record = hit->first + 1;
            }
        }
    }
    return {std::nullopt, true, first};
}

// Goes forward, because chunks become available in that order, and lets each later hit replace the
// one before. Within a chunk, lastIn goes backward and stops at its first hit.
FoldedRead::ScanResult FoldedRead::ScanLast(const FoldedKey& key, qint64 from, qint64 until,
                                            std::stop_token stop) const
{
    std::optional<qint64> last;
    qint64 first = 0;
    for (int r = 0; r < RangeCount() && first < until; ++r) {
        for (std::size_t c = 0;;) {
            const Taken taken = WaitFor(r, c, stop);
            if (taken.Chunks.empty() && !taken.Whole)
                return {last, false, std::max(first, from)};
            for (const auto& chunk : taken.Chunks) {
                if (const std::optional<qint64> hit = lastIn(*chunk, first, from, until, key))
                    last = hit;
                first += chunk->Count();
            }
            c += taken.Chunks.size();
            if (taken.Whole || first >= until)
                break;
        }
    }
    // With `from` 10, `until` 50 and 30 records in all, Reached is 30; it never falls below `from`
    // or, for a range that is not reversed, above `until`.
    return {last, true, std::max(std::min(first, until), from)};
}
