/*
 * Holds one shared instance of each database driver and finds it by name, ignoring case.
 */
#include "data/Drivers.h"

#include "data/postgresql/PostgresDriver.h"
#include "data/sqlite/SqliteDriver.h"

#include <array>

namespace {
// Built on first use and kept until exit; callers of Find must not delete the result.
const std::array<const Driver*, 2>& all()
{
    static const SqliteDriver sqlite;
    static const PostgresDriver postgres;
    static const std::array<const Driver*, 2> drivers{&sqlite, &postgres};
    return drivers;
}
} // namespace

const Driver* Drivers::Find(const QString& name)
{
    for (const Driver* driver : all()) {
        if (driver->Name().compare(name, Qt::CaseInsensitive) == 0)
            return driver;
    }
    return nullptr;
}

QStringList Drivers::Names()
{
    QStringList names;
    for (const Driver* driver : all())
        names.append(driver->Name());
    return names;
}
