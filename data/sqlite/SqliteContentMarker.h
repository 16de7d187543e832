#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What pins down the content of a SQLite database file as it is now, from the outside and
// without a connection: the file's identity and times (device, inode, size, modification and
// status-change times to the nanosecond, so a file copied over another and dated back with
// `touch -r` differs), its header (the change counter that every commit in rollback mode
// raises, the schema cookie), and in write-ahead-log mode the log's last commit (salts, frame
// number and running checksum), which must agree with what the log's index (-shm) tells
// readers. Two equal markers mean the same content; a database mid-commit (a -journal beside
// it, a log ahead of its index, a file that changed while being looked at) has none.
class SqliteContentMarker {
public:
    static std::optional<QByteArray> Of(const QString& path);
};
