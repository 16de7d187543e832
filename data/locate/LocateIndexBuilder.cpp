#include "data/locate/LocateIndexBuilder.h"

#include "core/Exception.h"
#include "data/locate/CaseFold.h"
#include "data/locate/DefaultInitAllocator.h"
#include "data/records/WorkerThreads.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {
// What the sort moves around: sixteen folded bytes from the current depth, big-endian and padded
// with zeros, order most values without touching their text; `Record` says whose they are and
// breaks ties, so that equal values end in record order. Padding keeps the order right: a value
// that ends early is a prefix of the other. The value itself rides along, so that going deeper
// costs one look at it and no search for its chunk.
struct SortKey {
    quint64 Head;
    quint64 Next;
    const char* Text;
    quint32 Record;
    quint32 Size;

    std::string_view Value() const { return {Text, Size}; }
    bool SameHeads(const SortKey& other) const { return Head == other.Head && Next == other.Next; }
    bool operator<(const SortKey& other) const
    {
        if (Head != other.Head)
            return Head < other.Head;
        return Next != other.Next ? Next < other.Next : Record < other.Record;
    }
};
using SortKeys = std::vector<SortKey, DefaultInitAllocator<SortKey>>;

constexpr std::size_t headBytes = 8;
constexpr std::size_t keyBytes = 2 * headBytes;
// Values are first spread over buckets by their first two bytes, then each bucket is sorted on
// its own, on whichever thread is free.
constexpr int bucketBits = 16;
constexpr std::size_t buckets = std::size_t{1} << bucketBits;
// Tied runs this short are sorted by whole values at once.
constexpr std::size_t shortRun = 16;
// Below this many values a column is sorted on one thread: threads would cost more than they
// save.
constexpr qint64 valuesPerThread = 32768;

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

void setHeads(SortKey& key, std::size_t depth)
{
    key.Head = headOf(key.Value(), depth);
    key.Next = headOf(key.Value(), depth + headBytes);
}

std::size_t bucketOf(quint64 head)
{
    return std::size_t(head >> (64 - bucketBits));
}

// The runs of more than one key with equal heads in `keys`, sorted by heads.
std::vector<std::span<SortKey>> tiedRuns(std::span<SortKey> keys)
{
    std::vector<std::span<SortKey>> runs;
    for (auto run = keys.begin(); run != keys.end();) {
        const auto runEnd =
            std::find_if(run, keys.end(), [&](const SortKey& key) { return !key.SameHeads(*run); });
        if (runEnd - run > 1)
            runs.emplace_back(run, runEnd);
        run = runEnd;
    }
    return runs;
}

// Sorts a column's non-NULL records by folded value, equal values in record order.
class Sorter {
public:
    Sorter(const FoldedColumn& values, int threads)
        : values_(values)
        , threads_(std::max(1, threads))
    {
    }

    // The keys in value order; none when `stopped` said so.
    std::optional<SortKeys> Sort(const std::function<bool()>& stopped);
    int Threads() const { return threads_; }

private:
    // The chunks [slices[t], slices[t + 1]) are thread t's, so that it meets records in order.
    std::vector<int> Slices() const;
    // Visits the values of the chunks [firstChunk, endChunk) in record order, looking before
    // each chunk whether `stopped` says to give up; false when it did.
    template <typename Visit>
    bool ForEachValue(int firstChunk, int endChunk, const std::function<bool()>& stopped,
                      Visit&& visit) const;
    static void SortTied(std::span<SortKey> keys, std::size_t depth);
    static void SortByValues(std::span<SortKey> keys);

    const FoldedColumn& values_;
    int threads_;
};

template <typename Visit>
bool Sorter::ForEachValue(int firstChunk, int endChunk, const std::function<bool()>& stopped,
                          Visit&& visit) const
{
    for (int chunk = firstChunk; chunk < endChunk; ++chunk) {
        if (stopped())
            return false;
        const FoldedChunk& values = values_.Chunk(chunk);
        const qint64 first = values_.ChunkFirst(chunk);
        for (qint32 i = 0; i < values.Count(); ++i) {
            if (!values.IsNull(i))
                visit(quint32(first + i), values.Value(i));
        }
    }
    return true;
}

std::vector<int> Sorter::Slices() const
{
    std::vector<int> slices{0};
    const qint64 total = values_.Count();
    for (int t = 1; t < threads_; ++t)
        slices.push_back(std::max(slices.back(), values_.ChunkOf(total * t / threads_)));
    slices.push_back(values_.ChunkCount());
    return slices;
}

