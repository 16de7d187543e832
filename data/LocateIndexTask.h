#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class LocateIndex;
class RecordPositions;

// Builds one field's LocateIndex on a worker thread, which reads the field in record order
// through its own read-only connection. The index is handed over only when complete: until
// then Index() is null and searches must scan. Destroying the task stops the worker and waits
// for it.
class LocateIndexTask {
public:
    // `positions` must outlive the task; `column` is the field's quoted column name.
    LocateIndexTask(const QString& path, int busyTimeoutMs, const RecordPositions& positions,
                    const QByteArray& column);
    ~LocateIndexTask();
    LocateIndexTask(const LocateIndexTask&) = delete;
    LocateIndexTask& operator=(const LocateIndexTask&) = delete;

    // The finished index, or null while it is being built or when building it failed.
    std::shared_ptr<const LocateIndex> Index() const;
    // Blocks until the worker is done; true when it built the index.
    bool Wait() const;
    // Why building failed; empty while building and after success.
    QString Error() const;

private:
    void Run(std::stop_token stop, QString path, int busyTimeoutMs, QByteArray column);
    LocateIndex Build(std::stop_token stop, const QString& path, int busyTimeoutMs,
                      const QByteArray& column) const;
    void Publish(std::shared_ptr<const LocateIndex> index, QString error);

    const RecordPositions& positions_;
    mutable std::mutex mutex_;
    mutable std::condition_variable finished_;
    bool done_ = false;
    std::shared_ptr<const LocateIndex> index_;
    QString error_;
    // Last, so that it is joined before the members it uses go.
    std::jthread worker_;
};
