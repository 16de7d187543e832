#pragma once

#include "data/engine/Cell.h"

#include <QVariant>

#include <functional>
#include <list>
#include <unordered_map>
#include <vector>

// The records a grid has looked at lately, by pages of PageRecords records, the least recently
// used page dropped first. It holds at most MaxPages pages (64 x 256 = 16,384 records) and at
// most about MaxBytes of values, whatever the table's size; the page in use is held even when
// it alone is larger.
class RecordPageCache {
public:
    static constexpr qint64 PageRecords = 256;
    static constexpr std::size_t MaxPages = 64;
    static constexpr std::size_t MaxBytes = std::size_t(64) << 20;

    struct Page {
        // Record by record, within a record column by column.
        std::vector<QVariant> Values;
        // Each record's key, when the loader reads keys; empty for a record it could not read.
        std::vector<RecordKey> Keys;
    };
    // Reads the records [first, first + count) of the table; raises Exception when it cannot.
    // A page it returns is kept, so a record it could not read (damaged, say) is not read
    // again for every cell: it returns that record's values null.
    using Loader = std::function<Page(qint64 first, qint64 count)>;

    RecordPageCache(int columns, qint64 records, Loader loader);

    // The value of `column` in `record`, loading its page when it is not held. Raises what the
    // loader raises; a page that failed to load is not kept.
    const QVariant& Value(qint64 record, int column);

    // The value when its page is held, else null; neither loads nor counts as a use.
    const QVariant* Cached(qint64 record, int column) const;
    // The record's key when its page is held with keys, else null; neither loads nor counts as
    // a use.
    const RecordKey* CachedKey(qint64 record) const;

    std::size_t PageCount() const { return pages_.size(); }
    // What the held pages take, estimated from their values and keys.
    std::size_t Bytes() const { return bytes_; }

private:
    struct Held {
        qint64 Number;
        Page Records;
        std::size_t Bytes;
    };
    const Held& PageOf(qint64 page);
    void DropLeastRecentlyUsed();

    int columns_;
    qint64 records_;
    Loader loader_;
    // Most recently used first.
    std::list<Held> pages_;
    std::unordered_map<qint64, std::list<Held>::iterator> byNumber_;
    std::size_t bytes_ = 0;
};
