#pragma once

#include <QVariant>

#include <functional>
#include <list>
#include <unordered_map>
#include <vector>

// The records a grid has looked at lately, by pages of PageRecords records, the least recently
// used page dropped first. It holds at most MaxPages pages: 64 x 256 = 16,384 records, whatever
// the table's size.
class RecordPageCache {
public:
    static constexpr qint64 PageRecords = 256;
    static constexpr std::size_t MaxPages = 64;

    // A page's values, record by record and within a record column by column.
    using Page = std::vector<QVariant>;
    // Reads the records [first, first + count) of the table; raises Exception when it cannot.
    using Loader = std::function<Page(qint64 first, qint64 count)>;

    RecordPageCache(int columns, qint64 records, Loader loader);

    // The value of `column` in `record`, loading its page when it is not held. Raises what the
    // loader raises; a page that failed to load is not kept.
    const QVariant& Value(qint64 record, int column);

    // The value when its page is held, else null; neither loads nor counts as a use.
    const QVariant* Cached(qint64 record, int column) const;

    std::size_t PageCount() const { return pages_.size(); }

private:
    struct Held {
        qint64 Number;
        Page Values;
    };
    const Held& PageOf(qint64 page);

    int columns_;
    qint64 records_;
    Loader loader_;
    // Most recently used first.
    std::list<Held> pages_;
    std::unordered_map<qint64, std::list<Held>::iterator> byNumber_;
};
