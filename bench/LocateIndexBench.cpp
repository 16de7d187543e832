// The locate index on its own, without SQLite: how long a field's index takes to build, how
// long one prefix takes to answer, and what the index holds beyond the folded text.
#include "data/locate/CaseFold.h"
#include "data/locate/LocateIndex.h"
#include "data/locate/LocateIndexBuilder.h"
#include "data/locate/WaveletMatrix.h"
#include "data/records/WorkerThreads.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

namespace {
// Company-like values in one UTF-16 buffer, so that ten million of them stay compact.
class Values {
public:
    explicit Values(qint64 count);

    qint64 Count() const { return qint64(starts_.size()) - 1; }
    QStringView At(qint64 i) const
    {
        return QStringView(text_).mid(starts_[i], starts_[i + 1] - starts_[i]);
    }
    qint64 FoldedBytes() const { return foldedBytes_; }

private:
    QString text_;
    std::vector<qsizetype> starts_;
    qint64 foldedBytes_ = 0;
};

const char16_t* const leads[] = {
    u"Atlas ",  u"Beacon ", u"Cedar ",  u"Golden ", u"Harbor ", u"Straße ",   u"Ærø ",
    u"Élan ",   u"İpek ",   u"Σελήνη ", u"金龍",    u"瑞豐",    u"Maple ",    u"Summit ",
    u"Willow ", u"Crown ",  u"Nord ",   u"Océane ", u"Falcon ", u"Keystone ",
};
const char16_t* const nouns[] = {
    u"Trading", u"Supply", u"Logistics", u"Foods",    u"Textiles",   u"Hardware", u"Mills",
    u"Works",   u"貿易",   u"電子",      u"Feinkost", u"Ναυτιλιακή", u"Freight",  u"Optics",
};

Values::Values(qint64 count)
{
    std::mt19937_64 random(count);
    starts_.reserve(std::size_t(count) + 1);
    text_.reserve(count * 22);
    starts_.push_back(0);
    QByteArray folded;
    for (qint64 i = 0; i < count; ++i) {
        const qsizetype start = text_.size();
        text_ += QStringView(leads[random() % std::size(leads)]);
        text_ += QStringView(nouns[random() % std::size(nouns)]);
        text_ += u' ';
        text_ += QString::number(random() % 100'000);
        starts_.push_back(text_.size());
        folded.clear();
        CaseFold::AppendFoldedUtf8(QStringView(text_).mid(start), folded);
        foldedBytes_ += folded.size();
    }
}

const Values& valuesOf(qint64 count)
{
    static std::map<qint64, std::unique_ptr<Values>> made;
    auto& values = made[count];
    if (!values)
        values = std::make_unique<Values>(count);
    return *values;
}

LocateIndex buildIndex(const Values& values)
{
    LocateIndexBuilder builder;
    for (qint64 i = 0; i < values.Count(); ++i)
        builder.Add(i, values.At(i));
    return builder.Finish();
}

const LocateIndex& indexOf(qint64 count)
{
    static std::map<qint64, LocateIndex> built;
    auto found = built.find(count);
    if (found == built.end())
        found = built.emplace(count, buildIndex(valuesOf(count))).first;
    return found->second;
}

void countBytesPerRow(benchmark::State& state, const LocateIndex& index, const Values& values)
{
    state.counters["bytes_per_row"] =
        double(index.MemoryBytes() - std::size_t(values.FoldedBytes())) / double(values.Count());
}

void BM_IndexBuild(benchmark::State& state)
{
    const Values& values = valuesOf(state.range(0));
    for (auto _ : state) {
        const LocateIndex index = buildIndex(values);
        benchmark::DoNotOptimize(index.EntryCount());
        state.PauseTiming();
        countBytesPerRow(state, index, values);
        state.ResumeTiming();
    }
}

// One key per iteration, each a prefix of one to six characters of a value, answered from
// scratch: the prefix range and its first record.
void BM_IndexPrefix(benchmark::State& state)
{
    const Values& values = valuesOf(state.range(0));
    const LocateIndex& index = indexOf(state.range(0));
    std::mt19937_64 random(3);
    std::vector<QByteArray> keys;
    for (int i = 0; i < 4096; ++i) {
        const QStringView value = values.At(qint64(random() % quint64(values.Count())));
        keys.push_back(CaseFold::FoldToUtf8(value.left(1 + qsizetype(random() % 6))));
    }
    std::size_t next = 0;
    for (auto _ : state) {
        const QByteArray& key = keys[next++ % keys.size()];
        benchmark::DoNotOptimize(index.FirstRecord(index.PrefixRange(key, index.All())));
    }
    countBytesPerRow(state, index, values);
}
} // namespace

// The rank structure that finding again and counting use, on its own: a shuffled sequence of
// record numbers, as an index holds them, on every core.
void BM_RanksBuild(benchmark::State& state)
{
    WaveletMatrix::Values records(std::size_t(state.range(0)));
    std::iota(records.begin(), records.end(), 0u);
    std::shuffle(records.begin(), records.end(), std::mt19937_64(state.range(0)));
    for (auto _ : state) {
        const WaveletMatrix ranks(records, WorkerThreads::Available());
        benchmark::DoNotOptimize(ranks.Size());
        state.counters["bytes_per_row"] = double(ranks.MemoryBytes()) / double(state.range(0));
    }
}

BENCHMARK(BM_IndexBuild)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexPrefix)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_RanksBuild)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
