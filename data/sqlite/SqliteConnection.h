#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <memory>

struct sqlite3;

// One read-only SQLite connection to one file. The connection never writes: it is opened with
// SQLITE_OPEN_READONLY, so neither the file, nor a journal, nor the file's mode can change.
// Use it from one thread at a time; each worker thread opens its own.
class SqliteConnection {
    Q_DECLARE_TR_FUNCTIONS(SqliteConnection)

public:
    // Opens `path`, which must be a readable file, waiting up to `busyTimeoutMs` whenever a
    // writer holds the file locked. Raises Exception naming the file when it cannot be opened.
    SqliteConnection(const QString& path, int busyTimeoutMs);

    sqlite3* Handle() const { return db_.get(); }
    const QString& Path() const { return path_; }

    // The connection's last error as a user can act on it, naming the file; `action` says what
    // was being done ("read the table list").
    QString Error(int resultCode, const QString& action) const;

private:
    static QByteArray Uri(const QString& path);

    struct Closer {
        void operator()(sqlite3* db) const;
    };
    std::unique_ptr<sqlite3, Closer> db_;
    QString path_;
};
