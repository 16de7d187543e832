/*
 * Listens on a Unix socket and keeps the connections it accepts without sending anything, so
 * clients wait for an answer until they give up. Failures to listen or accept abort the test
 * program.
 */
#include "SilentSocketFile.h"

#include <QFile>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

SilentSocketFile::SilentSocketFile(const QString& path)
    : path_(QFile::encodeName(path))
    , socket_(::socket(AF_UNIX, SOCK_STREAM, 0))
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, path_.constData(), sizeof address.sun_path);
    // bind creates the socket file and fails if the path exists, so the old server's file must be
    // gone.
    if (socket_ < 0 ||
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_, 16) != 0)
        qFatal("cannot listen on %s", path_.constData());
}

SilentSocketFile::~SilentSocketFile()
{
    for (const int client : clients_)
        ::close(client);
    ::close(socket_);
    ::unlink(path_.constData());
}

void SilentSocketFile::AwaitClient()
{
    const int client = ::accept(socket_, nullptr, nullptr);
    if (client < 0)
        qFatal("cannot accept on %s", path_.constData());
    clients_.push_back(client);
}

bool SilentSocketFile::EveryClientHungUp()
{
    // A zero timeout takes just the connections already queued, so accept does not block.
    pollfd waiting{socket_, POLLIN, 0};
    while (::poll(&waiting, 1, 0) > 0)
        AwaitClient();
    for (const int client : clients_) {
        // What the client sent before giving up is still there to read.
        char byte;
        ssize_t read;
        while ((read = ::recv(client, &byte, 1, MSG_DONTWAIT)) > 0) {
        }
        // Zero is the end of the stream; -1 counts as still connected.
        if (read != 0)
            return false;
    }
    return true;
}
