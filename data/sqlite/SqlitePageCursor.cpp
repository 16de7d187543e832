/*
 * Walks a rowid table's b-tree in key order and hands out one column's value a row, decoding
 * records straight from page bytes. Open decides whether a read qualifies and starts the read
 * transaction; Start then finds the page geometry and descends to the first leaf. Next steps
 * through that leaf's cells and asks NextLeaf for the following one, which resumes from the unread
 * children kept in path_. A leaf is either borrowed from the read ahead or held in leafBytes_, so
 * Next checks that a loan still stands before it touches a cell.
 */
#include "data/sqlite/SqlitePageCursor.h"

#include "data/sqlite/SqliteConnection.h"
#include "data/sqlite/SqliteReadAheadFile.h"
#include "data/sqlite/SqliteRecord.h"
#include "data/sqlite/SqliteSchema.h"

#include <sqlite3.h>

namespace {
// Deeper than any b-tree of a file SQLite can write: a path this long is a cycle.
constexpr std::size_t deepestTree = 40;

// The rowid that `key` bounds a read at, into `bound`; false when it is not one integer.
bool rowidBound(const std::optional<RecordKey>& key, std::optional<qint64>& bound)
{
    // No key leaves `bound` empty, which reads as unbounded, and still counts as usable.
    if (!key)
        return true;
    if (key->size() != 1 || key->front().Type != CellType::Integer)
        return false;
    bound = key->front().Integer;
    return true;
}

// SQLite's rule for a column's affinity from its declared type, as far as REAL goes: a value
// stored as an integer in such a column reads as a real number.
bool hasRealAffinity(const QString& declared)
{
    const QString type = declared.toUpper();
    const auto has = [&](const char* part) {
        return type.contains(QLatin1String(part));
    };
    // The order matters, as SQLite tests INT first: "FLOATING POINT" contains both "FLOA" and the
    // "INT" of "POINT", so it has integer affinity and gives false here.
    if (has("INT") || has("CHAR") || has("CLOB") || has("TEXT") || has("BLOB") || type.isEmpty())
        return false;
    return has("REAL") || has("FLOA") || has("DOUB");
}

// The first column of the first row, or 0 without a row; Start's range checks turn down a page
// size or page count of 0.
qint64 single(const SqliteConnection& connection, const QByteArray& sql, const QString& action)
{
    SqliteStatement statement(connection, sql, action);
    return statement.Step() ? statement.ColumnInt64(0) : 0;
}

// A virtual generated column has no place in the stored record, so a column's position in the
// table would no longer be its position in the record.
bool hasGeneratedColumns(const SqliteConnection& connection, const QString& table,
                         const QString& action)
{
    SqliteStatement statement(
        connection, "SELECT 1 FROM pragma_table_xinfo(?1) WHERE hidden IN (2, 3)", action);
    statement.BindText(1, table.toUtf8());
    return statement.Step();
}
} // namespace

std::unique_ptr<SqlitePageCursor> SqlitePageCursor::Open(const SqliteConnection& connection,
                                                         const TableDescription& table,
                                                         const ReadRequest& request,
                                                         std::atomic<bool>& interrupted)
{
    std::optional<qint64> from;
    std::optional<qint64> before;
    const bool usable =
        connection.ScansOnly() && table.TableKind == TableDescription::Kind::Table &&
        table.RecordOrder == TableDescription::Order::ByKey && table.IntegerKey &&
        table.KeyColumns.size() == 1 && request.Columns.size() == 1 && !request.WithKey &&
        !request.Backward && rowidBound(request.From, from) && rowidBound(request.Before, before);
    if (!usable || hasGeneratedColumns(connection, table.Name, request.Action))
        return nullptr;
    // Stepping this statement opens the read transaction. It is moved into the cursor without a
    // reset, as a reset could end the transaction.
    SqliteStatement transaction(
        connection, "SELECT rootpage FROM sqlite_schema WHERE type = 'table' AND name = ?1",
        request.Action);
    transaction.BindText(1, table.Name.toUtf8());
    if (!transaction.Step())
        return nullptr;
    const qint64 root = transaction.ColumnInt64(0);
    // Page 1 is the root of sqlite_schema itself, so no table listed there has a root below 2. The
    // connection is asked about the file only now, with the transaction already open.
    if (root < 2 || !connection.ReadsFileAlone())
        return nullptr;
    std::unique_ptr<SqlitePageCursor> cursor(new SqlitePageCursor(
        connection, table, request, from, before, interrupted, std::move(transaction)));
    // When Start declines, the cursor goes and its transaction with it, and the caller reads
    // through SQL.
    return cursor->Start(quint32(root)) ? std::move(cursor) : nullptr;
}

