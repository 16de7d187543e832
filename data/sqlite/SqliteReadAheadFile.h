#pragma once

#include <cstddef>

struct sqlite3_file;
struct sqlite3_vfs;

// A database file as SqliteReadOnlyVfs opens it: the base layer's file, wrapped so that a run of
// reads of the pages that follow one another (a scan of a table) is served from one larger read,
// one system call for many pages instead of one a page. Any other read goes straight to the
// file. What was read ahead is dropped whenever the connection takes or drops a lock on the file
// or its log index, since those mark where a reader's view of the file may change: a rollback
// journal's reader holds its lock for the whole read, and a write-ahead log's reader reads from
// the file only pages that a checkpoint no longer rewrites while the reader's mark stands.
class SqliteReadAheadFile {
public:
    // The bytes a file opened by Open takes, for a base layer whose files take `baseBytes`.
    static std::size_t Bytes(int baseBytes);
    // Opens `name` through `base` into `file`, which holds Bytes(base->szOsFile) bytes, as
    // sqlite3_vfs::xOpen does.
    static int Open(sqlite3_vfs* base, const char* name, sqlite3_file* file, int flags,
                    int* outFlags);
};
