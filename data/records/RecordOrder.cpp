#include "data/records/RecordOrder.h"

#include "data/engine/RowCursor.h"

#include <QCoreApplication>

#include <algorithm>

namespace {
// How many records there are, up to `limit`, reading no column.
qint64 countUpTo(EngineConnection& connection, const TableDescription& table, qint64 limit)
{
    ReadRequest request;
    request.Limit = limit;
    request.Action = QCoreApplication::translate("RecordOrder", "count the records of table \"%1\"")
                         .arg(table.Name);
    const std::unique_ptr<RowCursor> cursor = connection.Read(table, request);
    qint64 count = 0;
    while (cursor->Next())
        ++count;
    return count;
}
} // namespace

std::shared_ptr<const RecordOrder> RecordOrder::Read(EngineConnection& connection,
                                                     TableDescription table)
{
    if (const std::optional<qint64> estimate = connection.EstimateRecords(table))
        return Estimated(std::move(table), *estimate);
    // Counting ten million rows of a file takes longer than opening may: what is seen of them
    // is where the grid starts.
    const qint64 seen = countUpTo(connection, table, CountedAtOpen + 1);
    if (seen > CountedAtOpen)
        return Estimated(std::move(table), seen);
    const bool integerKey = table.RecordOrder == TableDescription::Order::ByKey && table.IntegerKey;
    return Counted(std::move(table), seen, integerKey ? connection.KeyRange(table) : std::nullopt);
}

std::shared_ptr<const RecordOrder>
RecordOrder::Counted(TableDescription table, qint64 count,
                     std::optional<EngineConnection::IntegerRange> keys)
{
    auto order = std::make_shared<RecordOrder>();
    order->count_ = count;
    if (table.RecordOrder == TableDescription::Order::ByKey && table.IntegerKey) {
        if (!keys)
            order->denseFirstKey_ = 0;
        else if (keys->Last - keys->First + 1 == count)
            order->denseFirstKey_ = keys->First;
    }
    order->table_ = std::move(table);
    return order;
}

std::shared_ptr<const RecordOrder> RecordOrder::Estimated(TableDescription table, qint64 estimate)
{
    auto order = std::make_shared<RecordOrder>();
    order->count_ = estimate;
    order->countIsEstimate_ = true;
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
    return std::clamp<qint64>(key.front().Integer - *denseFirstKey_, 0, count_);
}
