#pragma once

#include <QString>

#include <memory>

class EngineConnection;
struct DatabaseAddress;

// One database engine behind the data sets. A driver holds no state of its own: Connect may be
// called from any thread, each connection then used by the thread that made it.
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
    // Opens a read-only connection to the database at `address`; raises Exception naming the
    // database and the cause when it cannot.
    virtual std::unique_ptr<EngineConnection> Connect(const DatabaseAddress& address) const = 0;
};
