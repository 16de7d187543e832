#include "data/sqlite/SqliteDriver.h"

#include "data/engine/DatabaseAddress.h"
#include "data/sqlite/SqliteDatabase.h"

std::unique_ptr<EngineConnection> SqliteDriver::Connect(const DatabaseAddress& address) const
{
    return std::make_unique<SqliteDatabase>(address.Location, address.BusyTimeoutMs);
}
