/*
 * Value goes through PageOf, which finds or loads the page and moves it to the front of the list,
 * while Cached only looks in the map.
 */
#include "data/RecordPageCache.h"

#include <algorithm>

RecordPageCache::RecordPageCache(int columns, qint64 records, Loader loader)
    : columns_(columns)
    , records_(records)
    , loader_(std::move(loader))
{
}

const QVariant& RecordPageCache::Value(qint64 record, int column)
{
    const Held& page = PageOf(record / PageRecords);
    // With 4 columns, record 300 and column 2 give page 1 and index 44 * 4 + 2 = 178.
    return page.Values[std::size_t((record % PageRecords) * columns_ + column)];
}

const QVariant* RecordPageCache::Cached(qint64 record, int column) const
{
    const auto found = byNumber_.find(record / PageRecords);
    if (found == byNumber_.end())
        return nullptr;
    return &found->second->Values[std::size_t((record % PageRecords) * columns_ + column)];
}

const RecordPageCache::Held& RecordPageCache::PageOf(qint64 page)
{
    if (const auto found = byNumber_.find(page); found != byNumber_.end()) {
        // Splicing relinks the list node without copying it, so the iterator in the map stays
        // valid.
        pages_.splice(pages_.begin(), pages_, found->second);
        return pages_.front();
    }
    const qint64 first = page * PageRecords;
    // The last page may be short: of 600 records, page 2 starts at 512 and holds 88.
    const qint64 count = std::min(PageRecords, records_ - first);
    Page values = loader_(first, count);
    // A table that shrank behind our back reads as NULLs rather than past the page's end.
    values.resize(std::size_t(count * columns_));
    // Room is made only after the loader has returned, so a load that throws drops no held page.
    if (pages_.size() == MaxPages) {
        byNumber_.erase(pages_.back().Number);
        pages_.pop_back();
    }
    pages_.push_front({page, std::move(values)});
    byNumber_.emplace(page, pages_.begin());
    return pages_.front();
}
