/*
 * Turns a record number into a read request: a key to start at and a number of records to skip.
 * From picks the direction: pages near the end of an estimated table go through FromEnd, others
 * through FromStart, which asks the record order first and then extends checkpoints_ by a forward
 * read. Both directions keep the keys they find, so a later read goes on from there. Recount ends
 * numbering from the end for good, as nothing sets endAnchored_ again.
 */
#include "data/records/RecordPositions.h"

#include "data/engine/EngineConnection.h"
#include "data/engine/RowCursor.h"

#include <QCoreApplication>

#include <algorithm>

RecordPositions::RecordPositions(std::shared_ptr<const RecordOrder> order)
    : order_(std::move(order))
    , endAnchored_(order_->CountIsEstimate() && order_->Count() > 0 &&
                   order_->Table().RecordOrder == TableDescription::Order::ByKey)
    , count_(order_->Count())
{
}

ReadRequest RecordPositions::From(EngineConnection& connection, qint64 first)
{
    if (ReachedFromEnd(PageOf(first)))
        return FromEnd(connection, first);
    return FromStart(connection, first);
}

ReadRequest RecordPositions::FromStart(EngineConnection& connection, qint64 first)
{
    if (std::optional<ReadRequest> direct = order_->DirectRequest(first, CheckpointSpacing))
        return std::move(*direct);
    const qint64 checkpoint = PageOf(first);
    const qint64 reached = ReachCheckpoint(connection, checkpoint);
    ReadRequest request;
    // Checkpoint 0 has no key, hence the - 1: record 700 is in page 2, so the read starts at
    // checkpoints_[1], record 512, and skips 188.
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
        // The read gives the last known checkpoint itself first, or record 0, and that one is
        // passed over. With one known and three wanted, position runs from 256 and keys are kept
        // at 512 and 768.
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

bool RecordPositions::ReachedFromEnd(qint64 page) const
{
    return endAnchored_ && page > qint64(checkpoints_.size()) &&
           LastPage() - page <= qint64(fromEnd_.size());
}

qint64 RecordPositions::PageOf(qint64 record) const
{
    // The inner max keeps clamp's bounds in order for an empty table; a record past the count
    // falls on the last page.
    return std::clamp<qint64>(record, 0, std::max<qint64>(count_ - 1, 0)) / CheckpointSpacing;
}

ReadRequest RecordPositions::FromEnd(EngineConnection& connection, qint64 first)
{
    const qint64 page = PageOf(first);
    if (!ReachPageFromEnd(connection, page)) {
        // Fewer records than the estimate: numbers from the end would not start at 0.
        NumberOnlyFromStart();
        return FromStart(connection, first);
    }
    ReadRequest request;
    request.From = fromEnd_[std::size_t(LastPage() - page)];
    request.Skip = first - page * CheckpointSpacing;
    return request;
}

bool RecordPositions::ReachPageFromEnd(EngineConnection& connection, qint64 page)
{
    const qint64 needed = LastPage() - page + 1;
    qint64 known = qint64(fromEnd_.size());
    if (needed <= known)
        return true;
    // The number of the record that the backward read gives first.
    qint64 position = known == 0 ? count_ - 1 : (LastPage() - known + 1) * CheckpointSpacing - 1;
    ReadRequest keys;
    keys.WithKey = true;
    keys.Backward = true;
    if (known > 0)
        keys.From = fromEnd_.back();
    // Of an estimated 1,000 records, the first read starts at 999 and takes 232 to reach 768; the
    // next goes on below that key, at 767, and takes 256 to reach 512.
    keys.Limit = position - page * CheckpointSpacing + 1;
    keys.Action =
        QCoreApplication::translate("RecordPositions", "read the record order of table \"%1\"")
            .arg(Table().Name);
    const std::unique_ptr<RowCursor> cursor = connection.Read(Table(), keys);
    for (; known < needed && cursor->Next(); --position) {
        if (position % CheckpointSpacing != 0)
            continue;
        fromEnd_.push_back(cursor->Key());
        ++known;
    }
    return known == needed;
}

bool RecordPositions::LastPageUnread(qint64 first, qint64 count) const
{
    return fromEnd_.empty() && count > 0 && first % CheckpointSpacing == 0 &&
           first + count == count_ && ReachedFromEnd(first / CheckpointSpacing);
}

void RecordPositions::LastPageStartsAt(RecordKey key)
{
    if (fromEnd_.empty())
        fromEnd_.push_back(std::move(key));
}

void RecordPositions::EndsAt(qint64 end)
{
    if (end < count_)
        Recount(end);
}

void RecordPositions::Adopt(qint64 count, std::vector<RecordKey> checkpoints)
{
    // Recount comes before the checkpoints are replaced, because NumberedFromEnd works from how
    // many were known while records were being numbered.
    Recount(count);
    if (checkpoints.size() > checkpoints_.size())
        checkpoints_ = std::move(checkpoints);
}

void RecordPositions::Recount(qint64 count)
{
    // Worked out before count_ and fromEnd_ change, as it needs both. An estimate of 1,000
    // corrected to 990 gives By -10: record 999 becomes 989.
    if (const std::optional<qint64> fromEnd = NumberedFromEnd())
        renumbering_ = Renumbering{*fromEnd, count - count_};
    count_ = count;
    endAnchored_ = false;
    fromEnd_.clear();
}

qint64 RecordPositions::NumberedFromStart() const
{
    if (!endAnchored_)
        return count_;
    // The page below the lowest one found from the end is left out too, since the next read may
    // reach it backward. With 1,000 records, only page 3 found and no checkpoints, this gives 512,
    // where NumberedFromEnd gives 768.
    const qint64 page =
        std::max(qint64(checkpoints_.size()) + 1, LastPage() - qint64(fromEnd_.size()));
    return std::min(count_, page * CheckpointSpacing);
}

void RecordPositions::NumberOnlyFromStart()
{
    // Unlike Recount, this keeps count_ and leaves no Renumbering.
    endAnchored_ = false;
    fromEnd_.clear();
}

std::optional<qint64> RecordPositions::NumberedFromEnd() const
{
    if (!endAnchored_ || fromEnd_.empty())
        return std::nullopt;
    const qint64 lowest = LastPage() - qint64(fromEnd_.size()) + 1;
    return std::max(lowest, qint64(checkpoints_.size()) + 1) * CheckpointSpacing;
}
