#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What a database's write-ahead log (its -wal file) holds, read as SQLite's file format
// describes it: a header, then frames of one page each, every frame checksummed over all the
// frames before it and stamped with the header's salts, a commit ending with a frame that
// gives the database's size. SQLite replays the committed frames; anything else (an empty
// file, a header alone, frames left from before the last checkpoint, noise) it ignores.
class SqliteWalFile {
public:
    // The last committed transaction of a log: where it ends and what it is stamped with, which
    // no later commit shares.
    struct Commit {
        // The header's salts, as stored.
        QByteArray Salts;
        // The commit frame's number, the first frame being 1.
        quint32 Frame = 0;
        quint32 Checksum[2] = {};
        bool BigEndianChecksums = false;
    };

    // The last commit that SQLite would replay from the log at `path`; none for a missing,
    // empty, unreadable or invalid log, or one without a commit.
    static std::optional<Commit> LastCommit(const QString& path);
    // True when the log at `path` holds at least one committed transaction that SQLite would
    // replay; false for a missing, empty, unreadable or invalid log.
    static bool HoldsCommits(const QString& path);
};
