#pragma once

#include <QCoreApplication>
#include <QString>

#include <optional>

class QFile;

// A database file and the files SQLite keeps beside it (-wal, -shm, -journal) are opened only
// when they are regular files. Opening a named pipe for reading waits for a writer, for ever,
// and a device reads as anything: whoever can write the folder could otherwise stop the program
// from starting.
class SqliteSideFile {
    Q_DECLARE_TR_FUNCTIONS(SqliteSideFile)

public:
    // What `path` is when it is there but no regular file ("a named pipe", "a device"), as a
    // message says it; none for a regular file or nothing at all. Follows symbolic links.
    static std::optional<QString> NotRegular(const QByteArray& path);
    static std::optional<QString> NotRegular(const QString& path);
    // Opens `path` for reading without ever waiting in the open, and keeps it open only when it
    // is a regular file; false otherwise.
    static bool OpenForReading(QFile& file, const QString& path);
};
