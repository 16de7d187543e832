#include "data/records/OpenTable.h"

#include "core/Exception.h"
#include "data/engine/Driver.h"
#include "data/engine/EngineError.h"
#include "data/engine/RowCursor.h"
#include "data/records/CellValue.h"
#include "data/records/RecordRanges.h"
#include "data/records/WorkerThreads.h"

namespace {
// The ranges that the cores read a table in: of the integer key's span, else where the engine's
// statistics split the key; one range when the driver cannot read key ranges.
std::vector<ReadRequest> rangesOf(EngineConnection& connection, const RecordOrder& order)
{
    const TableDescription& table = order.Table();
    if (!connection.ReadsKeyRanges() || table.RecordOrder != TableDescription::Order::ByKey)
        return {ReadRequest()};
    if (table.IntegerKey)
        return RecordRanges::Of(order.Keys(), WorkerThreads::Available());
    return RecordRanges::Between(order.KeyBoundaries());
}
} // namespace

OpenTable::OpenTable(const Driver& driver, DatabaseAddress database,
                     std::unique_ptr<EngineConnection> connection,
                     std::shared_ptr<const RecordOrder> order, Callbacks callbacks)
    : driver_(driver)
    , database_(std::move(database))
    , connection_(std::move(connection))
    , table_(order->Table())
    , keys_(order->Keys())
    , ranges_(rangesOf(*connection_, *order))
    , callbacks_(std::move(callbacks))
    , positions_(order)
    , pages_(NewPages())
{
    // Before the first of the table's worker threads starts, the counter's or a build's.
    WorkerThreads::ShareHeaps();
    if (!order->CountIsEstimate())
        return;
    const bool byRanges = connection_->CountsByRanges() && keys_;
    counter_ = std::make_unique<RecordCounter>(driver_, database_, std::move(order),
                                               byRanges ? ranges_ : std::vector<ReadRequest>(),
                                               callbacks_.CountChanged);
}

OpenTable::~OpenTable()
{
    Stop();
}

void OpenTable::Stop()
{
    if (counter_)
        counter_->Stop();
}

std::unique_ptr<EngineConnection> OpenTable::TakeConnection()
{
    AskToStop();
    return std::move(connection_);
}

void OpenTable::AskToStop()
{
    if (counter_)
        counter_->AskToStop();
}

std::unique_ptr<RowCursor> OpenTable::ReadField(int field, qint64 first)
{
    return connection_->Read(table_, FieldRequest(field, first));
}

// A search numbers the records it reads from the start.
ReadRequest OpenTable::FieldRequest(int field, qint64 first)
{
    ReadRequest request = FromStart(first);
    request.Columns = {field};
    request.Action = tr("search field \"%1\" of table \"%2\"")
                         .arg(table_.Columns[std::size_t(field)].Name, table_.Name);
    return request;
}

void OpenTable::TellReadFailure(const QString& message) const
{
    if (callbacks_.PageFailed)
        callbacks_.PageFailed(message);
}

std::optional<RecordKey> OpenTable::KeyOf(qint64 record) const
{
    if (record < 0)
        return std::nullopt;
    if (const std::optional<ReadRequest> direct = positions_.Order().DirectRequest(record, 0);
        direct && direct->From)
        return direct->From;
    if (const RecordKey* key = pages_.CachedKey(record))
        return *key;
    return std::nullopt;
}

qint64 OpenTable::FollowCount()
{
    if (counter_ && positions_.Order().CountIsEstimate())
        Adopt(counter_->Take());
    return Count();
}

qint64 OpenTable::WaitForCount()
{
    if (counter_ && positions_.Order().CountIsEstimate())
        Adopt(counter_->Wait());
    return Count();
}

// A count by ranges comes with the keys' span, so the positions start again from an order
// that knows whether its keys are dense; the keyset pass brings the checkpoints instead.
void OpenTable::Adopt(std::optional<RecordCounter::Counted> counted)
{
    if (!counted)
        return;
    countTaken_ = true;
    if (!counter_->ByRanges()) {
        positions_.Adopt(counted->Count, std::move(counted->Checkpoints));
        return;
    }
    const std::optional<qint64> fromEnd = positions_.NumberedFromEnd();
    const qint64 estimate = positions_.Count();
    positions_ = RecordPositions(RecordOrder::Counted(table_, counted->Count, keys_));
    if (fromEnd)
        renumbering_ = RecordPositions::Renumbering{*fromEnd, counted->Count - estimate};
}

std::optional<RecordPositions::Renumbering> OpenTable::TakeRenumbering()
{
    if (renumbering_)
        return std::exchange(renumbering_, std::nullopt);
    return positions_.TakeRenumbering();
}

void OpenTable::RestartPages()
{
    pages_ = NewPages();
}

RecordPageCache OpenTable::NewPages()
{
    return RecordPageCache(int(table_.Columns.size()), positions_.Count(),
                           [this](qint64 first, qint64 count) { return ReadPage(first, count); });
}

ReadRequest OpenTable::From(qint64 first)
{
    return CountingWhile(&RecordPositions::From, first);
}

ReadRequest OpenTable::FromStart(qint64 first)
{
    return CountingWhile(&RecordPositions::FromStart, first);
}

// Making a request may read keys, and with them learn more of the count, which is told.
ReadRequest OpenTable::CountingWhile(ReadRequest (RecordPositions::*request)(EngineConnection&,
                                                                             qint64),
                                     qint64 first)
{
    const qint64 count = positions_.Count();
    ReadRequest made = (positions_.*request)(*connection_, first);
    if (positions_.Count() != count)
        callbacks_.CountChanged();
    return made;
}

