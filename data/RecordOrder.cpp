#include "data/RecordOrder.h"

#include "data/engine/EngineConnection.h"

#include <algorithm>

std::shared_ptr<const RecordOrder> RecordOrder::Read(EngineConnection& connection,
                                                     TableDescription table)
{
    auto order = std::make_shared<RecordOrder>();
    if (const std::optional<qint64> estimate = connection.EstimateRecords(table)) {
        order->count_ = *estimate;
        order->countIsEstimate_ = true;
        order->table_ = std::move(table);
        return order;
    }
    order->count_ = connection.CountRecords(table);
    if (table.RecordOrder == TableDescription::Order::ByKey && table.IntegerKey) {
        const std::optional<EngineConnection::IntegerRange> range = connection.KeyRange(table);
        if (!range)
            order->denseFirstKey_ = 0;
        else if (range->Last - range->First + 1 == order->count_)
            order->denseFirstKey_ = range->First;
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
    return std::clamp<qint64>(key.front().Integer - *denseFirstKey_, 0, count_);
}
