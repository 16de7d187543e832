#pragma once

#include <QString>

// What a database's write-ahead log (its -wal file) holds, read as SQLite's file format
// describes it: a header, then frames of one page each, every frame checksummed over all the
// frames before it and stamped with the header's salts, a commit ending with a frame that
// gives the database's size. SQLite replays the committed frames; anything else (an empty
// file, a header alone, frames left from before the last checkpoint, noise) it ignores.
class SqliteWalFile {
public:
    // True when the log at `path` holds at least one committed transaction that SQLite would
    // replay; false for a missing, empty, unreadable or invalid log.
    static bool HoldsCommits(const QString& path);
};
