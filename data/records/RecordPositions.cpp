#include "data/records/RecordPositions.h"

#include "data/engine/EngineConnection.h"
#include "data/engine/RowCursor.h"

#include <QCoreApplication>

#include <algorithm>

RecordPositions::RecordPositions(std::shared_ptr<const RecordOrder> order)
    : order_(std::move(order))
    , count_(order_->Count())
{
}

ReadRequest RecordPositions::From(EngineConnection& connection, qint64 first)
{
    if (std::optional<ReadRequest> direct = order_->DirectRequest(first, CheckpointSpacing))
        return std::move(*direct);
    const qint64 checkpoint =
        std::clamp<qint64>(first, 0, std::max<qint64>(Count() - 1, 0)) / CheckpointSpacing;
    const qint64 reached = ReachCheckpoint(connection, checkpoint);
    ReadRequest request;
    if (reached > 0)
        request.From = checkpoints_[std::size_t(reached - 1)];
    request.Skip = first - reached * CheckpointSpacing;
    return request;
}

qint64 RecordPositions::ReachCheckpoint(EngineConnection& connection, qint64 checkpoint)
{
    qint64 known = qint64(checkpoints_.size());
    if (checkpoint <= known)
        return checkpoint;
    ReadRequest keys;
    keys.WithKey = true;
    if (known > 0)
        keys.From = checkpoints_.back();
    keys.Action =
        QCoreApplication::translate("RecordPositions", "read the record order of table \"%1\"")
            .arg(Table().Name);
    const std::unique_ptr<RowCursor> cursor = connection.Read(Table(), keys);
    qint64 position = known * CheckpointSpacing;
    for (; known < checkpoint && cursor->Next(); ++position) {
        if (position % CheckpointSpacing != 0 || position / CheckpointSpacing <= known)
            continue;
        checkpoints_.push_back(cursor->Key());
        ++known;
    }
    // A table that lost records behind our back, or that an estimate made larger than it is,
    // has fewer checkpoints than it had records: the keys ran out at its end.
    if (known < checkpoint)
        EndsAt(position);
    return known;
}

void RecordPositions::EndsAt(qint64 end)
{
    count_ = std::min(count_, end);
}

void RecordPositions::Adopt(qint64 count, std::vector<RecordKey> checkpoints)
{
    count_ = count;
    if (checkpoints.size() > checkpoints_.size())
        checkpoints_ = std::move(checkpoints);
}
