#include "data/sqlite/SqliteConnection.h"

#include "core/Exception.h"
#include "core/PathCheck.h"
#include "data/engine/Utf8Text.h"
#include "data/sqlite/SqliteHeap.h"
#include "data/sqlite/SqliteReadOnlyVfs.h"
#include "data/sqlite/SqliteSideFile.h"
#include "data/sqlite/SqliteStatement.h"
#include "data/sqlite/SqliteWalFile.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace {
// Bounds for what a file's schema can ask of the program: no value above 32 MB (a larger one
// is an error, not gigabytes of memory), no statement above 1 MB (SQLite parses every view and
// table definition), and none of the attached databases a statement could name.
constexpr int maxValueBytes = 32 << 20;
constexpr int maxStatementBytes = 1 << 20;
std::atomic<qint64> viewWorkBound = 500'000'000;

QString logOf(const QString& path)
{
    return path + QStringLiteral("-wal");
}

QString logIndexOf(const QString& path)
{
    return path + QStringLiteral("-shm");
}

// SQLite reads a database as being in write-ahead-log mode when byte 19 of its header, the
// read version, is 2 (byte 18, the write version, only says whether it may write the file).
bool inWalMode(const QString& path)
{
    QFile file;
    if (!SqliteSideFile::OpenForReading(file, path))
        return false;
    const QByteArray header = file.read(20);
    return header.size() == 20 && header.startsWith("SQLite format 3") && header[19] == 2;
}

// Even read-only, SQLite creates the -wal and -shm of a database in write-ahead-log mode when
// they are missing, and it reads any -wal beside a database, whatever the header says, through
// the log's -shm. Without a -wal, or with one that holds no commit, the database file alone is
// the whole database, and opening it immutable reads it without either. A -shm beside a -wal
// is read, never written (readonly_shm).
bool opensImmutable(const QString& path)
{
    if (!QFileInfo::exists(logOf(path)))
        return inWalMode(path);
    if (QFileInfo::exists(logIndexOf(path)))
        return false;
    if (!SqliteWalFile::HoldsCommits(logOf(path)))
        return true;
    throw Exception(SqliteConnection::tr(
                        "Cannot open \"%1\": it is in write-ahead-log mode, its log \"%2\" holds "
                        "committed changes, and the log's index \"%3\" is missing. Reading the "
                        "log without its index would mean writing one, which this program never "
                        "does; opening the database once in a program that may write to it (the "
                        "sqlite3 shell, say) makes the index again.")
                        .arg(path, logOf(path), logIndexOf(path)));
}

// The database and every file SQLite may open beside it must be regular files, or nothing.
void requireRegularFiles(const QString& path)
{
    if (const std::optional<QString> kind = SqliteSideFile::NotRegular(path))
        throw Exception(SqliteConnection::tr("The database file \"%1\" is not a regular file but "
                                             "%2, which cannot be read as a database")
                            .arg(path, *kind));
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const QString beside = path + QLatin1String(suffix);
        if (const std::optional<QString> kind = SqliteSideFile::NotRegular(beside))
            throw Exception(SqliteConnection::tr(
                                "Cannot open \"%1\": \"%2\" beside it is not a regular file but "
                                "%3. This program opens nothing beside a database that is not a "
                                "regular file; remove it, or copy the database elsewhere.")
                                .arg(path, beside, *kind));
    }
}

QByteArray uriOf(const QString& path, bool immutable)
{
    QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
    return uri + (immutable ? "?immutable=1" : "?readonly_shm=1");
}

struct Stat {
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified{};

    static Stat Of(const QString& path)
    {
        struct stat status {};
        if (::stat(QFile::encodeName(path).constData(), &status) != 0)
            return {};
        return {true, status.st_dev, status.st_ino, status.st_size, status.st_mtim};
    }
    bool SameFile(const Stat& other) const
    {
        return Exists == other.Exists && Device == other.Device && Inode == other.Inode;
    }
    bool operator==(const Stat& other) const
    {
        return SameFile(other) && Size == other.Size && Modified.tv_sec == other.Modified.tv_sec &&
               Modified.tv_nsec == other.Modified.tv_nsec;
    }
};
} // namespace

