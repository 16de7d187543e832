#include "data/sqlite/SqliteContentMarker.h"

#include "data/sqlite/SqliteWalFile.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {
constexpr qint64 databaseHeaderBytes = 100;
// The log index's header: two copies of 48 bytes, in the byte order of the machine that wrote
// them, which a writer updates second copy first.
constexpr qint64 indexHeaderBytes = 48;
constexpr quint32 indexVersion = 3007000;

// Appends the raw bytes of `value`: a marker is compared, never parsed.
template <typename Value> void append(QByteArray& marker, const Value& value)
{
    marker.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

// Identity and modification time of `path`; "absent" for a file that is not there, none when it
// cannot be looked at.
std::optional<QByteArray> fileStateOf(const QString& path, struct stat& status)
{
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return errno == ENOENT ? std::optional<QByteArray>("absent") : std::nullopt;
    QByteArray state("file");
    append(state, status.st_dev);
    append(state, status.st_ino);
    append(state, status.st_size);
    append(state, status.st_mtim.tv_sec);
    append(state, status.st_mtim.tv_nsec);
    return state;
}

// The database file's state with its status-change time, which no reader moves. (A log's is
// left out: SQLite running as root hands the log to the database's owner whenever it opens
// it, which moves the time; the log's last commit says more than its times anyway.)
std::optional<QByteArray> databaseStateOf(const QString& path)
{
    struct stat status {};
    std::optional<QByteArray> state = fileStateOf(path, status);
    if (state && *state != "absent") {
        append(*state, status.st_ctim.tv_sec);
        append(*state, status.st_ctim.tv_nsec);
    }
    return state;
}

QByteArray firstBytes(const QString& path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(size) : QByteArray();
}

quint32 nativeAt(const QByteArray& bytes, qsizetype offset)
{
    quint32 value = 0;
    std::memcpy(&value, bytes.constData() + offset, sizeof(value));
    return value;
}

// Whether the log index tells readers of exactly `commit` (none: of no frame at all).
bool indexAgrees(const QString& indexPath, const std::optional<SqliteWalFile::Commit>& commit)
{
    const QByteArray header = firstBytes(indexPath, 2 * indexHeaderBytes);
    if (header.size() != 2 * indexHeaderBytes ||
        header.left(indexHeaderBytes) != header.mid(indexHeaderBytes) ||
        nativeAt(header, 0) != indexVersion || header[12] != 1)
        return false;
    if (!commit)
        return nativeAt(header, 16) == 0;
    return nativeAt(header, 16) == commit->Frame && nativeAt(header, 24) == commit->Checksum[0] &&
           nativeAt(header, 28) == commit->Checksum[1] && header.mid(32, 8) == commit->Salts;
}

// The log's part of the marker; none when the log and its index disagree.
std::optional<QByteArray> logStateOf(const QString& logPath, const QString& indexPath)
{
    if (!QFileInfo::exists(logPath))
        return QByteArray("no log");
    const std::optional<SqliteWalFile::Commit> commit = SqliteWalFile::LastCommit(logPath);
    if (QFileInfo::exists(indexPath) ? !indexAgrees(indexPath, commit) : commit.has_value())
        return std::nullopt;
    QByteArray state("log");
    if (commit) {
        state += commit->Salts;
        append(state, commit->Frame);
        append(state, commit->Checksum);
    }
    return state;
}

std::optional<QByteArray> lookAt(const QString& path)
{
    const QString logPath = path + QStringLiteral("-wal");
    const QString indexPath = path + QStringLiteral("-shm");
    if (QFileInfo::exists(path + QStringLiteral("-journal")))
        return std::nullopt;
    struct stat logStatus {};
    const std::optional<QByteArray> database = databaseStateOf(path);
    const std::optional<QByteArray> log = fileStateOf(logPath, logStatus);
    const QByteArray header = firstBytes(path, databaseHeaderBytes);
    const std::optional<QByteArray> commits = logStateOf(logPath, indexPath);
    if (!database || !log || !commits || header.size() != databaseHeaderBytes ||
        !header.startsWith(QByteArrayView("SQLite format 3\0", 16)))
        return std::nullopt;
    return *database + *log + header + *commits;
}
} // namespace

// Looked at twice: a writer that came between the two looks makes them differ.
std::optional<QByteArray> SqliteContentMarker::Of(const QString& path)
{
    const std::optional<QByteArray> before = lookAt(path);
    if (!before || lookAt(path) != before || QFileInfo::exists(path + QStringLiteral("-journal")))
        return std::nullopt;
    return before;
}
