/*
 * Serves cells from pages of PageRecords records. Value goes through PageOf, which moves a held
 * page to the front of pages_, or loads it and drops pages from the back to make room. Cached and
 * CachedKey only look pages up in byNumber_, so they leave the order of use alone. pages_,
 * byNumber_ and bytes_ describe the same pages and have to change together.
 */
#include "data/records/RecordPageCache.h"

#include "data/records/CellValue.h"

#include <algorithm>

namespace {
std::size_t bytesOf(const RecordPageCache::Page& page)
{
    std::size_t bytes = 0;
    for (const QVariant& value : page.Values)
        bytes += CellValue::MemoryBytes(value);
    for (const RecordKey& key : page.Keys) {
        bytes += sizeof(RecordKey) + key.size() * sizeof(Cell);
        for (const Cell& cell : key)
            bytes += std::size_t(cell.Bytes.capacity());
    }
    return bytes;
}
} // namespace

RecordPageCache::RecordPageCache(int columns, qint64 records, Loader loader)
    : columns_(columns)
    , records_(records)
    , loader_(std::move(loader))
{
}

const QVariant& RecordPageCache::Value(qint64 record, int column)
{
    const Held& page = PageOf(record / PageRecords);
    return page.Records.Values[std::size_t((record % PageRecords) * columns_ + column)];
}

const QVariant* RecordPageCache::Cached(qint64 record, int column) const
{
    const auto found = byNumber_.find(record / PageRecords);
    if (found == byNumber_.end())
        return nullptr;
    return &found->second->Records.Values[std::size_t((record % PageRecords) * columns_ + column)];
}

const RecordKey* RecordPageCache::CachedKey(qint64 record) const
{
    const auto found = byNumber_.find(record / PageRecords);
    if (found == byNumber_.end())
        return nullptr;
    const std::vector<RecordKey>& keys = found->second->Records.Keys;
    const std::size_t index = std::size_t(record % PageRecords);
    // Keys is not resized as Values is, so it may be shorter than the page.
    return index < keys.size() && !keys[index].empty() ? &keys[index] : nullptr;
}

const RecordPageCache::Held& RecordPageCache::PageOf(qint64 page)
{
    if (const auto found = byNumber_.find(page); found != byNumber_.end()) {
        // splice moves the node itself, so the iterator in byNumber_ stays valid.
        pages_.splice(pages_.begin(), pages_, found->second);
        return pages_.front();
    }
    const qint64 first = page * PageRecords;
    // The last page may be short: of 600 records, page 2 starts at 512 and holds 88.
    const qint64 count = std::min(PageRecords, records_ - first);
    Page values = loader_(first, count);
    // A table that shrank behind our back reads as NULLs rather than past the page's end.
    values.Values.resize(std::size_t(count * columns_));
    const std::size_t bytes = bytesOf(values);
    // Dropping comes after the load, so a loader that raises leaves the held pages as they were.
    // An empty list ends the loop, which lets in a page larger than MaxBytes.
    while (!pages_.empty() && (pages_.size() == MaxPages || bytes_ + bytes > MaxBytes))
        DropLeastRecentlyUsed();
    pages_.push_front({page, std::move(values), bytes});
    byNumber_.emplace(page, pages_.begin());
    bytes_ += bytes;
    return pages_.front();
}

void RecordPageCache::DropLeastRecentlyUsed()
{
    bytes_ -= pages_.back().Bytes;
    byNumber_.erase(pages_.back().Number);
    pages_.pop_back();
}
