#include "data/sqlite/SqliteConnection.h"

#include "core/Exception.h"
#include "core/PathCheck.h"

#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

namespace {
// Bytes 18 and 19 of a database's header are 2 when it is in write-ahead-log mode.
bool inWalMode(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(20);
    return header.size() == 20 && header.startsWith("SQLite format 3") && header[18] == 2;
}
} // namespace

// Even read-only, SQLite creates the -wal and -shm files of a database in write-ahead-log mode
// when they are missing. They are missing only when no writer has the file open, and then
// nothing can change under us: such a file is opened as immutable, which creates nothing.
QByteArray SqliteConnection::Uri(const QString& path)
{
    QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
    if (inWalMode(path) && !QFileInfo::exists(path + QStringLiteral("-wal")))
        uri += "?immutable=1";
    return uri;
}

void SqliteConnection::Closer::operator()(sqlite3* db) const
{
    sqlite3_close_v2(db);
}

SqliteConnection::SqliteConnection(const QString& path, int busyTimeoutMs)
    : path_(path)
{
    PathCheck::RequireReadableFile(path, tr("the database file \"%1\"").arg(path));
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(Uri(path).constData(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr);
    // SQLite hands back a handle even when opening fails; it must be closed all the same.
    db_.reset(db);
    if (rc != SQLITE_OK)
        throw Exception(Error(rc, tr("open the database")));
    sqlite3_busy_timeout(db, busyTimeoutMs);
    // Reading pages straight from a read-only mapping spares a copy per page, which is most of
    // what counting a large table's records at open costs.
    sqlite3_exec(db, "PRAGMA mmap_size = 1099511627776", nullptr, nullptr, nullptr);
    sqlite3_extended_result_codes(db, 1);
}

QString SqliteConnection::Error(int resultCode, const QString& action) const
{
    const QString detail = db_ ? QString::fromUtf8(sqlite3_errmsg(db_.get()))
                               : QString::fromUtf8(sqlite3_errstr(resultCode));
    switch (resultCode & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return tr("Cannot %1 in \"%2\": another program holds the database locked "
                  "for writing; try again when it has finished")
            .arg(action, path_);
    case SQLITE_NOTADB:
        return tr("Cannot %1 in \"%2\": the file is not a SQLite database").arg(action, path_);
    case SQLITE_CORRUPT:
        return tr("Cannot %1 in \"%2\": the database file is damaged or truncated "
                  "(%3)")
            .arg(action, path_, detail);
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        return tr("Cannot %1 in \"%2\": the file cannot be opened for reading (%3)")
            .arg(action, path_, detail);
    default:
        return tr("Cannot %1 in \"%2\": %3").arg(action, path_, detail);
    }
}
