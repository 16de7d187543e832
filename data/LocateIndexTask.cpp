/*
 * Builds one column's index on a worker thread and hands the outcome to callers on other threads.
 * The constructor starts Run, which passes what Build returns, or the reason it failed, to
 * Publish. Publish sets the index, the error and the done flag together under the mutex that
 * Index, Wait and Error also take, so a reader sees either nothing yet or a complete outcome.
 */
#include "data/LocateIndexTask.h"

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

// Thrown by Build to unwind through its cursor and connection. It is not a std::exception, so Run
// can tell a stop from a failure and logs no warning.
class Stopped {};
} // namespace

LocateIndexTask::LocateIndexTask(const QString& path, int busyTimeoutMs,
                                 const RecordPositions& positions, const QByteArray& column)
    : positions_(positions)
    , worker_([this, path, busyTimeoutMs, column](std::stop_token stop) {
        // path and column are copied into the lambda because the thread can outlive the
        // constructor's arguments.
        Run(std::move(stop), path, busyTimeoutMs, column);
    }) {}

// The std::jthread destructor requests the stop that Build polls, then joins.
LocateIndexTask::~LocateIndexTask() = default;

std::shared_ptr<const LocateIndex> LocateIndexTask::Index() const {
    const std::lock_guard lock(mutex_);
    return index_;
}

bool LocateIndexTask::Wait() const {
    std::unique_lock lock(mutex_);
    // Tests done_ rather than index_, which stays null after a failure.
    finished_.wait(lock, [this] { return done_; });
    return index_ != nullptr;
}

QString LocateIndexTask::Error() const {
    const std::lock_guard lock(mutex_);
    return error_;
}

void LocateIndexTask::Run(std::stop_token stop, QString path, int busyTimeoutMs,
                          QByteArray column) {
    try {
        Publish(std::make_shared<const LocateIndex>(Build(stop, path, busyTimeoutMs, column)), {});
    } catch (const Stopped&) {
        Publish(nullptr, QStringLiteral("stopped"));
    } catch (const std::exception& error) {
        // Searches go on scanning; the user sees them answered, only slower.
        qWarning().noquote() << "Cannot build the locate index:" << error.what();
        Publish(nullptr, QString::fromUtf8(error.what()));
    }
}

LocateIndex LocateIndexTask::Build(std::stop_token stop, const QString& path, int busyTimeoutMs,
                                   const QByteArray& column) const {
    const SqliteConnection connection(path, busyTimeoutMs);
    RecordCursor cursor =
        positions_.Select(connection, column, 0, std::nullopt,
                          QStringLiteral("read field %1 of table \"%2\" for searching")
                              .arg(QString::fromUtf8(column), positions_.Schema().Name()));
    LocateIndexBuilder builder;
    builder.Reserve(positions_.Count(), positions_.Count() * typicalTextBytes);
    while (cursor.Next()) {
        // Looks at records 0, 4096, 8192 and so on, so a stop requested at 5000 is seen at 8192 if
        // the table goes that far.
        if (cursor.Position() % stopCheckRows == 0 && stop.stop_requested())
            throw Stopped();
        if (cursor.Row().ColumnType(0) != SqliteStatement::Type::Null)
            builder.Add(cursor.Position(), QString::fromUtf8(cursor.Row().ColumnText(0)));
    }
    return builder.Finish();
}

void LocateIndexTask::Publish(std::shared_ptr<const LocateIndex> index, QString error) {
    {
        const std::lock_guard lock(mutex_);
        index_ = std::move(index);
        error_ = std::move(error);
        done_ = true;
    }
    finished_.notify_all();
}
