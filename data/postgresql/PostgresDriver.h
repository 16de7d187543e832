#pragma once

#include "data/engine/Driver.h"

// Tables on a PostgreSQL server (or any server that speaks its protocol), read-only, reached
// through a libpq connection string.
class PostgresDriver : public Driver {
public:
    QString Name() const override { return QStringLiteral("PostgreSQL"); }
    bool TakesConnection() const override { return true; }
    QString AddressProblem(const DatabaseAddress& address) const override;
    std::unique_ptr<EngineConnection> Connect(const DatabaseAddress& address) const override;
    std::unique_ptr<EngineConnection> ConnectUnless(const DatabaseAddress& address,
                                                    std::stop_token stop) const override;
};
