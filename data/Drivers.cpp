#include "data/Drivers.h"

#include "data/sqlite/SqliteDriver.h"

#include <array>

namespace {
const std::array<const Driver*, 1>& all()
{
    static const SqliteDriver sqlite;
    static const std::array<const Driver*, 1> drivers{&sqlite};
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