// Spreads the keys over buckets in two passes, counting then placing, each thread over its own
// chunks; then sorts the buckets, the largest first so that no thread is left with one at the
// end.
std::optional<SortKeys> Sorter::Sort(const std::function<bool()>& stopped)
{
    threads_ = int(std::clamp<qint64>(values_.Count() / valuesPerThread, 1, threads_));
    const std::vector<int> slices = Slices();
    std::vector<std::vector<quint32>> counts(static_cast<std::size_t>(threads_));
    // Each pass over every value looks chunk by chunk whether to give up, so that closing the
    // table mid-sort does not wait for a whole pass.
    std::atomic<bool> gaveUp = false;
    WorkerThreads::Run(threads_, [&](int t) {
        std::vector<quint32>& count = counts[std::size_t(t)];
        count.assign(buckets, 0);
        if (!ForEachValue(slices[t], slices[t + 1], stopped, [&](quint32, std::string_view value) {
                ++count[bucketOf(headOf(value, 0))];
            }))
            gaveUp = true;
    });
    if (gaveUp)
        return std::nullopt;
    std::vector<std::size_t> bucketStarts(buckets + 1, 0);
    std::size_t placed = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
        bucketStarts[b] = placed;
        for (std::vector<quint32>& count : counts)
            placed += std::exchange(count[b], quint32(placed - bucketStarts[b]));
    }
    bucketStarts[buckets] = placed;
    SortKeys keys(placed);
    WorkerThreads::Run(threads_, [&](int t) {
        std::vector<quint32>& next = counts[std::size_t(t)];
        if (!ForEachValue(slices[t], slices[t + 1], stopped,
                          [&](quint32 record, std::string_view value) {
                              SortKey key{0, 0, value.data(), record, quint32(value.size())};
                              setHeads(key, 0);
                              const std::size_t b = bucketOf(key.Head);
                              keys[bucketStarts[b] + next[b]++] = key;
                          }))
            gaveUp = true;
    });
    if (gaveUp)
        return std::nullopt;
    counts.clear();
    std::vector<std::span<SortKey>> bucketSpans;
    for (std::size_t b = 0; b < buckets; ++b) {
        if (bucketStarts[b + 1] - bucketStarts[b] > 1)
            bucketSpans.emplace_back(keys.data() + bucketStarts[b],
                                     keys.data() + bucketStarts[b + 1]);
    }
    std::ranges::sort(bucketSpans, std::ranges::greater(), &std::span<SortKey>::size);
    WorkerThreads::ForEach(bucketSpans.size(), threads_, [&](std::size_t i) {
        if (gaveUp || (gaveUp = stopped()))
            return;
        const std::span<SortKey> bucket = bucketSpans[i];
        std::sort(bucket.begin(), bucket.end());
        for (const std::span<SortKey> run : tiedRuns(bucket))
            SortTied(run, keyBytes);
    });
    if (gaveUp)
        return std::nullopt;
    return keys;
}

// `keys` share their first `depth` bytes and are in record order; on return they are in value
// order, their heads as they came.
void Sorter::SortTied(std::span<SortKey> keys, std::size_t depth)
{
    if (keys.size() < shortRun)
        return SortByValues(keys);
    const bool valuesGoOn =
        std::ranges::any_of(keys, [&](const SortKey& key) { return key.Size > depth; });
    if (!valuesGoOn) {
        // Equal up to their ends but for trailing zero bytes, which the padding hides.
        const quint32 size = keys.front().Size;
        if (!std::ranges::all_of(keys, [&](const SortKey& key) { return key.Size == size; }))
            SortByValues(keys);
        return;
    }
    const SortKey shared = keys.front();
    for (SortKey& key : keys)
        setHeads(key, depth);
    std::sort(keys.begin(), keys.end());
    for (const std::span<SortKey> run : tiedRuns(keys))
        SortTied(run, depth + keyBytes);
    for (SortKey& key : keys) {
        key.Head = shared.Head;
        key.Next = shared.Next;
    }
}

void Sorter::SortByValues(std::span<SortKey> keys)
{
    std::sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
        const int order = a.Value().compare(b.Value());
        return order != 0 ? order < 0 : a.Record < b.Record;
    });
}
} // namespace

