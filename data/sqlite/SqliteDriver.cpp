/*
 * Opens a new database connection for each request, or marks the file's content without one.
 */
#include "data/sqlite/SqliteDriver.h"

#include "data/engine/DatabaseAddress.h"
#include "data/sqlite/SqliteContentMarker.h"
#include "data/sqlite/SqliteDatabase.h"

std::unique_ptr<EngineConnection> SqliteDriver::Connect(const DatabaseAddress& address) const
{
    // The constructor opens the file, so one that cannot be opened raises Exception here.
    return std::make_unique<SqliteDatabase>(address.Location, address.BusyTimeoutMs);
}

std::optional<QByteArray> SqliteDriver::ContentMarker(const DatabaseAddress& address) const
{
    // None while a -journal lies beside the file.
    return SqliteContentMarker::Of(address.Location);
}