// A record that cannot be read (damaged) reads as NULLs, and one holding a value too large to
// read is read value by value; the records after either are read from the next one on, which a
// read by key or position reaches without decoding the one before. A read that fails for a
// lasting cause (a statement SQLite refuses) leaves the rest of the page NULL: the page is kept,
// so that the failure is met once, not for every cell.
RecordPageCache::Page OpenTable::ReadPage(qint64 first, qint64 count)
{
    if (positions_.LastPageUnread(first, count)) {
        if (std::optional<RecordPageCache::Page> last = ReadLastPageBackward(count))
            return std::move(*last);
    }
    const int columns = int(table_.Columns.size());
    RecordPageCache::Page page;
    page.Values.resize(std::size_t(count * columns));
    page.Keys.resize(std::size_t(count));
    qint64 end = 0;
    for (qint64 from = 0; from < count;) {
        try {
            end = ReadPageFrom(page, first, from, count);
        } catch (const EngineError& error) {
            const EngineError::Cause cause = error.Reason();
            if (cause == EngineError::Cause::Locked || cause == EngineError::Cause::Changed)
                throw;
            if (cause == EngineError::Cause::TooBig)
                ReadRecordByValues(page, first, from);
            else if (callbacks_.PageFailed)
                callbacks_.PageFailed(error.Message());
            end = cause == EngineError::Cause::Other ? count : from + 1;
            from = end;
        }
    }
    // A short page is the table's end, sooner than an estimate said.
    if (end < count && first + end < positions_.Count()) {
        positions_.EndsAt(first + end);
        callbacks_.CountChanged();
    }
    return page;
}

// The table's last `count` records, before the count is known, in one read from the end given
// back in record order; the first of them then starts the pages read from the end. None when the
// read cannot give them whole (a value too large to read, fewer records than the page): the
// page is then read as any other.
std::optional<RecordPageCache::Page> OpenTable::ReadLastPageBackward(qint64 count)
{
    const int columns = int(table_.Columns.size());
    ReadRequest request;
    for (int column = 0; column < columns; ++column)
        request.Columns.push_back(column);
    request.WithKey = true;
    request.Backward = true;
    request.Limit = count;
    request.Action = tr("read records of table \"%1\"").arg(table_.Name);
    RecordPageCache::Page page;
    page.Values.resize(std::size_t(count * columns));
    page.Keys.resize(std::size_t(count));
    try {
        const std::unique_ptr<RowCursor> cursor = connection_->Read(table_, request);
        for (qint64 record = count; record-- > 0;) {
            if (!cursor->Next())
                return std::nullopt;
            for (int column = 0; column < columns; ++column)
                page.Values[std::size_t(record * columns + column)] =
                    CellValue::ToHeld(cursor->Value(column));
            page.Keys[std::size_t(record)] = cursor->Key();
        }
    } catch (const EngineError& error) {
        const EngineError::Cause cause = error.Reason();
        if (cause == EngineError::Cause::Locked || cause == EngineError::Cause::Changed)
            throw;
        return std::nullopt;
    }
    if (page.Keys.front().empty())
        return std::nullopt;
    positions_.LastPageStartsAt(page.Keys.front());
    return page;
}

// Record first + from, whose values do not all fit in one read, one value at a time: a value too
// large to read shows as such, and is told once.
void OpenTable::ReadRecordByValues(RecordPageCache::Page& page, qint64 first, qint64 from)
{
    const int columns = int(table_.Columns.size());
    for (int column = 0; column < columns; ++column) {
        ReadRequest request = From(first + from);
        request.Columns = {column};
        request.Limit = 1;
        request.Action = tr("read field \"%1\" of record %2 of table \"%3\"")
                             .arg(table_.Columns[std::size_t(column)].Name)
                             .arg(first + from + 1)
                             .arg(table_.Name);
        QVariant& value = page.Values[std::size_t(from * columns + column)];
        try {
            const std::unique_ptr<RowCursor> cursor = connection_->Read(table_, request);
            if (cursor->Next())
                value = CellValue::ToHeld(cursor->Value(0));
        } catch (const EngineError& error) {
            if (error.Reason() != EngineError::Cause::TooBig)
                throw;
            value = QVariant::fromValue(TCutValue{{}, TCutValue::Unreadable});
            if (callbacks_.PageFailed)
                callbacks_.PageFailed(error.Message());
        }
    }
}

// Reads records first + from onward into `page`, moving `from` past each record read: to the
// record that failed when it raises, to the page's end when done. Returns where the records
// ended, before the page's end when the table ends there.
qint64 OpenTable::ReadPageFrom(RecordPageCache::Page& page, qint64 first, qint64& from,
                               qint64 count)
{
    const int columns = int(table_.Columns.size());
    ReadRequest request = From(first + from);
    for (int column = 0; column < columns; ++column)
        request.Columns.push_back(column);
    request.WithKey = table_.RecordOrder == TableDescription::Order::ByKey;
    request.Limit = count - from;
    request.Action = tr("read records of table \"%1\"").arg(table_.Name);
    const std::unique_ptr<RowCursor> cursor = connection_->Read(table_, request);
    for (; from < count && cursor->Next(); ++from) {
        for (int column = 0; column < columns; ++column)
            page.Values[std::size_t(from * columns + column)] =
                CellValue::ToHeld(cursor->Value(column));
        if (request.WithKey)
            page.Keys[std::size_t(from)] = cursor->Key();
    }
    const qint64 end = from;
    from = count;
    return end;
}
