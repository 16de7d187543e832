/*
 * Collects folded ranges as they are finished, in whatever order, while Scan walks them in record
 * order and waits for each one it reaches. The mutex guards the ranges and the abandoned flag.
 */
#include "data/FoldedRead.h"

#include "data/FoldedKey.h"

#include <algorithm>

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
    // Wakes all waiters, as they may be waiting for different ranges.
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
    // Does not wait: every range must be finished before this call, as each is dereferenced
    // unchecked.
    const std::lock_guard lock(mutex_);
    FoldedColumn column;
    for (const std::optional<Range>& range : ranges_) {
        for (const auto& chunk : range->Chunks)
            column.Append(chunk);
    }
    return column;
}

const FoldedRead::Range* FoldedRead::WaitFor(int range) const
{
    std::unique_lock lock(mutex_);
    const std::optional<Range>& read = ranges_[std::size_t(range)];
    // A finished range is returned even after Abandon; null means it never arrived.
    finished_.wait(lock, [&] { return read || abandoned_; });
    return read ? &*read : nullptr;
}

FoldedRead::ScanResult FoldedRead::Scan(const FoldedKey& key, qint64 from,
                                        const std::function<bool(qint64 record)>& confirm) const
{
    qint64 first = 0;
    for (int r = 0; r < RangeCount(); ++r) {
        const Range* range = WaitFor(r);
        // The third value is where to resume: with 150 records scanned and from at 20, it is 150.
        if (!range)
            return {std::nullopt, false, std::max(first, from)};
        for (const auto& chunk : range->Chunks) {
            const qint64 end = first + chunk->Count();
            // A chunk that ends before from is passed over, as the loop starts at or past its end.
            for (qint64 record = std::max(first, from); record < end; ++record) {
                const qint32 i = qint32(record - first);
                if (chunk->IsNull(i))
                    continue;
                const FoldedKey::Verdict verdict = key.Test(chunk->Value(i));
                if (verdict == FoldedKey::Verdict::Yes ||
                    (verdict == FoldedKey::Verdict::Confirm && confirm(record)))
                    return {record, true, record};
            }
            first = end;
        }
    }
    return {std::nullopt, true, first};
}
