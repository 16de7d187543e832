/*
 * Works out how to reach a record by its number: by key arithmetic, by skipping rows, or not
 * without a checkpoint. Counted and AtLeast fill an order before sharing it as const, and
 * DirectRequest then reads it.
 */
#include "data/RecordOrder.h"

std::shared_ptr<const RecordOrder>
RecordOrder::Counted(TableDescription table, qint64 count,
                     std::optional<EngineConnection::IntegerRange> keys)
{
    auto order = std::make_shared<RecordOrder>();
    order->count_ = count;
    // Keys are dense when their span equals the count: keys 5..14 with 10 records make record 3
    // key 8.
    if (table.RecordOrder == TableDescription::Order::ByKey && table.IntegerKey) {
        if (!keys)
            order->denseFirstKey_ = 0;
        else if (keys->Last - keys->First + 1 == count)
            order->denseFirstKey_ = keys->First;
    }
    order->table_ = std::move(table);
    return order;
}

std::shared_ptr<const RecordOrder> RecordOrder::AtLeast(TableDescription table, qint64 records)
{
    // denseFirstKey_ stays empty, so DirectRequest can only skip or give up.
    auto order = std::make_shared<RecordOrder>();
    order->count_ = records;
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
