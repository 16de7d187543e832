/*
 * Stands between clients and a PostgreSQL server on Unix sockets and counts the bytes passing each
 * way. One thread accepts clients, opens a server connection for each and starts two relay
 * threads, one per direction. When either side closes, shutdown ends both relays of the pair,
 * while their descriptors stay open until the destructor has joined the threads.
 */
#include "bench/PgByteCounter.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
sockaddr_un addressOf(const QString& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    // The zeroed address supplies the terminating zero, so the path must be at least one byte
    // shorter than the array.
    if (std::size_t(bytes.size()) >= sizeof(address.sun_path))
        throw std::runtime_error("socket path too long: " + bytes.toStdString());
    std::copy(bytes.begin(), bytes.end(), address.sun_path);
    return address;
}

// libpq looks for this name in the folder given as host when the port is 5432, so clients have to
// use that port.
QString socketIn(const QString& folder)
{
    return folder + QStringLiteral("/.s.PGSQL.5432");
}
} // namespace

PgByteCounter::PgByteCounter(const QString& serverFolder, const QString& folder)
    : serverSocket_(socketIn(serverFolder))
    , folder_(folder)
{
    QDir().mkpath(folder_);
    QFile::remove(socketIn(folder_));
    listening_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(socketIn(folder_));
    if (listening_ < 0 ||
        bind(listening_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listening_, 128) != 0)
        throw std::runtime_error("cannot listen on " + folder_.toStdString());
    accepting_ = std::thread([this] { Accept(); });
}

// Shutting the sockets down ends every relay's blocking read.
PgByteCounter::~PgByteCounter()
{
    // Accept() has to end before the relays are joined, since it adds to their list. Closing waits
    // for the joins, so that no relay uses a descriptor number already given to something else.
    shutdown(listening_, SHUT_RDWR);
    accepting_.join();
    {
        const std::lock_guard lock(mutex_);
        for (const int each : sockets_)
            shutdown(each, SHUT_RDWR);
    }
    for (std::thread& relay : relays_)
        relay.join();
    for (const int each : sockets_)
        close(each);
    close(listening_);
    QFile::remove(socketIn(folder_));
}

void PgByteCounter::Accept()
{
    const sockaddr_un server = addressOf(serverSocket_);
    for (;;) {
        const int client = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        const int upstream = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (upstream < 0 ||
            connect(upstream, reinterpret_cast<const sockaddr*>(&server), sizeof(server)) != 0) {
            close(client);
            if (upstream >= 0)
                close(upstream);
            continue;
        }
        const std::lock_guard lock(mutex_);
        sockets_.push_back(client);
        sockets_.push_back(upstream);
        relays_.emplace_back([=, this] { Relay(client, upstream, &clientBytes_); });
        relays_.emplace_back([=, this] { Relay(upstream, client, &serverBytes_); });
    }
}

// Until either side closes; then the other side learns it too.
void PgByteCounter::Relay(int from, int to, std::atomic<quint64>* counted)
{
    char buffer[65536];
    for (;;) {
        const ssize_t read = recv(from, buffer, sizeof(buffer), 0);
        if (read <= 0)
            break;
        *counted += quint64(read);
        for (ssize_t sent = 0; sent < read;) {
            // send may take part of the bytes: if 40000 of 65536 went out, the next call offers
            // the other 25536. MSG_NOSIGNAL makes a closed peer an error return instead of a
            // SIGPIPE.
            const ssize_t wrote = send(to, buffer + sent, std::size_t(read - sent), MSG_NOSIGNAL);
            if (wrote <= 0) {
                shutdown(from, SHUT_RDWR);
                return;
            }
            sent += wrote;
        }
    }
    // This also wakes the opposite relay, which is blocked reading from `to`.
    shutdown(to, SHUT_RDWR);
}
