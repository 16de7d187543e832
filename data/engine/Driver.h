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
    // Opens a read-only connection to the database at `address`; raises Exception naming the
    // database and the cause when it cannot.
    virtual std::unique_ptr<EngineConnection> Connect(const DatabaseAddress& address) const = 0;
};
