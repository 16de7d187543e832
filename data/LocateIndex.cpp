#include "data/LocateIndex.h"

#include "data/RangeMinimum.h"

#include <algorithm>
#include <ranges>
#include <string_view>
#include <utility>

struct LocateIndex::Data {
    QByteArray Text;
    std::vector<quint64> Offsets{0};
    RangeMinimum Records;

    qint64 Count() const { return qint64(Offsets.size()) - 1; }
    // std::string_view compares as unsigned bytes, which is memcmp order, the entries' order.
    std::string_view Entry(quint32 i) const
    {
        return {Text.constData() + Offsets[i], std::size_t(Offsets[i + 1] - Offsets[i])};
    }
};

namespace {
std::string_view viewOf(QByteArrayView bytes)
{
    return {bytes.data(), std::size_t(bytes.size())};
}

// The entry numbers [begin, end) as a range the standard searches take. The builder keeps the
// count within 32 bits, which also keeps the searches' index arithmetic in 64.
auto entriesOf(qint64 begin, qint64 end)
{
    return std::views::iota(quint32(begin), quint32(end));
}
} // namespace

LocateIndex::LocateIndex()
    : d(std::make_unique<Data>())
{
}

LocateIndex::LocateIndex(QByteArray text, std::vector<quint64> offsets, std::vector<qint64> records)
    : d(std::make_unique<Data>(
          Data{std::move(text), std::move(offsets), RangeMinimum(std::move(records))}))
{
}

LocateIndex::~LocateIndex() = default;
LocateIndex::LocateIndex(LocateIndex&&) noexcept = default;
LocateIndex& LocateIndex::operator=(LocateIndex&&) noexcept = default;

qint64 LocateIndex::EntryCount() const
{
    return d ? d->Count() : 0;
}

// Both searches stay inside `within` clipped to the entries, so a stale or foreign range gives
// a wrong-but-safe answer rather than reading outside the index.
LocateIndex::Range LocateIndex::PrefixRange(QByteArrayView foldedKey, Range within) const
{
    const qint64 begin = std::clamp<qint64>(within.Begin, 0, EntryCount());
    const qint64 end = std::clamp<qint64>(within.End, begin, EntryCount());
    const std::string_view key = viewOf(foldedKey);
    const auto entries = entriesOf(begin, end);
    const auto first =
        std::ranges::partition_point(entries, [&](quint32 i) { return d->Entry(i) < key; });
    // Past the first entry not below the key, those that begin with it come first.
    const auto last = std::ranges::partition_point(
        first, entries.end(), [&](quint32 i) { return d->Entry(i).starts_with(key); });
    return {begin + (first - entries.begin()), begin + (last - entries.begin())};
}

LocateIndex::Range LocateIndex::EqualRange(QByteArrayView foldedKey, Range within) const
{
    const qint64 begin = std::clamp<qint64>(within.Begin, 0, EntryCount());
    const qint64 end = std::clamp<qint64>(within.End, begin, EntryCount());
    const auto entries = entriesOf(begin, end);
    const auto equal = std::ranges::equal_range(entries, viewOf(foldedKey), {},
                                                [&](quint32 i) { return d->Entry(i); });
    return {begin + (equal.begin() - entries.begin()), begin + (equal.end() - entries.begin())};
}

std::optional<qint64> LocateIndex::FirstRecord(Range range) const
{
    const qint64 begin = std::max<qint64>(range.Begin, 0);
    const qint64 end = std::min(range.End, EntryCount());
    if (begin >= end)
        return std::nullopt;
    return d->Records.Minimum(begin, end);
}

std::size_t LocateIndex::MemoryBytes() const
{
    if (!d)
        return 0;
    return sizeof(Data) + std::size_t(d->Text.capacity()) +
           d->Offsets.capacity() * sizeof(quint64) + d->Records.MemoryBytes();
}
