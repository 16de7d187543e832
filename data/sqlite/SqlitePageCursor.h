#pragma once

#include "data/engine/ReadRequest.h"
#include "data/engine/RowCursor.h"
#include "data/engine/TableDescription.h"
#include "data/sqlite/SqliteBtreePage.h"
#include "data/sqlite/SqliteReadAheadFile.h"
#include "data/sqlite/SqliteStatement.h"

#include <QCoreApplication>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class SqliteConnection;
struct sqlite3_file;

// A read of one column of a rowid table in rowid order, its values taken from the table's
// b-tree pages as the database file holds them: for a connection that scans, where SQLite's
// step through each row costs several times what taking the value from its page does. Only
// where the file alone holds the table as the connection sees it, under a read transaction
// that the cursor holds for its life, so that no writer changes the file meanwhile. A value
// that is not wholly on its leaf page (a long text, a column added after its record was
// written) is read through SQL, in the same transaction. Pages that are not what the file
// format says end the read with the connection's error for a damaged file, never a crash.
class SqlitePageCursor : public RowCursor {
    Q_DECLARE_TR_FUNCTIONS(SqlitePageCursor)

public:
    // The cursor for `request` on `connection`, or null when its read is not one of these and
    // goes through SQL. A read in flight ends once `interrupted` is set, which the cursor
    // clears at its start, as SQLite's interruption ends only the statements running.
    static std::unique_ptr<SqlitePageCursor> Open(const SqliteConnection& connection,
                                                  const TableDescription& table,
                                                  const ReadRequest& request,
                                                  std::atomic<bool>& interrupted);
    ~SqlitePageCursor() override;

    bool Next() override;
    CellView Value(int column) const override;
    RecordKey Key() const override { return {}; }

private:
    // One interior page on the way from the root down to the leaf being read.
    struct Level {
        std::vector<quint32> Children;
        std::size_t Next = 0;
    };

    SqlitePageCursor(const SqliteConnection& connection, const TableDescription& table,
                     const ReadRequest& request, std::optional<qint64> from,
                     std::optional<qint64> before, std::atomic<bool>& interrupted,
                     SqliteStatement transaction);

    bool Start(quint32 root);
    // Page `number`'s bytes, counted against the file's pages: lent by the read ahead where it
    // holds them (`lent` then says for how long), else read into `bytes`.
    const unsigned char* ReadPage(quint32 number, std::vector<unsigned char>& bytes,
                                  std::optional<SqliteReadAheadFile::Lent>& lent);
    // Page `number` read from the file into `bytes`.
    const unsigned char* ReadInto(quint32 number, std::vector<unsigned char>& bytes);
    // Goes down from `page` to its first leaf that may hold a key of `from` or above.
    void Descend(quint32 page, std::optional<qint64> from);
    bool NextLeaf();
    // The current record's value, into value_.
    void TakeValue(const SqliteBtreePage::Record& record);
    void ThroughSql(qint64 rowid);
    void ReadLeafAgain();
    [[noreturn]] void Damaged(quint32 page) const;

    const SqliteConnection& connection_;
    QString table_;
    QString action_;
    std::atomic<bool>& interrupted_;
    // Stepped once and held: its read transaction keeps the file as it is.
    SqliteStatement transaction_;
    // A record's value read through SQL, by its rowid, prepared at its first use.
    QByteArray byRowidSql_;
    std::optional<SqliteStatement> byRowid_;
    sqlite3_file* file_ = nullptr;
    int pageBytes_ = 0;
    int usableBytes_ = 0;
    quint32 pageCount_ = 0;
    qint64 pagesRead_ = 0;

    int column_ = 0;
    bool columnIsRowid_ = false;
    bool realAffinity_ = false;
    std::optional<qint64> from_;
    std::optional<qint64> before_;
    qint64 skip_ = 0;
    std::optional<qint64> left_;

    std::vector<Level> path_;
    std::vector<unsigned char> interiorBytes_;
    std::vector<unsigned char> leafBytes_;
    quint32 leafNumber_ = 0;
    // The leaf's bytes, when the read ahead lent them.
    std::optional<SqliteReadAheadFile::Lent> leafLent_;
    SqliteBtreePage leaf_;
    int cell_ = 0;
    CellView value_;
};
