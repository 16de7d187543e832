#pragma once

// SQLite's own file layer for this system, except that it never creates, writes or deletes a
// database's files: every named file opens read-only, and a deletion is a no-op. A read-only
// connection is not enough on its own, since SQLite creates the -wal of a database in
// write-ahead-log mode for every reader, and deletes a -wal it finds beside an empty file.
// Temporary files, which SQLite makes and removes in the system's temporary folder for large
// sorts, go through unchanged. A database file reads ahead through SqliteReadAheadFile.
class SqliteReadOnlyVfs {
public:
    // The name to open connections with; registers the layer with SQLite on first use.
    static const char* Name();
};
