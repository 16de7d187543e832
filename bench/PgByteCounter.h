#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A relay between the benchmark's clients and its server, on a Unix socket of its own, that
// counts the bytes the server sends: PostgreSQL counts none itself, and the kernel counts
// none for a socket's send(). Clients reach it as a server of its own, `host=SocketFolder()`.
class PgByteCounter {
public:
    // Relays to the server listening in `serverFolder`; listens in `folder`.
    PgByteCounter(const QString& serverFolder, const QString& folder);
    ~PgByteCounter();
    PgByteCounter(const PgByteCounter&) = delete;
    PgByteCounter& operator=(const PgByteCounter&) = delete;

    const QString& SocketFolder() const { return folder_; }
    // The bytes the server sent through the relay so far.
    quint64 ServerBytes() const { return serverBytes_; }

private:
    void Accept();
    void Relay(int from, int to, std::atomic<quint64>* counted);

    const QString serverSocket_;
    const QString folder_;
    int listening_ = -1;
    std::atomic<quint64> serverBytes_{0};
    std::atomic<quint64> clientBytes_{0};
    std::mutex mutex_;
    std::vector<int> sockets_;
    std::vector<std::thread> relays_;
    std::thread accepting_;
};
