#pragma once

#include <cstddef>

#include <sqlite3.h>

#include <QtGlobal>

// A database file as SqliteReadOnlyVfs opens it: the base layer's file, wrapped so that a run of
// reads of the pages that follow one another (a scan of a table) is served from one larger read,
// one system call for many pages instead of one a page. Any other read goes straight to the
// file. What was read ahead is dropped whenever the connection takes or drops a lock on the file
// or its log index, since those mark where a reader's view of the file may change: a rollback
// journal's reader holds its lock for the whole read, and a write-ahead log's reader reads from
// the file only pages that a checkpoint no longer rewrites while the reader's mark stands.
class SqliteReadAheadFile {
public:
    // A file control of this file's own (xFileControl, SQLITE_NOTFOUND from any other file):
    // the page of Bytes bytes at Offset, where the read ahead holds it or reads it ahead as a
    // read of it would, lent rather than copied. Page holds the page's bytes for as long as
    // *Fills is FillsWhenLent: a later read may fill the read ahead again.
    static constexpr int LendPage = 0x4953'0001;
    struct Lent {
        sqlite3_int64 Offset = 0;
        int Bytes = 0;
        const unsigned char* Page = nullptr;
        const quint64* Fills = nullptr;
        quint64 FillsWhenLent = 0;

        bool StillHeld() const { return *Fills == FillsWhenLent; }
    };

    // The bytes a file opened by Open takes, for a base layer whose files take `baseBytes`.
    static std::size_t Bytes(int baseBytes);
    // Opens `name` through `base` into `file`, which holds Bytes(base->szOsFile) bytes, as
    // sqlite3_vfs::xOpen does.
    static int Open(sqlite3_vfs* base, const char* name, sqlite3_file* file, int flags,
                    int* outFlags);
};