// The database file and its -wal as they were when the connection opened.
struct SqliteConnection::FileState {
    Stat Database;
    Stat Log;

    static FileState Of(const QString& path) { return {Stat::Of(path), Stat::Of(logOf(path))}; }
    bool operator==(const FileState& other) const
    {
        return Database == other.Database && Log == other.Log;
    }
};

void SqliteConnection::Closer::operator()(sqlite3* db) const
{
    sqlite3_close_v2(db);
}

SqliteConnection::SqliteConnection(const QString& path, int busyTimeoutMs)
    : path_(path)
    , busyTimeoutMs_(busyTimeoutMs)
{
    Open();
}

SqliteConnection::~SqliteConnection() = default;

// A connection opened again replaces the one before only once it is ready, so a failed reopen
// leaves the old one reading.
void SqliteConnection::Open()
{
    PathCheck::RequireReadableFile(path_, tr("the database file \"%1\"").arg(path_));
    requireRegularFiles(path_);
    // Taken first, so that a change made while opening shows at the next look.
    auto state = std::make_unique<FileState>(FileState::Of(path_));
    const bool immutable = opensImmutable(path_);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(uriOf(path_, immutable).constData(), &db,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI,
                                   SqliteReadOnlyVfs::Name());
    // SQLite hands back a handle even when opening fails; it must be closed all the same.
    auto previous = std::exchange(db_, std::unique_ptr<sqlite3, Closer>(db));
    const bool previousImmutable = std::exchange(immutable_, immutable);
    try {
        if (rc != SQLITE_OK)
            throw Error(rc, tr("open the database"));
        Configure();
        dataVersion_ = DataVersion();
    } catch (...) {
        db_ = std::move(previous);
        immutable_ = previousImmutable;
        throw;
    }
    opened_ = std::move(state);
}

// SQLite's own advice for files from unknown sources, on every connection.
void SqliteConnection::Configure()
{
    sqlite3* db = db_.get();
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyTimeoutMs_);
    const std::pair<int, int> settings[] = {
        {SQLITE_DBCONFIG_DEFENSIVE, 1},
        {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
        {SQLITE_DBCONFIG_DQS_DML, 0},
        {SQLITE_DBCONFIG_DQS_DDL, 0},
        {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0},
        {SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1},
    };
    for (const auto& [setting, value] : settings) {
        if (const int rc = sqlite3_db_config(db, setting, value, nullptr); rc != SQLITE_OK)
            throw Error(rc, tr("make the connection safe for untrusted files"));
    }
    sqlite3_enable_load_extension(db, 0);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, maxValueBytes);
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, maxStatementBytes);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_progress_handler(db, ProgressSteps, &SqliteConnection::Progress, this);
    if (fewPages_)
        KeepFewPages();
}

// The setting only sizes a cache: should it fail, the connection reads as well without it.
void SqliteConnection::KeepFewPages()
{
    fewPages_ = true;
    sqlite3_exec(db_.get(), "PRAGMA cache_size = 32", nullptr, nullptr, nullptr);
}

// Returns nonzero to interrupt the statement once it has used up its bound of work.
int SqliteConnection::Progress(void* self)
{
    auto* connection = static_cast<SqliteConnection*>(self);
    if (!connection->workLeft_ || --*connection->workLeft_ > 0)
        return 0;
    connection->overran_ = true;
    return 1;
}

qint64 SqliteConnection::ViewWorkBound()
{
    return viewWorkBound;
}

void SqliteConnection::SetViewWorkBound(qint64 instructions)
{
    viewWorkBound = instructions;
}

int SqliteConnection::ColumnLimit() const
{
    return sqlite3_limit(db_.get(), SQLITE_LIMIT_COLUMN, -1);
}

// SQLite counts the commits of other connections that this one has seen; an immutable file
// has none to count.
qint64 SqliteConnection::DataVersion() const
{
    if (immutable_)
        return 0;
    SqliteStatement statement(*this, "PRAGMA data_version", tr("look for changes"));
    return statement.Step() ? statement.ColumnInt64(0) : 0;
}

