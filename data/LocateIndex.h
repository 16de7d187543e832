#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

// One field's locate index: every non-NULL value's folded text in sorted order, each with its
// record number, plus a range-minimum structure over the record numbers. "The first record
// whose folded text begins with K" is a binary search for K's range and one range-minimum
// query, so it answers in logarithmic time whatever the table's size. Immutable once built;
// safe to query from any thread.
class LocateIndex {
public:
    // Entries [Begin, End) in folded-text order.
    struct Range {
        qint64 Begin = 0;
        qint64 End = 0;
        bool Empty() const { return Begin >= End; }
    };

    LocateIndex();
    ~LocateIndex();
    LocateIndex(LocateIndex&&) noexcept;
    LocateIndex& operator=(LocateIndex&&) noexcept;

    qint64 EntryCount() const;
    Range All() const { return {0, EntryCount()}; }
    // The entries within `within` whose folded text begins with `foldedKey` (UTF-8, as
    // CaseFold::FoldToUtf8 gives it). A key that extends the previous one can search within
    // the previous range.
    Range PrefixRange(QByteArrayView foldedKey, Range within) const;
    // The entries within `within` whose folded text equals `foldedKey`.
    Range EqualRange(QByteArrayView foldedKey, Range within) const;
    // The smallest record number among the entries of `range`; none when it is empty.
    std::optional<qint64> FirstRecord(Range range) const;

    // Bytes held by the index, folded text included.
    std::size_t MemoryBytes() const;

private:
    friend class LocateIndexBuilder;
    // `text` holds the entries' folded texts back to back in entry order, entry i at
    // [offsets[i], offsets[i + 1]); `records` holds their record numbers.
    LocateIndex(QByteArray text, std::vector<quint64> offsets, std::vector<qint64> records);
    struct Data;
    std::unique_ptr<Data> d;
};
