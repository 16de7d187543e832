#pragma once

#include "data/engine/EngineConnection.h"

#include <QString>

#include <memory>
#include <stop_token>

struct DatabaseAddress;

// One database engine behind the data sets. A driver holds no state of its own: Connect may be
// called from any thread, each connection then used by one thread at a time: the one that made
// it, or the one it was handed to.
class Driver {
public:
    virtual ~Driver() = default;

    // The name aliases give it in Driver=.
    virtual QString Name() const = 0;
    // True when its databases are reached through a connection string (an alias's
    // Connection=) rather than files (Path= or Database=).
    virtual bool TakesConnection() const { return false; }
    // Why `address`, as an alias gives it, must not be used (a password where none belongs, a
    // location that does not parse); empty when it may. Checked before connecting.
    virtual QString AddressProblem(const DatabaseAddress& address) const
    {
        Q_UNUSED(address);
        return {};
    }
    // True when its connections may give a ContentMarker, so that asking is worth a connection.
    virtual bool MarksContent() const { return false; }
    // The database's EngineConnection::ContentMarker, looked at now: through a connection of
    // its own, unless the driver can tell without one.
    virtual std::optional<QByteArray> ContentMarker(const DatabaseAddress& address) const
    {
        return MarksContent() ? Connect(address)->ContentMarker() : std::nullopt;
    }
    // Opens a read-only connection to the database at `address`; raises Exception naming the
    // database and the cause when it cannot.
    virtual std::unique_ptr<EngineConnection> Connect(const DatabaseAddress& address) const = 0;
    // As Connect, for a thread that may stop wanting the connection: a driver whose connecting
    // can wait (on a server) gives up with EAbort as soon as `stop` is asked for.
    virtual std::unique_ptr<EngineConnection> ConnectUnless(const DatabaseAddress& address,
                                                            std::stop_token stop) const
    {
        Q_UNUSED(stop);
        return Connect(address);
    }
};