SqlitePageCursor::SqlitePageCursor(const SqliteConnection& connection,
                                   const TableDescription& table, const ReadRequest& request,
                                   std::optional<qint64> from, std::optional<qint64> before,
                                   std::atomic<bool>& interrupted, SqliteStatement transaction)
    : connection_(connection)
    , table_(table.Name)
    , action_(request.Action)
    , interrupted_(interrupted)
    , transaction_(std::move(transaction))
    , column_(request.Columns.front())
    , from_(from)
    , before_(before)
    , skip_(request.Skip)
    , left_(request.Limit)
{
    const TableDescription::Column& column = table.Columns[std::size_t(column_)];
    // The record of such a table holds NULL in the key column's place; the value is the cell's
    // rowid.
    columnIsRowid_ = column.Name == table.KeyColumns.front();
    realAffinity_ = hasRealAffinity(column.DeclaredType);
    byRowidSql_ = "SELECT " + SqliteSchema::Quote(column.Name) + " FROM " +
                  SqliteSchema::Quote(table.Name) + " WHERE " +
                  SqliteSchema::Quote(table.KeyColumns.front()) + " = ?1";
}

SqlitePageCursor::~SqlitePageCursor() = default;

// The file's page size and usable bytes, as SQLite itself reads them in this transaction; false
// when the file's text is not UTF-8, which the values' bytes would then not be. The table has
// rowids (its IntegerKey says so), so a root that is not a table's b-tree is damage.
bool SqlitePageCursor::Start(quint32 root)
{
    SqliteStatement encoding(connection_, "PRAGMA encoding", action_);
    if (!encoding.Step() || encoding.ColumnText(0) != "UTF-8")
        return false;
    pageBytes_ = int(single(connection_, "PRAGMA page_size", action_));
    pageCount_ = quint32(single(connection_, "PRAGMA page_count", action_));
    if (sqlite3_file_control(connection_.Handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file_) !=
            SQLITE_OK ||
        !file_ || !file_->pMethods || pageBytes_ < 512 || root > pageCount_)
        return false;
    // Byte 20 of the database header is the number of bytes reserved at each page's end: a
    // 4096-byte page with 32 reserved leaves 4064 usable.
    unsigned char header[100];
    if (file_->pMethods->xRead(file_, header, sizeof header, 0) != SQLITE_OK)
        return false;
    // SQLite itself refuses a file that leaves fewer usable bytes a page.
    usableBytes_ = pageBytes_ - header[20];
    if (usableBytes_ < 480)
        return false;
    // Cleared before the first descent, since ReadPage throws as soon as it finds the flag set.
    interrupted_ = false;
    Descend(root, from_);
    return true;
}

const unsigned char* SqlitePageCursor::ReadPage(quint32 number, std::vector<unsigned char>& bytes,
                                                std::optional<SqliteReadAheadFile::Lent>& lent)
{
    if (interrupted_)
        throw connection_.Error(SQLITE_INTERRUPT, action_);
    // A sound tree reaches each page once at most, so more reads than the file has pages means
    // that pages point back at one another. This bounds the whole read, where deepestTree bounds
    // only one descent.
    if (number < 2 || number > pageCount_ || ++pagesRead_ > qint64(pageCount_))
        Damaged(number);
    SqliteReadAheadFile::Lent asked;
    // Pages count from 1: page 3 of 4096 bytes begins at 8192.
    asked.Offset = sqlite3_int64(number - 1) * pageBytes_;
    asked.Bytes = pageBytes_;
    // A refusal by the read ahead still records where the next page would begin, so a following
    // page in file order can start a fill.
    if (file_->pMethods->xFileControl(file_, SqliteReadAheadFile::LendPage, &asked) == SQLITE_OK) {
        lent = asked;
        return asked.Page;
    }
    lent.reset();
    return ReadInto(number, bytes);
}

const unsigned char* SqlitePageCursor::ReadInto(quint32 number, std::vector<unsigned char>& bytes)
{
    bytes.resize(std::size_t(pageBytes_));
    const int rc = file_->pMethods->xRead(file_, bytes.data(), pageBytes_,
                                          sqlite3_int64(number - 1) * pageBytes_);
    // The page lies within the page count, yet the file ends before it does: that is damage, not
    // an input error.
    if (rc == SQLITE_IOERR_SHORT_READ)
        Damaged(number);
    if (rc != SQLITE_OK)
        throw connection_.Error(rc, action_);
    return bytes.data();
}

