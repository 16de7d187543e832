#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <thread>

// Watches what writers do to one database file: the file written, replaced or removed, its
// -wal or -journal made, written or removed. A thread of its own waits on the kernel's file
// notifications (inotify, on the file's folder), so a change counts the moment the kernel
// reports it, whatever the event loop is doing, and asking costs one atomic read.
//
// A writer's last write comes just before its commit shows (SQLite then updates the -shm,
// which no notification reports), so the watch counts once more a while after the last write
// it saw.
//
// The kernel cannot always tell: no inotify or no event to wake the thread with, a wait that
// fails, or a network file system (NFS, SMB and the like), where a write from another machine
// raises no notification. Then Notifies() is false, and whoever asks must look at the file
// itself.
class SqliteFileWatch {
public:
    // For tests: makes every watch made from now on meet `fault`, as the system can.
    enum class Fault { None, NoWakeEvent, WaitFails, NetworkFileSystem };
    static void SetFault(Fault fault);

    // Calls `noticed` from the watch's thread after each count, at most once every 10 ms.
    SqliteFileWatch(const QString& path, std::function<void()> noticed);
    ~SqliteFileWatch();
    SqliteFileWatch(const SqliteFileWatch&) = delete;
    SqliteFileWatch& operator=(const SqliteFileWatch&) = delete;

    // Goes up with every change seen, so whoever asks checks the file itself only then.
    quint64 Generation() const { return generation_.load(std::memory_order_acquire); }
    // Whether the kernel tells the watch of every write, so that an unchanged Generation means
    // no change; false when it cannot, from the start or since its wait failed.
    bool Notifies() const { return notifies_.load(std::memory_order_acquire); }

private:
    void Run();
    bool ReadEvents();
    void Count();

    const std::function<void()> noticed_;
    QByteArray name_;
    const Fault fault_;
    int inotify_ = -1;
    int stop_ = -1;
    std::atomic<bool> notifies_ = false;
    std::atomic<quint64> generation_ = 0;
    bool noticePending_ = false;
    // Last, so that it is joined before the members it uses go.
    std::thread thread_;
};
