#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

class Driver;

// The database engines this program is built with, by the names aliases give them.
class Drivers {
    Q_DECLARE_TR_FUNCTIONS(Drivers)

public:
    // The driver named `name` (case-insensitive), or nullptr.
    static const Driver* Find(const QString& name);
    static QStringList Names();
};
