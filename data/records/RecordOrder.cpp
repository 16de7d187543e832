#include "data/records/RecordOrder.h"

#include "data/engine/EngineError.h"
#include "data/engine/RowCursor.h"
#include "data/records/RecordRanges.h"
#include "data/records/WorkerThreads.h"

#include <QCoreApplication>

#include <algorithm>

namespace {
// Where the engine's statistics split a key that is not one integer, for the builds' ranges:
// read with the order, which an opening and a refresh read off the window's thread.
std::vector<RecordKey> boundariesOf(EngineConnection& connection, const TableDescription& table)
{
    if (table.RecordOrder != TableDescription::Order::ByKey || table.IntegerKey ||
        !connection.ReadsKeyRanges())
        return {};
    return connection.KeyBoundaries(table, RecordRanges::MostFor(WorkerThreads::Available()));
}

// How many records there are, up to `limit`, reading no column; none when the engine stopped
// the read for the work it took (a view of endless or slow rows), `seen` then saying how many
// it gave.
std::optional<qint64> countUpTo(EngineConnection& connection, const TableDescription& table,
                                qint64 limit, qint64& seen)
{
    ReadRequest request;
    request.Limit = limit;
    request.Action = QCoreApplication::translate("RecordOrder", "count the records of table \"%1\"")
                         .arg(table.Name);
    const std::unique_ptr<RowCursor> cursor = connection.Read(table, request);
    try {
        while (cursor->Next())
            ++seen;
    } catch (const EngineError& error) {
        if (error.Reason() != EngineError::Cause::TooMuchWork)
            throw;
        return std::nullopt;
    }
    return seen;
}
// How many keys lie from the first to the last, in unsigned arithmetic: the span of keys at
// both ends of 64 bits does not fit a signed number (and 2^64 keys wrap to 0, which no count
// equals).
quint64 spanOf(const EngineConnection::IntegerRange& keys)
{
    return quint64(keys.Last) - quint64(keys.First) + 1;
}
} // namespace

std::shared_ptr<const RecordOrder> RecordOrder::Read(EngineConnection& connection,
                                                     TableDescription table)
{
    const auto keys = [&] {
        const bool integerKey =
            table.RecordOrder == TableDescription::Order::ByKey && table.IntegerKey;
        return integerKey ? connection.KeyRange(table) : std::nullopt;
    };
    if (const std::optional<qint64> estimate = connection.EstimateRecords(table)) {
        auto order = Made(std::move(table), *estimate, true, keys());
        order->keyBoundaries_ = boundariesOf(connection, order->table_);
        return order;
    }
    // Counting ten million rows of a file takes longer than opening may: what is seen of them
    // is where the grid starts.
    // A view too slow to count opens on the records it gave, as a large table does.
    qint64 seen = 0;
    const std::optional<qint64> counted =
        countUpTo(connection, table, EngineConnection::CountedAtOpen + 1, seen);
    const bool estimate = !counted || seen > EngineConnection::CountedAtOpen;
    auto order = Made(std::move(table), seen, estimate, keys());
    order->keyBoundaries_ = boundariesOf(connection, order->table_);
    return order;
}

std::shared_ptr<const RecordOrder>
RecordOrder::Counted(TableDescription table, qint64 count,
                     std::optional<EngineConnection::IntegerRange> keys)
{
    return Made(std::move(table), count, false, keys);
}

std::shared_ptr<RecordOrder> RecordOrder::Made(TableDescription table, qint64 count, bool estimate,
                                               std::optional<EngineConnection::IntegerRange> keys)
{
    auto order = std::make_shared<RecordOrder>();
    order->count_ = count;
    order->countIsEstimate_ = estimate;
    order->keys_ = keys;
    if (!estimate && table.RecordOrder == TableDescription::Order::ByKey && table.IntegerKey) {
        if (!keys)
            order->denseFirstKey_ = 0;
        else if (spanOf(*keys) == quint64(count))
            order->denseFirstKey_ = keys->First;
    }
    order->table_ = std::move(table);
    return order;
}

std::optional<ReadRequest> RecordOrder::DirectRequest(qint64 first, qint64 checkpointSpacing) const
{
    ReadRequest request;
    if (denseFirstKey_) {
        request.From = RecordKey{Cell{CellType::Integer, *denseFirstKey_ + first, 0, {}}};
        return request;
    }
    if (table_.RecordOrder == TableDescription::Order::ByPosition || first < checkpointSpacing) {
        request.Skip = first;
        return request;
    }
    return std::nullopt;
}

std::optional<qint64> RecordOrder::DensePosition(const RecordKey& key) const
{
    if (!denseFirstKey_ || key.size() != 1 || key.front().Type != CellType::Integer)
        return std::nullopt;
    // A key read before a change may lie anywhere in 64 bits.
    if (key.front().Integer <= *denseFirstKey_)
        return 0;
    const quint64 offset = quint64(key.front().Integer) - quint64(*denseFirstKey_);
    return qint64(std::min(offset, quint64(count_)));
}
