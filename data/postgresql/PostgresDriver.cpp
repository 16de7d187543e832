/*
 * Keeps no state of its own: a location is checked by PostgresConnection as a connection string,
 * and both ways of connecting build a new PostgresDatabase that the caller owns, differing only in
 * whether a stop token goes along.
 */
#include "data/postgresql/PostgresDriver.h"

#include "data/engine/DatabaseAddress.h"
#include "data/postgresql/PostgresConnection.h"
#include "data/postgresql/PostgresDatabase.h"

QString PostgresDriver::AddressProblem(const DatabaseAddress& address) const
{
    return PostgresConnection::ConnectionProblem(address.Location);
}

std::unique_ptr<EngineConnection> PostgresDriver::Connect(const DatabaseAddress& address) const
{
    return std::make_unique<PostgresDatabase>(address);
}

std::unique_ptr<EngineConnection> PostgresDriver::ConnectUnless(const DatabaseAddress& address,
                                                                std::stop_token stop) const
{
    return std::make_unique<PostgresDatabase>(address, std::move(stop));
}
