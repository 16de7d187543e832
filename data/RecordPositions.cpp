/*
 * Turns a record number into a query that starts at or before that record. Read first settles
 * which order the records take, then counts them, then looks whether the rowids are dense; each
 * step relies on the one before. Select computes the rowid when they are. Otherwise
 * ReachCheckpoint extends the stored keys as far as needed and FromCheckpoint builds a query from
 * the last one reached. The RecordCursor is given both the record its statement starts at and the
 * record asked for.
 */
#include "data/RecordPositions.h"

#include "data/RecordCursor.h"
#include "data/SqliteConnection.h"

#include <algorithm>

namespace {
qint64 single(const SqliteConnection& connection, const QByteArray& sql, const QString& action)
{
    SqliteStatement statement(connection, sql, action);
    return statement.Step() ? statement.ColumnInt64(0) : 0;
}
} // namespace

RecordPositions RecordPositions::Read(const SqliteConnection& connection, const TableSchema& schema)
{
    RecordPositions positions;
    positions.schema_ = schema;
    // A rowid table's key other than INTEGER may hold NULLs, and several of them; records
    // cannot be reached by comparing such a key, so its records take the rowid's order.
    if (!schema.OrderedByRowid() && positions.KeyHoldsNull(connection))
        positions.schema_.OrderByRowid();
    positions.ReadCount(connection);
    if (positions.schema_.OrderedByRowid())
        positions.ReadRowidRange(connection);
    return positions;
}

void RecordPositions::ReadCount(const SqliteConnection& connection)
{
    count_ = single(connection, "SELECT count(*) FROM " + schema_.QuotedName(),
                    QStringLiteral("count the records of table \"%1\"").arg(schema_.Name()));
}

void RecordPositions::ReadRowidRange(const SqliteConnection& connection)
{
    // Without this case the smallest and largest rowid of an empty table, both NULL, would read as
    // 0 and give a range of 1, which does not equal the count of 0.
    if (count_ == 0) {
        denseFirstRowid_ = 0;
        return;
    }
    const QByteArray table = schema_.QuotedName();
    const QString action = QStringLiteral("read the rowids of table \"%1\"").arg(schema_.Name());
    // Separate queries, so that SQLite answers each from the ends of the table's b-tree.
    const qint64 first = single(connection, "SELECT min(rowid) FROM " + table, action);
    const qint64 last = single(connection, "SELECT max(rowid) FROM " + table, action);
    // Rowids are distinct, so a range as long as the count has no gaps: 5 to 14 with 10 records is
    // dense, with 9 it is not and denseFirstRowid_ stays unset.
    if (last - first + 1 == count_)
        denseFirstRowid_ = first;
}

bool RecordPositions::KeyHoldsNull(const SqliteConnection& connection) const
{
    for (const QString& column : schema_.KeyColumns()) {
        SqliteStatement statement(
            connection,
            "SELECT 1 FROM " + schema_.QuotedName() + " WHERE " + TableSchema::Quote(column) +
                " IS NULL LIMIT 1",
            QStringLiteral("read the key of table \"%1\"").arg(schema_.Name()));
        if (statement.Step())
            return true;
    }
    return false;
}

qint64 RecordPositions::ReachCheckpoint(const SqliteConnection& connection, qint64 checkpoint) const
{
    qint64 known = qint64(checkpoints_.size());
    if (checkpoint <= known)
        return checkpoint;
    const int keyCount = schema_.OrderedByRowid() ? 1 : int(schema_.KeyColumns().size());
    // Resumes at the last known checkpoint instead of the table's start, reading the key columns
    // only.
    SqliteStatement keys =
        FromCheckpoint(connection, schema_.KeyList(), known, false,
                       QStringLiteral("read the record order of table \"%1\"").arg(schema_.Name()));
    for (qint64 position = known * CheckpointSpacing; known < checkpoint && keys.Step();
         ++position) {
        // The first row is the known checkpoint itself, or record 0, and must not be stored again.
        // With known = 2 the scan starts at record 512, which is skipped; record 768 is checkpoint
        // 3 and is stored at index 2.
        if (position % CheckpointSpacing != 0 || position / CheckpointSpacing <= known)
            continue;
        std::vector<SqliteValue> key;
        for (int column = 0; column < keyCount; ++column)
            key.push_back(keys.ColumnValue(column));
        checkpoints_.push_back(std::move(key));
        ++known;
    }
    // A table that lost records behind our back has fewer checkpoints than it had records.
    return known;
}

SqliteStatement RecordPositions::FromCheckpoint(const SqliteConnection& connection,
                                                const QByteArray& selectList, qint64 checkpoint,
                                                bool limited, const QString& action) const
{
    const QByteArray keys = schema_.KeyList();
    QByteArray sql = "SELECT " + selectList + " FROM " + schema_.QuotedName();
    const std::vector<SqliteValue>* key =
        checkpoint > 0 ? &checkpoints_[std::size_t(checkpoint - 1)] : nullptr;
    if (key) {
        QByteArrayList parameters;
        for (std::size_t i = 1; i <= key->size(); ++i)
            parameters.append('?' + QByteArray::number(quint64(i)));
        // Compares the key columns together, from the left, as ORDER BY sorts them. The >= keeps
        // the checkpoint's own record as the first row, which the position counts in
        // ReachCheckpoint and Select rely on.
        sql += " WHERE (" + keys + ") >= (" + parameters.join(", ") + ')';
    }
    sql += " ORDER BY " + keys;
    // A fixed number stays clear of the key's parameters, whose count varies, for keys of up to 98
    // columns. The caller binds it.
    if (limited)
        sql += " LIMIT ?99";
    SqliteStatement statement(connection, sql, action);
    if (key) {
        for (std::size_t i = 0; i < key->size(); ++i)
            statement.Bind(int(i) + 1, (*key)[i].get());
    }
    return statement;
}

RecordCursor RecordPositions::Select(const SqliteConnection& connection,
                                     const QByteArray& selectList, qint64 first,
                                     std::optional<qint64> limit, const QString& action) const
{
    if (denseFirstRowid_) {
        QByteArray sql = "SELECT " + selectList + " FROM " + schema_.QuotedName() +
                         " WHERE rowid >= ?1 ORDER BY rowid";
        if (limit)
            sql += " LIMIT ?2";
        SqliteStatement statement(connection, sql, action);
        // With a first rowid of 5, record 10 has rowid 15, so the statement starts exactly at the
        // record asked for.
        statement.Bind(1, *denseFirstRowid_ + first);
        if (limit)
            statement.Bind(2, *limit);
        return RecordCursor(std::move(statement), first, first);
    }
    // A number outside the table is brought to its nearest record first: of 1,000 records, 5,000
    // becomes 999 and gives checkpoint 3. An empty table gives 0.
    const qint64 checkpoint =
        std::clamp<qint64>(first, 0, std::max<qint64>(count_ - 1, 0)) / CheckpointSpacing;
    // Reads of the first page, the only ones other threads make, leave the checkpoints alone.
    const qint64 reached = checkpoint > 0 ? ReachCheckpoint(connection, checkpoint) : 0;
    const qint64 start = reached * CheckpointSpacing;
    SqliteStatement statement =
        FromCheckpoint(connection, selectList, reached, limit.has_value(), action);
    // The limit counts from the statement's start, so it must cover the records before `first`
    // too: 50 records from 700 start at 512 and need 238 rows, 188 of them before 700.
    if (limit)
        statement.Bind(99, *limit + first - start);
    return RecordCursor(std::move(statement), start, first);
}
