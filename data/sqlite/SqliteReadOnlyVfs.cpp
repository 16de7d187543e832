#include "data/sqlite/SqliteReadOnlyVfs.h"

#include "data/sqlite/SqliteReadAheadFile.h"
#include "data/sqlite/SqliteSideFile.h"

#include <QByteArray>

#include <sqlite3.h>

namespace {
constexpr char name[] = "incsearch-readonly";
constexpr int writing = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_DELETEONCLOSE;

sqlite3_vfs* base(sqlite3_vfs* vfs)
{
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

// Every file object is the base layer's own, so its locking and shared-memory methods are the
// base's too; only the way it is opened differs, and a database file's reads of consecutive pages
// go through one read ahead. A file that is not a regular one (a named pipe planted as a journal
// after the database was opened, say) is refused before the base layer's open could wait on it.
int openReadOnly(sqlite3_vfs* vfs, sqlite3_filename file, sqlite3_file* handle, int flags,
                 int* outFlags)
{
    if (file && SqliteSideFile::NotRegular(QByteArray(file)))
        return SQLITE_CANTOPEN;
    if (file)
        flags = (flags & ~writing) | SQLITE_OPEN_READONLY;
    if ((flags & SQLITE_OPEN_MAIN_DB) != 0)
        return SqliteReadAheadFile::Open(base(vfs), file, handle, flags, outFlags);
    return base(vfs)->xOpen(base(vfs), file, handle, flags, outFlags);
}

int keep(sqlite3_vfs*, const char*, int)
{
    return SQLITE_OK;
}

int accessFile(sqlite3_vfs* vfs, const char* file, int flags, int* result)
{
    return base(vfs)->xAccess(base(vfs), file, flags, result);
}

int fullPathname(sqlite3_vfs* vfs, const char* file, int size, char* out)
{
    return base(vfs)->xFullPathname(base(vfs), file, size, out);
}

// Extensions are never loaded, whatever a connection's settings say.
void* noLibrary(sqlite3_vfs*, const char*)
{
    return nullptr;
}

void noLibraryError(sqlite3_vfs*, int size, char* message)
{
    sqlite3_snprintf(size, message, "loading extensions is switched off");
}

int randomness(sqlite3_vfs* vfs, int size, char* out)
{
    return base(vfs)->xRandomness(base(vfs), size, out);
}

int sleepFor(sqlite3_vfs* vfs, int microseconds)
{
    return base(vfs)->xSleep(base(vfs), microseconds);
}

int currentTime(sqlite3_vfs* vfs, double* now)
{
    return base(vfs)->xCurrentTime(base(vfs), now);
}

int lastError(sqlite3_vfs* vfs, int size, char* message)
{
    return base(vfs)->xGetLastError(base(vfs), size, message);
}

int currentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now)
{
    return base(vfs)->xCurrentTimeInt64(base(vfs), now);
}

sqlite3_vfs* registered()
{
    sqlite3_vfs* root = sqlite3_vfs_find(nullptr);
    const int fileBytes = int(SqliteReadAheadFile::Bytes(root->szOsFile));
    static sqlite3_vfs vfs{
        2,           fileBytes,    root->mxPathname, nullptr,
        name,        root,         openReadOnly,     keep,
        accessFile,  fullPathname, noLibrary,        noLibraryError,
        nullptr,     nullptr,      randomness,       sleepFor,
        currentTime, lastError,    currentTimeInt64, nullptr,
        nullptr,     nullptr,
    };
    sqlite3_vfs_register(&vfs, 0);
    return &vfs;
}
} // namespace

const char* SqliteReadOnlyVfs::Name()
{
    static const sqlite3_vfs* vfs = registered();
    return vfs->zName;
}
