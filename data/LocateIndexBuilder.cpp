#include "data/LocateIndexBuilder.h"

#include "core/Exception.h"
#include "data/CaseFold.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace {
// What the sort moves around: the first eight folded bytes, big-endian, decide most
// comparisons without touching the text; `Value` says which added value it stands for.
struct SortKey {
    quint64 Head;
    quint32 Value;
};

quint64 headOf(std::string_view text) {
    unsigned char bytes[8] = {};
    std::memcpy(bytes, text.data(), std::min<std::size_t>(text.size(), 8));
    quint64 head = 0;
    for (unsigned char byte : bytes)
        head = head << 8 | byte;
    return head;
}
} // namespace

struct LocateIndexBuilder::Data {
    QByteArray Text;
    // Value i's folded text is Text[Starts[i], Starts[i + 1]); the last end comes in Finish.
    std::vector<quint64> Starts;
    std::vector<qint64> Records;

    std::string_view Value(quint32 i) const {
        return {Text.constData() + Starts[i], std::size_t(Starts[i + 1] - Starts[i])};
    }
    std::vector<SortKey> SortedKeys() const;
    LocateIndex Finish();
};

// Folded text first, then record number, so equal texts keep record order.
std::vector<SortKey> LocateIndexBuilder::Data::SortedKeys() const {
    std::vector<SortKey> keys(Records.size());
    for (quint32 i = 0; i < keys.size(); ++i)
        keys[i] = {headOf(Value(i)), i};
    std::ranges::sort(keys, [this](const SortKey& a, const SortKey& b) {
        if (a.Head != b.Head)
            return a.Head < b.Head;
        const int order = Value(a.Value).compare(Value(b.Value));
        return order != 0 ? order < 0 : Records[a.Value] < Records[b.Value];
    });
    return keys;
}

LocateIndex LocateIndexBuilder::Data::Finish() {
    Starts.push_back(quint64(Text.size()));
    const std::vector<SortKey> keys = SortedKeys();
    QByteArray sortedText(Text.size(), Qt::Uninitialized);
    std::vector<quint64> offsets;
    offsets.reserve(keys.size() + 1);
    offsets.push_back(0);
    std::vector<qint64> records;
    records.reserve(keys.size());
    char* out = sortedText.data();
    for (const SortKey& key : keys) {
        const std::string_view value = Value(key.Value);
        std::memcpy(out + offsets.back(), value.data(), value.size());
        offsets.push_back(offsets.back() + value.size());
        records.push_back(Records[key.Value]);
    }
    return LocateIndex(std::move(sortedText), std::move(offsets), std::move(records));
}

LocateIndexBuilder::LocateIndexBuilder()
    : d(std::make_unique<Data>()) {}

LocateIndexBuilder::~LocateIndexBuilder() = default;

void LocateIndexBuilder::Reserve(qint64 values, qint64 textBytes) {
    d->Starts.reserve(std::size_t(values) + 1);
    d->Records.reserve(std::size_t(values));
    d->Text.reserve(textBytes);
}

void LocateIndexBuilder::Add(qint64 record, QStringView text) {
    if (d->Records.size() == std::numeric_limits<quint32>::max())
        throw Exception(QStringLiteral("A locate index holds at most %1 values; record %2 is one "
                                       "too many")
                            .arg(std::numeric_limits<quint32>::max())
                            .arg(record));
    d->Starts.push_back(quint64(d->Text.size()));
    d->Records.push_back(record);
    CaseFold::AppendFoldedUtf8(text, d->Text);
}

LocateIndex LocateIndexBuilder::Finish() {
    const auto built = std::exchange(d, std::make_unique<Data>());
    return built->Finish();
}