struct LocateIndexBuilder::Data {
    FoldedColumn Values;
    FoldedChunk Chunk;
    qint64 Next = 0;
    // Values added behind the last one, put in place at Finish.
    std::map<qint64, std::string> Late;

    void Append(std::string_view folded);
    void AppendNulls(qint64 count);
    void Seal();
    FoldedColumn Column();
};

void LocateIndexBuilder::Data::Seal()
{
    if (Chunk.Count() > 0)
        Values.Append(Chunk.Seal());
}

void LocateIndexBuilder::Data::Append(std::string_view folded)
{
    Chunk.AppendFolded(folded);
    ++Next;
    if (Chunk.Full())
        Seal();
}

void LocateIndexBuilder::Data::AppendNulls(qint64 count)
{
    for (; count > 0; --count) {
        Chunk.AppendNull();
        ++Next;
        if (Chunk.Full())
            Seal();
    }
}

// Values that came late are merged with those in order, record by record.
FoldedColumn LocateIndexBuilder::Data::Column()
{
    Seal();
    if (Late.empty())
        return std::move(Values);
    const FoldedColumn inOrder = std::exchange(Values, {});
    std::map<qint64, std::string> late = std::move(Late);
    Next = 0;
    for (qint64 record = 0; record < inOrder.Count(); ++record) {
        if (!inOrder.IsNull(record))
            late.emplace(record, inOrder.Value(record));
    }
    for (const auto& [record, folded] : late) {
        AppendNulls(record - Next);
        Append(folded);
    }
    Seal();
    return std::move(Values);
}

LocateIndexBuilder::LocateIndexBuilder()
    : d(std::make_unique<Data>())
{
}

LocateIndexBuilder::~LocateIndexBuilder() = default;

void LocateIndexBuilder::Add(qint64 record, QStringView text)
{
    QByteArray folded;
    CaseFold::AppendFoldedUtf8(text.first(std::min(text.size(), FoldedChunk::MaxValueBytes * 2)),
                               folded);
    const std::string_view value(folded.constData(), std::size_t(folded.size()));
    if (record < d->Next) {
        d->Late.insert_or_assign(record, std::string(value.substr(0, FoldedChunk::MaxValueBytes)));
        return;
    }
    d->AppendNulls(record - d->Next);
    d->Append(value);
}

LocateIndex LocateIndexBuilder::Finish()
{
    const auto built = std::exchange(d, std::make_unique<Data>());
    return *Build(built->Column(), WorkerThreads::Available(), [] { return false; });
}

std::optional<LocateIndex> LocateIndexBuilder::Build(FoldedColumn values, int threads,
                                                     const std::function<bool()>& stopped)
{
    std::optional<LocateIndex> index = Sort(std::move(values), threads, stopped);
    if (!index || !Rank(*index, threads, stopped))
        return std::nullopt;
    return index;
}

bool LocateIndexBuilder::Rank(const LocateIndex& index, int threads,
                              const std::function<bool()>& stopped)
{
    std::optional<WaveletMatrix> ranks =
        WaveletMatrix::Build(index.records_.All(), std::max(1, threads), stopped);
    if (!ranks)
        return false;
    index.AddRanks(std::move(*ranks));
    return true;
}

std::optional<LocateIndex> LocateIndexBuilder::Sort(FoldedColumn values, int threads,
                                                    const std::function<bool()>& stopped)
{
    if (values.Count() > qint64(std::numeric_limits<quint32>::max()))
        throw Exception(tr("A locate index holds at most %1 records; the table has %2")
                            .arg(std::numeric_limits<quint32>::max())
                            .arg(values.Count()));
    Sorter sorter(values, threads);
    std::optional<SortKeys> keys = sorter.Sort(stopped);
    if (!keys)
        return std::nullopt;
    const std::size_t count = keys->size();
    LocateIndex::Heads heads(count);
    RangeMinimum<quint32>::Values records(count);
    const std::size_t slices = std::size_t(sorter.Threads());
    WorkerThreads::ForEach(slices, sorter.Threads(), [&](std::size_t slice) {
        for (std::size_t k = slice * count / slices; k < (slice + 1) * count / slices; ++k) {
            heads[k] = LocateIndex::Head((*keys)[k].Head >> (64 - 8 * sizeof(LocateIndex::Head)));
            records[k] = (*keys)[k].Record;
        }
    });
    keys.reset();
    return LocateIndex(std::move(values), std::move(heads),
                       RangeMinimum<quint32>(std::move(records)), std::nullopt);
}
