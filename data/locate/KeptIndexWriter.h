#pragma once

#include <QByteArray>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class LocateIndex;

// Keeps finished indexes in the cache (KeptIndexCache) on a thread of its own, so that
// neither the build nor a search waits for the disk: one write at a time, an index asked for
// while another is written waiting in its place. Its thread starts with the first index and
// inherits the priority of the thread that hands it over. Destroying the writer abandons the
// write under way, leaving the cache as it was.
class KeptIndexWriter {
public:
    KeptIndexWriter();
    ~KeptIndexWriter();
    KeptIndexWriter(const KeptIndexWriter&) = delete;
    KeptIndexWriter& operator=(const KeptIndexWriter&) = delete;

    void Keep(QByteArray name, QByteArray identity, std::shared_ptr<const LocateIndex> index);
    // Blocks until every index handed over is written or given up.
    void Wait() const;

private:
    struct Job {
        QByteArray Name;
        QByteArray Identity;
        std::shared_ptr<const LocateIndex> Index;
    };

    void Run(const std::stop_token& stop);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::optional<Job> waiting_;
    bool writing_ = false;
    std::jthread thread_;
};
