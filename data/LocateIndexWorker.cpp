#include "data/LocateIndexWorker.h"

#include "core/Exception.h"
#include "data/LocateIndex.h"
#include "data/LocateIndexBuilder.h"
#include "data/RecordCursor.h"
#include "data/RecordPositions.h"
#include "data/SqliteConnection.h"

#include <QtDebug>

namespace {
// How many rows the worker reads between two looks at whether it should stop.
constexpr qint64 stopCheckRows = 4096;
// A guess of a field's average folded length, to size the builder's text buffer once.
constexpr qint64 typicalTextBytes = 16;

class Stopped {};
} // namespace

LocateIndexWorker::LocateIndexWorker(const QString& path, int busyTimeoutMs,
                                     const RecordPositions& positions)
    : path_(path)
    , busyTimeoutMs_(busyTimeoutMs)
    , positions_(positions)
    , thread_([this](std::stop_token stop) { Run(std::move(stop)); })
{
}

LocateIndexWorker::~LocateIndexWorker()
{
    thread_.request_stop();
    // The worker may be waiting for work; wake it under the lock so that it cannot miss it.
    const std::lock_guard lock(mutex_);
    changed_.notify_all();
}

void LocateIndexWorker::Request(int field, const QByteArray& column)
{
    {
        const std::lock_guard lock(mutex_);
        if (!builds_.try_emplace(field).second)
            return;
        queue_.emplace_back(field, column);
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
    changed_.wait(lock, [&] { return builds_.at(field).Done; });
    return builds_.at(field).Index != nullptr;
}

void LocateIndexWorker::Run(std::stop_token stop)
{
    for (;;) {
        std::pair<int, QByteArray> next;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop.stop_requested() || !queue_.empty(); });
            if (stop.stop_requested())
                return;
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            Publish(next.first, std::make_shared<const LocateIndex>(BuildIndex(stop, next.second)),
                    {});
        } catch (const Stopped&) {
            return;
        } catch (const std::exception& error) {
            // Searches on the field go on scanning: answered all the same, only slower.
            qWarning().noquote() << "Cannot build the locate index:" << error.what();
            Publish(next.first, nullptr, QString::fromUtf8(error.what()));
        }
    }
}

LocateIndex LocateIndexWorker::BuildIndex(const std::stop_token& stop,
                                          const QByteArray& column) const
{
    const SqliteConnection connection(path_, busyTimeoutMs_);
    RecordCursor cursor =
        positions_.Select(connection, column, 0, std::nullopt,
                          QStringLiteral("read field %1 of table \"%2\" for searching")
                              .arg(QString::fromUtf8(column), positions_.Schema().Name()));
    LocateIndexBuilder builder;
    builder.Reserve(positions_.Count(), positions_.Count() * typicalTextBytes);
    while (cursor.Next()) {
        if (cursor.Position() % stopCheckRows == 0 && stop.stop_requested())
            throw Stopped();
        if (cursor.Row().ColumnType(0) != SqliteStatement::Type::Null)
            builder.Add(cursor.Position(), QString::fromUtf8(cursor.Row().ColumnText(0)));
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
