#pragma once

#include "data/locate/DefaultInitAllocator.h"
#include "data/locate/FoldedColumn.h"
#include "data/locate/RangeMinimum.h"
#include "data/locate/WaveletMatrix.h"

#include <QByteArrayView>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// One field's locate index: its folded values (a FoldedColumn, in record order) and every
// non-NULL record in the order of its folded value, each entry with the value's first four
// bytes beside it, plus a range-minimum structure over the entries' record numbers. "The first
// record whose folded value begins with K" is a binary search for K's range and one
// range-minimum query, so it answers in logarithmic time whatever the table's size; the four
// bytes decide most comparisons of the search without reaching the values (eight would decide
// a few more, at twice the memory, all of which a kept index reads back into fresh pages). Entries
// with equal values are in record order. A wavelet matrix over the same record numbers answers,
// within a prefix's range, the next and the previous match of any record and how many matches lie
// before it, in one step per bit of the record numbers; it may come after the rest (Ranked), so
// that keys are answered while it is built. Immutable once built but for the ranks, added once;
// safe to query from any thread.
//
// Values hold at most FoldedChunk::MaxValueBytes bytes: keys are searched as FoldedKey says.
class LocateIndex {
public:
    // Entries [Begin, End) in folded-value order.
    struct Range {
        qint64 Begin = 0;
        qint64 End = 0;
        bool Empty() const { return Begin >= End; }
    };

    // A value's first bytes, big-endian and padded with zeros, as each entry keeps them.
    using Head = quint32;

    LocateIndex() = default;

    qint64 EntryCount() const { return records_.Size(); }
    Range All() const { return {0, EntryCount()}; }
    // The entries within `within` whose folded value begins with `foldedKey` (UTF-8, as
    // CaseFold::FoldToUtf8 gives it). A key that extends the previous one can search within
    // the previous range.
    Range PrefixRange(QByteArrayView foldedKey, Range within) const;
    // The entries within `within` whose folded value equals `foldedKey`.
    Range EqualRange(QByteArrayView foldedKey, Range within) const;
    // The smallest record number among the entries of `range`; none when it is empty.
    std::optional<qint64> FirstRecord(Range range) const;
    // True once the ranks are there, which NextRecord, PreviousRecord, LastRecord and CountBelow
    // need.
    bool Ranked() const { return ranks_ && ranks_->Ready.load(std::memory_order_acquire); }
    // The smallest record above `record` among the entries of `range`; none when there is none.
    std::optional<qint64> NextRecord(Range range, qint64 record) const;
    // The largest record below `record` among the entries of `range`; none when there is none.
    std::optional<qint64> PreviousRecord(Range range, qint64 record) const;
    // The largest record among the entries of `range`; none when it is empty.
    std::optional<qint64> LastRecord(Range range) const;
    // How many entries of `range` hold a record below `record`.
    qint64 CountBelow(Range range, qint64 record) const;
    // The record of entry `entry`, below EntryCount().
    qint64 RecordAt(qint64 entry) const { return records_.At(entry); }
    const FoldedColumn& Values() const { return values_; }

    // Bytes held by the index, folded values included.
    std::size_t MemoryBytes() const;

private:
    friend class LocateIndexBuilder;
    friend class KeptIndexFile;
    // `heads` and `records` hold the entries in order: each value's head and its record.
    using Heads = std::vector<Head, DefaultInitAllocator<Head>>;
    LocateIndex(FoldedColumn values, Heads heads, RangeMinimum<quint32> records,
                std::optional<WaveletMatrix> ranks);
    // Once, from the one thread that built the index, before anyone asks Ranked.
    void AddRanks(WaveletMatrix ranks) const;

    std::string_view Entry(qint64 entry) const { return values_.Value(RecordAt(entry)); }
    bool EntryBelow(qint64 entry, std::string_view key, Head keyHead) const;
    bool EntryAbove(qint64 entry, std::string_view key, Head keyHead) const;
    bool EntryStartsWith(qint64 entry, std::string_view key, Head keyHead, Head mask) const;
    Range Clipped(Range within) const;

    FoldedColumn values_;
    Heads heads_;
    RangeMinimum<quint32> records_;
    // The entries' records again, for the questions about the records around one. Read only
    // once Ready says so.
    struct Ranks {
        std::atomic<bool> Ready = true;
        WaveletMatrix Matrix;
    };
    std::unique_ptr<Ranks> ranks_ = std::make_unique<Ranks>();
};
