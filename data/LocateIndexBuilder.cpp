#include "data/LocateIndexBuilder.h"

#include "core/Exception.h"
#include "data/CaseFold.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <numeric>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

namespace {
// What the sort moves around: eight folded bytes from the current depth, big-endian and padded
// with zeros, order most keys without touching the text; `Value` says which added value a key
// stands for. Padding keeps the order right: a value that ends early is a prefix of the other.
struct SortKey {
    quint64 Head;
    quint32 Value;
};

constexpr std::size_t headBytes = 8;
// Tied runs this short, or this deep into their texts, are sorted by whole texts at once.
constexpr std::size_t shortRun = 16;
constexpr std::size_t deepestHead = 64;

quint64 headOf(std::string_view text, std::size_t depth)
{
    unsigned char bytes[headBytes] = {};
    if (depth < text.size())
        std::memcpy(bytes, text.data() + depth, std::min(text.size() - depth, headBytes));
    quint64 head = 0;
    for (unsigned char byte : bytes)
        head = head << 8 | byte;
    return head;
}

// Runs work(i) for every i in [0, count) on all cores; `work` must not throw, and distinct i
// must touch distinct data.
template <typename Work> void forEachInParallel(std::size_t count, const Work& work)
{
    std::atomic<std::size_t> next = 0;
    const auto drain = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            work(i);
    };
    const std::size_t helpers = std::min<std::size_t>(std::thread::hardware_concurrency(), count);
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < helpers; ++t)
        pool.emplace_back(drain);
    drain();
}

// The runs of more than one key with equal heads in `keys`, sorted by head.
std::vector<std::span<SortKey>> tiedRuns(std::span<SortKey> keys)
{
    std::vector<std::span<SortKey>> runs;
    for (auto run = keys.begin(); run != keys.end();) {
        const quint64 head = run->Head;
        const auto runEnd =
            std::find_if(run, keys.end(), [head](const SortKey& key) { return key.Head != head; });
        if (runEnd - run > 1)
            runs.emplace_back(run, runEnd);
        run = runEnd;
    }
    return runs;
}
} // namespace

struct LocateIndexBuilder::Data {
    QByteArray Text;
    // Value i's folded text is Text[Starts[i], Starts[i + 1]); the last end comes in Finish.
    std::vector<quint64> Starts;
    std::vector<qint64> Records;

    std::string_view Value(quint32 i) const
    {
        return {Text.constData() + Starts[i], std::size_t(Starts[i + 1] - Starts[i])};
    }
    std::vector<SortKey> SortedKeys() const;
    void sortByHeads(std::span<SortKey> keys, std::size_t depth) const;
    void sortTied(std::span<SortKey> keys, std::size_t depth) const;
    void sortByTexts(std::span<SortKey> keys) const;
    LocateIndex Finish();
};

// Folded text first, then record number, so equal texts keep record order. Sorting eight bytes
// at a time keeps the comparisons in the keys: comparing whole texts instead costs two cache
// misses per comparison, several times slower at ten million values.
std::vector<SortKey> LocateIndexBuilder::Data::SortedKeys() const
{
    std::vector<SortKey> keys(Records.size());
    for (quint32 i = 0; i < keys.size(); ++i)
        keys[i] = {headOf(Value(i), 0), i};
    // The runs that tie on their first eight bytes are independent of each other.
    std::ranges::sort(keys, {}, &SortKey::Head);
    const std::vector<std::span<SortKey>> runs = tiedRuns(keys);
    forEachInParallel(runs.size(), [&](std::size_t i) { sortTied(runs[i], headBytes); });
    return keys;
}

// `keys` share their first `depth` bytes and carry the heads that follow.
void LocateIndexBuilder::Data::sortByHeads(std::span<SortKey> keys, std::size_t depth) const
{
    std::ranges::sort(keys, {}, &SortKey::Head);
    for (const std::span<SortKey> run : tiedRuns(keys))
        sortTied(run, depth + headBytes);
}

void LocateIndexBuilder::Data::sortTied(std::span<SortKey> keys, std::size_t depth) const
{
    if (keys.size() < shortRun || depth > deepestHead)
        return sortByTexts(keys);
    bool textsGoOn = false;
    for (SortKey& key : keys) {
        const std::string_view value = Value(key.Value);
        textsGoOn = textsGoOn || value.size() > depth;
        key.Head = headOf(value, depth);
    }
    if (!textsGoOn)
        return sortByTexts(keys);
    sortByHeads(keys, depth);
}

void LocateIndexBuilder::Data::sortByTexts(std::span<SortKey> keys) const
{
    std::ranges::sort(keys, [this](const SortKey& a, const SortKey& b) {
        const int order = Value(a.Value).compare(Value(b.Value));
        return order != 0 ? order < 0 : Records[a.Value] < Records[b.Value];
    });
}

// Lays the texts out in entry order, in parallel slices: first each slice's size, then each
// slice copied to its place.
LocateIndex LocateIndexBuilder::Data::Finish()
{
    Starts.push_back(quint64(Text.size()));
    const std::vector<SortKey> keys = SortedKeys();
    const std::size_t count = keys.size();
    const std::size_t slices = std::max<std::size_t>(1, std::min<std::size_t>(count / 4096, 256));
    const auto sliceBegin = [&](std::size_t slice) {
        return slice * count / slices;
    };
    std::vector<quint64> sliceStarts(slices);
    forEachInParallel(slices, [&](std::size_t slice) {
        for (std::size_t k = sliceBegin(slice); k < sliceBegin(slice + 1); ++k)
            sliceStarts[slice] += Value(keys[k].Value).size();
    });
    std::exclusive_scan(sliceStarts.begin(), sliceStarts.end(), sliceStarts.begin(), quint64{0});

    QByteArray sortedText(Text.size(), Qt::Uninitialized);
    std::vector<quint64> offsets(count + 1, quint64(Text.size()));
    std::vector<qint64> records(count);
    forEachInParallel(slices, [&](std::size_t slice) {
        quint64 offset = sliceStarts[slice];
        for (std::size_t k = sliceBegin(slice); k < sliceBegin(slice + 1); ++k) {
            const std::string_view value = Value(keys[k].Value);
            std::memcpy(sortedText.data() + offset, value.data(), value.size());
            offsets[k] = offset;
            records[k] = Records[keys[k].Value];
            offset += value.size();
        }
    });
    return LocateIndex(std::move(sortedText), std::move(offsets), std::move(records));
}

LocateIndexBuilder::LocateIndexBuilder()
    : d(std::make_unique<Data>())
{
}

LocateIndexBuilder::~LocateIndexBuilder() = default;

void LocateIndexBuilder::Reserve(qint64 values, qint64 textBytes)
{
    d->Starts.reserve(std::size_t(values) + 1);
    d->Records.reserve(std::size_t(values));
    d->Text.reserve(textBytes);
}

void LocateIndexBuilder::Add(qint64 record, QStringView text)
{
    if (d->Records.size() == std::numeric_limits<quint32>::max())
        throw Exception(QStringLiteral("A locate index holds at most %1 values; record %2 is one "
                                       "too many")
                            .arg(std::numeric_limits<quint32>::max())
                            .arg(record));
    d->Starts.push_back(quint64(d->Text.size()));
    d->Records.push_back(record);
    CaseFold::AppendFoldedUtf8(text, d->Text);
}

LocateIndex LocateIndexBuilder::Finish()
{
    const auto built = std::exchange(d, std::make_unique<Data>());
    return built->Finish();
}
