#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// A server's socket file that takes connections and never answers, where the server was.
class SilentSocketFile {
public:
    explicit SilentSocketFile(const QString& path);
    ~SilentSocketFile();
    SilentSocketFile(const SilentSocketFile&) = delete;
    SilentSocketFile& operator=(const SilentSocketFile&) = delete;

    // Blocks until someone connects.
    void AwaitClient();
    // Whether every client that connected, taken or still waiting to be, has hung up since.
    bool EveryClientHungUp();

private:
    QByteArray path_;
    int socket_;
    std::vector<int> clients_;
};
