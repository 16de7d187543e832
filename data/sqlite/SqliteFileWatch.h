#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <thread>

// Watches what writers do to one database file: the file written, replaced or removed, its
// -wal or -journal made, written or removed. A thread of its own waits on the kernel's file
// notifications (inotify, on the file's folder), so a change counts the moment the kernel
// reports it, whatever the event loop is doing, and asking costs one atomic read.
class SqliteFileWatch {
public:
    // Calls `noticed` from the watch's thread after each burst of changes, at most once every
    // 10 ms, and once more after the last change of a burst.
    SqliteFileWatch(const QString& path, std::function<void()> noticed);
    ~SqliteFileWatch();
    SqliteFileWatch(const SqliteFileWatch&) = delete;
    SqliteFileWatch& operator=(const SqliteFileWatch&) = delete;

    // Goes up with every change seen. When the system cannot watch the folder it goes up at
    // every call, so that whoever asks checks the file itself each time.
    quint64 Generation();

private:
    void Run();
    bool ReadEvents();

    const std::function<void()> noticed_;
    QByteArray name_;
    int inotify_ = -1;
    int stop_ = -1;
    bool watching_ = false;
    std::atomic<quint64> generation_ = 0;
    // Last, so that it is joined before the members it uses go.
    std::thread thread_;
};
