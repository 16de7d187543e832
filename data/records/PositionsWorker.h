#pragma once

#include "data/engine/Cell.h"
#include "data/engine/DatabaseAddress.h"

#include <QCoreApplication>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class Driver;
class RecordOrder;

// Learns, for a table opened on the engine's estimate of its size, how many records it really
// has and the key of every RecordPositions::CheckpointSpacing-th record: one keyset pass over
// its keys in record order, on a thread with its own connection, started with the worker.
// Destroying the worker stops the pass and waits for the thread.
class PositionsWorker {
    Q_DECLARE_TR_FUNCTIONS(PositionsWorker)

public:
    struct Learned {
        qint64 Count = 0;
        // Checkpoint i's key is record (i + 1) * CheckpointSpacing's.
        std::vector<RecordKey> Checkpoints;
        // Why the pass failed; empty when it went through.
        QString Error;
    };

    // Reads through a connection that `driver`, which must outlive the worker, opens to
    // `database`; calls `done` on the worker's thread when the pass has ended, either way.
    PositionsWorker(const Driver& driver, DatabaseAddress database,
                    std::shared_ptr<const RecordOrder> order, std::function<void()> done);
    ~PositionsWorker();
    PositionsWorker(const PositionsWorker&) = delete;
    PositionsWorker& operator=(const PositionsWorker&) = delete;

    // What the pass found, once it has ended; none before, and none once taken.
    std::optional<Learned> Take();
    // Blocks until the pass has ended.
    void Wait() const;

private:
    void Run(const std::stop_token& stop);
    Learned Pass(const std::stop_token& stop) const;

    const Driver& driver_;
    const DatabaseAddress database_;
    const std::shared_ptr<const RecordOrder> order_;
    const std::function<void()> done_;
    mutable std::mutex mutex_;
    mutable std::condition_variable ended_;
    bool finished_ = false;
    std::optional<Learned> learned_;
    // Last, so that it is joined before the members it uses go.
    std::jthread thread_;
};