void SqlitePageCursor::Descend(quint32 page, std::optional<qint64> from)
{
    for (;;) {
        if (path_.size() > deepestTree)
            Damaged(page);
        std::optional<SqliteReadAheadFile::Lent> lent;
        const unsigned char* bytes = ReadPage(page, interiorBytes_, lent);
        SqliteBtreePage interior;
        if (!interior.Load(bytes, usableBytes_))
            Damaged(page);
        if (interior.IsLeaf()) {
            if (!lent) {
                // The next descent reads its pages into interiorBytes_, so the leaf's buffer is
                // swapped out of its way, without a copy.
                std::swap(leafBytes_, interiorBytes_);
                bytes = leafBytes_.data();
            }
            leafLent_ = lent;
            leaf_.Load(bytes, usableBytes_);
            leafNumber_ = page;
            cell_ = 0;
            return;
        }
        Level level;
        level.Children.reserve(std::size_t(interior.Cells()) + 1);
        // One child more than there are cells: the last is the rightmost, which has no key.
        for (int cell = 0; cell <= interior.Cells(); ++cell) {
            const std::optional<quint32> child = interior.Child(cell);
            if (!child)
                Damaged(page);
            if (from && cell < interior.Cells()) {
                const std::optional<qint64> key = interior.Key(cell);
                if (!key)
                    Damaged(page);
                // A cell's key is the largest rowid its child may hold. With keys 10 and 20 and
                // `from` 15, the first child is left out and the other two stay; with 25 only the
                // rightmost stays. As that one is never skipped, Children is never empty.
                if (*key < *from)
                    continue;
            }
            level.Children.push_back(*child);
        }
        const quint32 first = level.Children.front();
        // Child 0 is descended into right away, so NextLeaf resumes at child 1.
        level.Next = 1;
        path_.push_back(std::move(level));
        page = first;
    }
}

bool SqlitePageCursor::NextLeaf()
{
    while (!path_.empty()) {
        Level& level = path_.back();
        if (level.Next == level.Children.size()) {
            path_.pop_back();
            continue;
        }
        // Next moves on before the call, and `level` must not be used after it: Descend may grow
        // path_ and move its levels. No lower bound is needed, as subtrees further right hold only
        // larger rowids.
        Descend(level.Children[level.Next++], std::nullopt);
        return true;
    }
    return false;
}

bool SqlitePageCursor::Next()
{
    if (left_ && *left_ == 0)
        return false;
    for (;;) {
        // Also covers a leaf without cells, such as the root of an empty table.
        if (cell_ == leaf_.Cells()) {
            if (!NextLeaf())
                return false;
            continue;
        }
        // Checked before every cell, since the previous row's value may have been read through SQL
        // and refilled the read ahead.
        if (leafLent_ && !leafLent_->StillHeld())
            ReadLeafAgain();
        SqliteBtreePage::Record record;
        if (!leaf_.LeafCell(cell_++, record))
            Damaged(leafNumber_);
        // Descend finds the right leaf, not the right cell, so smaller rowids at its start are
        // passed over here.
        if (from_ && record.Rowid < *from_)
            continue;
        if (before_ && record.Rowid >= *before_) {
            // Rowids only rise, so nothing further can qualify; a limit of 0 keeps later calls
            // from reading on.
            left_ = 0;
            return false;
        }
        // Only records within the bounds count as skipped, and they do not use up the limit: from
        // rowids 5 to 9, a skip of 2 and a limit of 2 give 7 and 8.
        if (skip_ > 0) {
            --skip_;
            continue;
        }
        if (left_)
            --*left_;
        TakeValue(record);
        return true;
    }
}

CellView SqlitePageCursor::Value(int column) const
{
    (void)column;
    return value_;
}

void SqlitePageCursor::TakeValue(const SqliteBtreePage::Record& record)
{
    if (columnIsRowid_) {
        value_ = {CellType::Integer, record.Rowid, 0, {}};
        return;
    }
    if (!SqliteRecord::Column(record, column_, realAffinity_, value_))
        ThroughSql(record.Rowid);
}

// No row is the record gone, which the read transaction rules out: the file is damaged.
void SqlitePageCursor::ThroughSql(qint64 rowid)
{
    // Reset before the next use rather than after this one, because SQLite keeps a column's text
    // or blob only until the statement is stepped or reset.
    if (!byRowid_)
        byRowid_.emplace(connection_, byRowidSql_, action_);
    else
        byRowid_->Reset();
    byRowid_->Bind(1, rowid);
    if (!byRowid_->Step())
        Damaged(leafNumber_);
    value_ = byRowid_->Value(0);
}

// A read of the file since the leaf was lent (SQL's, for a value off the page) filled the read
// ahead again: the rest of the leaf is read from a copy of its own.
void SqlitePageCursor::ReadLeafAgain()
{
    // With the loan dropped, the remaining cells come from leafBytes_ without another check. cell_
    // stays valid, as the transaction keeps the page unchanged, and ReadInto leaves pagesRead_
    // alone, so the second read of the page is not taken for a cycle.
    leafLent_.reset();
    leaf_.Load(ReadInto(leafNumber_, leafBytes_), usableBytes_);
}

void SqlitePageCursor::Damaged(quint32 page) const
{
    throw connection_.Damaged(action_, tr("page %1 of table \"%2\" is not what the file's "
                                          "b-tree of the table says it is")
                                           .arg(page)
                                           .arg(table_));
}
