/*
 * Builds indexes for a table's columns on one long-lived thread fed by a queue. Request enters a
 * field in builds_ and queues it; Run takes fields off the front, has BuildIndex read the column,
 * and stores the outcome through Publish. One mutex guards both containers, and one condition
 * variable serves both directions: it wakes Run for new work or a stop, and Wait when a field is
 * done.
 */
#include "data/LocateIndexWorker.h"

#include "core/Exception.h"
#include "data/CellValue.h"
#include "data/LocateIndex.h"
#include "data/LocateIndexBuilder.h"
#include "data/RecordOrder.h"
#include "data/engine/Driver.h"
#include "data/engine/EngineConnection.h"
#include "data/engine/RowCursor.h"

#include <QtDebug>

namespace {
// How many rows the worker reads between two looks at whether it should stop.
constexpr qint64 stopCheckRows = 4096;
// A guess of a field's average folded length, to size the builder's text buffer once.
constexpr qint64 typicalTextBytes = 16;

class Stopped {};
} // namespace

LocateIndexWorker::LocateIndexWorker(const Driver& driver, DatabaseAddress database,
                                     std::shared_ptr<const RecordOrder> order)
    : driver_(driver)
    , database_(std::move(database))
    , order_(std::move(order))
    , thread_([this](std::stop_token stop) { Run(std::move(stop)); })
{
}

LocateIndexWorker::~LocateIndexWorker()
{
    // The stop is requested before the notification so that the woken worker sees it. The lock
    // below is released when this body ends, before thread_ is joined, so the worker can take the
    // mutex and leave.
    thread_.request_stop();
    // The worker may be waiting for work; wake it under the lock so that it cannot miss it.
    const std::lock_guard lock(mutex_);
    changed_.notify_all();
}

void LocateIndexWorker::Request(int field)
{
    {
        const std::lock_guard lock(mutex_);
        // Entries are never removed, so a field whose build failed is not queued again either.
        if (!builds_.try_emplace(field).second)
            return;
        queue_.push_back(field);
    }
    changed_.notify_all();
}

std::shared_ptr<const LocateIndex> LocateIndexWorker::Index(int field) const
{
    const std::lock_guard lock(mutex_);
    const auto build = builds_.find(field);
    return build == builds_.end() ? nullptr : build->second.Index;
}

bool LocateIndexWorker::Wait(int field) const
{
    std::unique_lock lock(mutex_);
    // at() throws std::out_of_range for a field that was never requested.
    changed_.wait(lock, [&] { return builds_.at(field).Done; });
    return builds_.at(field).Index != nullptr;
}

void LocateIndexWorker::Run(std::stop_token stop)
{
    for (;;) {
        int next = -1;
        {
            // The lock covers only taking a field off the queue; the build runs without it, so
            // Request and Index need not wait for a build to end.
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop.stop_requested() || !queue_.empty(); });
            // Tested before the queue is touched, so a stop wins over work still queued.
            if (stop.stop_requested())
                return;
            next = queue_.front();
            queue_.pop_front();
        }
        try {
            Publish(next, std::make_shared<const LocateIndex>(BuildIndex(stop, next)), {});
        } catch (const Stopped&) {
            // Only the destructor requests a stop, so nothing is published and the fields still
            // queued are dropped.
            return;
        } catch (const std::exception& error) {
            // Searches on the field go on scanning: answered all the same, only slower.
            qWarning().noquote() << "Cannot build the locate index:" << error.what();
            Publish(next, nullptr, QString::fromUtf8(error.what()));
        }
    }
}

LocateIndex LocateIndexWorker::BuildIndex(const std::stop_token& stop, int field) const
{
    const std::unique_ptr<EngineConnection> connection = driver_.Connect(database_);
    const TableDescription& table = order_->Table();
    ReadRequest request;
    request.Columns = {field};
    request.Action = tr("read field \"%1\" of table \"%2\" for searching")
                         .arg(table.Columns[std::size_t(field)].Name, table.Name);
    const std::unique_ptr<RowCursor> cursor = connection->Read(table, request);
    LocateIndexBuilder builder;
    builder.Reserve(order_->Count(), order_->Count() * typicalTextBytes);
    // NULL rows are counted though not added, so text, NULL, text gives entries for records 0 and
    // 2.
    for (qint64 record = 0; cursor->Next(); ++record) {
        if (record % stopCheckRows == 0 && stop.stop_requested())
            throw Stopped();
        const CellView value = cursor->Value(0);
        if (value.Type == CellType::Text)
            builder.Add(record, QString::fromUtf8(value.Bytes));
        else if (value.Type != CellType::Null)
            builder.Add(record, QString::fromUtf8(CellValue::Utf8(value)));
    }
    return builder.Finish();
}

void LocateIndexWorker::Publish(int field, std::shared_ptr<const LocateIndex> index, QString error)
{
    {
        const std::lock_guard lock(mutex_);
        Build& build = builds_.at(field);
        build.Done = true;
        build.Index = std::move(index);
        build.Error = std::move(error);
    }
    changed_.notify_all();
}
