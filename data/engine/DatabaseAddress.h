#pragma once

#include <QString>

// Where a database is and how to reach it, as an alias resolves: everything a driver needs to
// connect, and nothing about which table to show.
struct DatabaseAddress {
    // The driver's name, as aliases spell it ("SQLite", "PostgreSQL").
    QString Driver;
    // SQLite: the database file's path. PostgreSQL: a libpq connection string or
    // "service=NAME", never with a password.
    QString Location;
    // The schema that holds the tables, for an engine that has schemas; empty for its default.
    QString Schema;
    // How long a read waits for a writer to release the database before it fails.
    int BusyTimeoutMs = 5000;
    // A server: how long one statement may run before the server stops it.
    int StatementTimeoutMs = 30000;
};
