#include "data/locate/LocateIndex.h"

#include <algorithm>
#include <cstring>
#include <ranges>
#include <utility>

namespace {
using Head = LocateIndex::Head;
constexpr std::size_t headBytes = sizeof(Head);

std::string_view viewOf(QByteArrayView bytes)
{
    return {bytes.data(), std::size_t(bytes.size())};
}

// The first bytes of `text`, big-endian and padded with zeros: heads compare as the texts do,
// except that heads cannot tell a shorter text from one padded with zero bytes.
Head headOf(std::string_view text)
{
    unsigned char bytes[headBytes] = {};
    std::memcpy(bytes, text.data(), std::min(text.size(), headBytes));
    Head head = 0;
    for (const unsigned char byte : bytes)
        head = Head(head << 8 | byte);
    return head;
}

// The head bits that a key of `size` bytes fills.
Head maskOf(std::size_t size)
{
    return size >= headBytes ? ~Head{0} : Head(~(~Head{0} >> (8 * size)));
}

auto entriesOf(qint64 begin, qint64 end)
{
    return std::views::iota(begin, end);
}
} // namespace

LocateIndex::LocateIndex(FoldedColumn values, Heads heads, RangeMinimum<quint32> records,
                         std::optional<WaveletMatrix> ranks)
    : values_(std::move(values))
    , heads_(std::move(heads))
    , records_(std::move(records))
{
    if (ranks)
        ranks_->Matrix = std::move(*ranks);
    else
        ranks_->Ready = false;
}

void LocateIndex::AddRanks(WaveletMatrix ranks) const
{
    ranks_->Matrix = std::move(ranks);
    ranks_->Ready.store(true, std::memory_order_release);
}

// std::string_view compares as unsigned bytes, which is memcmp order, the entries' order.
bool LocateIndex::EntryBelow(qint64 entry, std::string_view key, Head keyHead) const
{
    const Head head = heads_[std::size_t(entry)];
    return head != keyHead ? head < keyHead : Entry(entry) < key;
}

bool LocateIndex::EntryAbove(qint64 entry, std::string_view key, Head keyHead) const
{
    const Head head = heads_[std::size_t(entry)];
    return head != keyHead ? head > keyHead : Entry(entry) > key;
}

// A key no longer than a head without a zero byte is decided by the head alone: its bytes
// cannot be padding.
bool LocateIndex::EntryStartsWith(qint64 entry, std::string_view key, Head keyHead, Head mask) const
{
    if (((heads_[std::size_t(entry)] ^ keyHead) & mask) != 0)
        return false;
    if (key.size() <= headBytes && key.find('\0') == std::string_view::npos)
        return true;
    return Entry(entry).starts_with(key);
}

// Both searches stay inside `within` clipped to the entries, so a stale or foreign range gives
// a wrong-but-safe answer rather than reading outside the index.
LocateIndex::Range LocateIndex::Clipped(Range within) const
{
    const qint64 begin = std::clamp<qint64>(within.Begin, 0, EntryCount());
    return {begin, std::clamp<qint64>(within.End, begin, EntryCount())};
}

LocateIndex::Range LocateIndex::PrefixRange(QByteArrayView foldedKey, Range within) const
{
    const Range range = Clipped(within);
    const std::string_view key = viewOf(foldedKey);
    const Head keyHead = headOf(key);
    const Head mask = maskOf(key.size());
    const auto entries = entriesOf(range.Begin, range.End);
    const auto first = std::ranges::partition_point(
        entries, [&](qint64 entry) { return EntryBelow(entry, key, keyHead); });
    // Past the first entry not below the key, those that begin with it come first.
    const auto last = std::ranges::partition_point(first, entries.end(), [&](qint64 entry) {
        return EntryStartsWith(entry, key, keyHead, mask);
    });
    return {range.Begin + qint64(first - entries.begin()),
            range.Begin + qint64(last - entries.begin())};
}

LocateIndex::Range LocateIndex::EqualRange(QByteArrayView foldedKey, Range within) const
{
    const Range range = Clipped(within);
    const std::string_view key = viewOf(foldedKey);
    const Head keyHead = headOf(key);
    const auto entries = entriesOf(range.Begin, range.End);
    const auto first = std::ranges::partition_point(
        entries, [&](qint64 entry) { return EntryBelow(entry, key, keyHead); });
    const auto last = std::ranges::partition_point(
        first, entries.end(), [&](qint64 entry) { return !EntryAbove(entry, key, keyHead); });
    return {range.Begin + qint64(first - entries.begin()),
            range.Begin + qint64(last - entries.begin())};
}

std::optional<qint64> LocateIndex::FirstRecord(Range range) const
{
    const Range clipped = Clipped(range);
    if (clipped.Empty())
        return std::nullopt;
    return records_.Minimum(clipped.Begin, clipped.End);
}

// Records are numbered from 0 and fit in 32 bits, so a record below 0 has every match above it.
std::optional<qint64> LocateIndex::NextRecord(Range range, qint64 record) const
{
    const Range clipped = Clipped(range);
    if (record < 0)
        return FirstRecord(clipped);
    return ranks_->Matrix.NextAbove(clipped.Begin, clipped.End, quint64(record));
}

std::optional<qint64> LocateIndex::PreviousRecord(Range range, qint64 record) const
{
    const Range clipped = Clipped(range);
    if (record <= 0)
        return std::nullopt;
    return ranks_->Matrix.PreviousBelow(clipped.Begin, clipped.End, quint64(record));
}

std::optional<qint64> LocateIndex::LastRecord(Range range) const
{
    const Range clipped = Clipped(range);
    if (clipped.Empty())
        return std::nullopt;
    return ranks_->Matrix.KthSmallest(clipped.Begin, clipped.End, clipped.End - clipped.Begin - 1);
}

qint64 LocateIndex::CountBelow(Range range, qint64 record) const
{
    const Range clipped = Clipped(range);
    return record <= 0 ? 0 : ranks_->Matrix.CountBelow(clipped.Begin, clipped.End, quint64(record));
}

std::size_t LocateIndex::MemoryBytes() const
{
    return sizeof(*this) + values_.MemoryBytes() + heads_.capacity() * sizeof(Head) +
           records_.MemoryBytes() + (Ranked() ? ranks_->Matrix.MemoryBytes() : 0);
}
