#pragma once

#include "data/engine/EngineError.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

struct sqlite3;

// One read-only SQLite connection to one file, hardened for files from anywhere. It never
// writes: it is opened SQLITE_OPEN_READONLY through SqliteReadOnlyVfs, so neither the file, nor
// a journal, a -wal or a -shm, nor the file's mode can change. It never maps the file into
// memory, since another program may shrink it at any time. Its schema is untrusted: views may
// call only the functions SQLite marks harmless, extensions never load, a double-quoted name
// is never read as a text, and values and statements are bounded in size.
//
// A database in write-ahead-log mode whose -wal is missing, empty or holds no commit is opened
// immutable, since SQLite would otherwise create the -wal and -shm even for a reader; Changed
// reopens it as soon as a writer shows. A -wal that holds commits is read through its -shm,
// read-only; without one it cannot be read, and opening says so.
//
// Use it from one thread at a time; each worker thread opens its own.
class SqliteConnection {
    Q_DECLARE_TR_FUNCTIONS(SqliteConnection)

public:
    // Opens `path`, which must be a readable file, waiting up to `busyTimeoutMs` whenever a
    // writer holds the file locked. Raises Exception naming the file when it cannot be opened.
    SqliteConnection(const QString& path, int busyTimeoutMs);
    ~SqliteConnection();

    sqlite3* Handle() const { return db_.get(); }
    const QString& Path() const { return path_; }
    // The most columns a statement may give.
    int ColumnLimit() const;

    // SQLite calls the progress handler every this many steps of its work; about 100 million
    // steps a second on a desktop.
    static constexpr int ProgressSteps = 10000;
    // The step about to run may call the progress handler `calls` more times before it is
    // interrupted (none: without bound); EndWork gives what it left. A statement interrupted so
    // fails with Cause::TooMuchWork. Both run at every step, once a row of a scan.
    void StartWork(std::optional<qint64> calls) const
    {
        workLeft_ = calls;
        overran_ = false;
    }
    std::optional<qint64> EndWork() const { return std::exchange(workLeft_, std::nullopt); }
    // The bound a read of a view gets: about five seconds of SQLite's work on a desktop.
    static qint64 ViewWorkBound();
    // For tests: a smaller bound than ViewWorkBound's, for the reads from now on.
    static void SetViewWorkBound(qint64 instructions);

    // For a connection that only scans: SQLite keeps a few pages of its own, here and after a
    // reopen. A scan meets each page once, and the file reads ahead anyway; a page cache of
    // hundreds of pages costs hundreds of allocations, which a connection that reads one range
    // of a table and closes would pay for nothing.
    void KeepFewPages();
    bool ScansOnly() const { return fewPages_; }

    // True when every page the connection reads now comes from the database file itself: the
    // file is immutable, or its journal is a rollback journal, whose readers' lock keeps every
    // writer out of the file while a read transaction lasts. False in write-ahead-log mode,
    // where a page's latest version may be in the log.
    bool ReadsFileAlone() const;

    // True when another program has committed a change since the connection opened, or since
    // the last call that returned true. A file replaced (renamed over) is opened again, and so
    // is an immutable file once a writer shows; both count as a change. Raises Exception when
    // the file cannot be opened again.
    bool Changed();

    // The connection's last error as a user can act on it, naming the file and its cause;
    // `action` says what was being done ("read the table list").
    EngineError Error(int resultCode, const QString& action) const;
    // The error of a read that found the file's content not as its format says: `detail`
    // tells where.
    EngineError Damaged(const QString& action, const QString& detail) const;

private:
    struct FileState;

    void Open();
    void Configure();
    static int Progress(void* self);
    qint64 DataVersion() const;
    bool WriterShowedUp() const;
    EngineError ChangedWhileRead(const QString& action) const;

    struct Closer {
        void operator()(sqlite3* db) const;
    };
    std::unique_ptr<sqlite3, Closer> db_;
    QString path_;
    int busyTimeoutMs_;
    bool immutable_ = false;
    std::unique_ptr<FileState> opened_;
    qint64 dataVersion_ = 0;
    // The progress handler's calls left before a bounded statement stops; none when unbounded.
    mutable std::optional<qint64> workLeft_;
    mutable bool overran_ = false;
    bool fewPages_ = false;
};
