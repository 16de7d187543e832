#pragma once

#include "data/engine/DatabaseAddress.h"

#include <QCoreApplication>
#include <QString>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class Driver;
class LocateIndex;
class RecordOrder;

// One table's worker thread that builds locate indexes, one field at a time in the order they
// were asked for, reading each field in record order through its own read-only connection. A
// field's index is handed over only when complete: until then Index() is null and searches must
// scan. The thread starts with the worker, so that asking for an index costs a keystroke
// nothing; destroying the worker stops the build under way and waits for the thread.
class LocateIndexWorker {
    Q_DECLARE_TR_FUNCTIONS(LocateIndexWorker)

public:
    // Reads through connections of its own that `driver`, which must outlive the worker, opens
    // to `database`.
    LocateIndexWorker(const Driver& driver, DatabaseAddress database,
                      std::shared_ptr<const RecordOrder> order);
    ~LocateIndexWorker();
    LocateIndexWorker(const LocateIndexWorker&) = delete;
    LocateIndexWorker& operator=(const LocateIndexWorker&) = delete;

    // Queues building the index of field `field`, the table's column of that number; asking
    // again for a field does nothing.
    void Request(int field);
    // The field's finished index, or null while it is queued or being built, or when building
    // it failed.
    std::shared_ptr<const LocateIndex> Index(int field) const;
    // Blocks until the field's build, which must have been requested, is done; true when it
    // built the index.
    bool Wait(int field) const;

private:
    struct Build {
        bool Done = false;
        std::shared_ptr<const LocateIndex> Index;
        QString Error;
    };

    void Run(std::stop_token stop);
    LocateIndex BuildIndex(const std::stop_token& stop, int field) const;
    void Publish(int field, std::shared_ptr<const LocateIndex> index, QString error);

    const Driver& driver_;
    const DatabaseAddress database_;
    const std::shared_ptr<const RecordOrder> order_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<int> queue_;
    std::map<int, Build> builds_;
    // Last, so that it is joined before the members it uses go.
    std::jthread thread_;
};