bool SqliteConnection::Changed()
{
    const FileState now = FileState::Of(path_);
    if (!now.Database.SameFile(opened_->Database) || (immutable_ && !(now == *opened_))) {
        Open();
        return true;
    }
    const qint64 version = DataVersion();
    if (version == dataVersion_)
        return false;
    dataVersion_ = version;
    return true;
}

bool SqliteConnection::ReadsFileAlone() const
{
    if (immutable_)
        return true;
    SqliteStatement mode(*this, "PRAGMA journal_mode", tr("read the journal mode"));
    return mode.Step() && mode.ColumnText(0) != "wal";
}

// An immutable file is read without locks: a writer that shows up meanwhile can change pages
// under a read, which then looks like damage but is not.
bool SqliteConnection::WriterShowedUp() const
{
    return immutable_ && !(FileState::Of(path_) == *opened_);
}

EngineError SqliteConnection::ChangedWhileRead(const QString& action) const
{
    return {EngineError::Cause::Changed,
            tr("Cannot %1 in \"%2\": another program changed the database while it was read; "
               "it is read again once the change is seen")
                .arg(action, path_)};
}

EngineError SqliteConnection::Damaged(const QString& action, const QString& detail) const
{
    if (WriterShowedUp())
        return ChangedWhileRead(action);
    return {EngineError::Cause::Damaged,
            tr("Cannot %1 in \"%2\": the database file is damaged or truncated (%3)")
                .arg(action, path_, detail)};
}

EngineError SqliteConnection::Error(int resultCode, const QString& action) const
{
    // A failure the program found itself, not SQLite, has only the code's own words.
    const bool sqliteSaidIt = db_ && sqlite3_extended_errcode(db_.get()) == resultCode;
    const QString detail = sqliteSaidIt ? Utf8Text::Decode(sqlite3_errmsg(db_.get()))
                                        : Utf8Text::Decode(sqlite3_errstr(resultCode));
    using Cause = EngineError::Cause;
    switch (resultCode & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return {Cause::Locked, tr("Cannot %1 in \"%2\": another program holds the database "
                                  "locked for writing; try again when it has finished")
                                   .arg(action, path_)};
    case SQLITE_NOTADB:
        // Whatever was being done, the user's file is what cannot be opened.
        return {Cause::Other,
                tr("Cannot open \"%1\": the file is not a SQLite database").arg(path_)};
    case SQLITE_CORRUPT:
    case SQLITE_IOERR:
        if (WriterShowedUp())
            return ChangedWhileRead(action);
        if ((resultCode & 0xff) == SQLITE_IOERR)
            break;
        // SQLite reports a schema entry beyond the statement bound as a malformed schema.
        if (detail.startsWith(u"malformed database schema") && detail.contains(u"too big"))
            return {Cause::Other, tr("Cannot %1 in \"%2\": a table or view in it is defined by "
                                     "more SQL than the %3 MB this program reads (%4)")
                                      .arg(action, path_)
                                      .arg(maxStatementBytes >> 20)
                                      .arg(detail)};
        return Damaged(action, detail);
    case SQLITE_TOOBIG:
        return {Cause::TooBig, tr("Cannot %1 in \"%2\": a value in it is larger than the %3 MB "
                                  "this program reads (%4)")
                                   .arg(action, path_)
                                   .arg(maxValueBytes >> 20)
                                   .arg(detail)};
    case SQLITE_INTERRUPT:
        if (overran_)
            return {Cause::TooMuchWork,
                    tr("Cannot %1 in \"%2\": the read took more work than this program gives "
                       "one read of a view (its rows may be endless, or slow to compute)")
                        .arg(action, path_)};
        break;
    case SQLITE_NOMEM:
        return {Cause::TooMuchWork,
                tr("Cannot %1 in \"%2\": it needs more memory than the %3 MB this program "
                   "gives SQLite")
                    .arg(action, path_)
                    .arg(SqliteHeap::Bound() >> 20)};
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        return {Cause::Other, tr("Cannot %1 in \"%2\": the file, or its \"-wal\" or \"-shm\" "
                                 "beside it, cannot be opened for reading (%3)")
                                  .arg(action, path_, detail)};
    default:
        break;
    }
    return {Cause::Other, tr("Cannot %1 in \"%2\": %3").arg(action, path_, detail)};
}
