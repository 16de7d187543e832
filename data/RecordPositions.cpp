#include "data/RecordPositions.h"

#include "data/RecordCursor.h"
#include "data/SqliteConnection.h"

namespace {
qint64 single(const SqliteConnection& connection, const QByteArray& sql, const QString& action) {
    SqliteStatement statement(connection, sql, action);
    return statement.Step() ? statement.ColumnInt64(0) : 0;
}
} // namespace

RecordPositions RecordPositions::Read(const SqliteConnection& connection,
                                      const TableSchema& schema) {
    RecordPositions positions;
    positions.schema_ = schema;
    if (!schema.OrderedByRowid() && !positions.ReadCheckpoints(connection)) {
        // A rowid table's key other than INTEGER may hold NULLs, and several of them; records
        // cannot be reached by comparing such a key, so its records take the rowid's order.
        positions.schema_.OrderByRowid();
        positions.checkpoints_.clear();
    }
    if (positions.schema_.OrderedByRowid()) {
        positions.ReadRowidRange(connection);
        if (!positions.denseFirstRowid_)
            positions.ReadCheckpoints(connection);
    }
    return positions;
}

void RecordPositions::ReadRowidRange(const SqliteConnection& connection) {
    const QByteArray table = schema_.QuotedName();
    const QString action = QStringLiteral("count the records of table \"%1\"").arg(schema_.Name());
    count_ = single(connection, "SELECT count(*) FROM " + table, action);
    if (count_ == 0) {
        denseFirstRowid_ = 0;
        return;
    }
    // Separate queries, so that SQLite answers each from the ends of the table's b-tree.
    const qint64 first = single(connection, "SELECT min(rowid) FROM " + table, action);
    const qint64 last = single(connection, "SELECT max(rowid) FROM " + table, action);
    if (last - first + 1 == count_)
        denseFirstRowid_ = first;
}

bool RecordPositions::ReadCheckpoints(const SqliteConnection& connection) {
    const QByteArray keys = schema_.KeyList();
    SqliteStatement statement(
        connection, "SELECT " + keys + " FROM " + schema_.QuotedName() + " ORDER BY " + keys,
        QStringLiteral("read the record order of table \"%1\"").arg(schema_.Name()));
    const int keyCount = schema_.OrderedByRowid() ? 1 : int(schema_.KeyColumns().size());
    count_ = 0;
    for (; statement.Step(); ++count_) {
        for (int column = 0; column < keyCount; ++column) {
            if (statement.ColumnType(column) == SqliteStatement::Type::Null)
                return false;
        }
        if (count_ % CheckpointSpacing != 0)
            continue;
        std::vector<SqliteValue> key;
        for (int column = 0; column < keyCount; ++column)
            key.push_back(statement.ColumnValue(column));
        checkpoints_.push_back(std::move(key));
    }
    return true;
}

QByteArray RecordPositions::Sql(const QByteArray& selectList, bool fromCheckpoint,
                                bool limited) const {
    const QByteArray keys = schema_.KeyList();
    QByteArray sql = "SELECT " + selectList + " FROM " + schema_.QuotedName();
    if (denseFirstRowid_) {
        sql += " WHERE rowid >= ?1";
    } else if (fromCheckpoint) {
        QByteArrayList parameters;
        for (std::size_t i = 1; i <= checkpoints_.front().size(); ++i)
            parameters.append('?' + QByteArray::number(quint64(i)));
        sql += " WHERE (" + keys + ") >= (" + parameters.join(", ") + ')';
    }
    sql += " ORDER BY " + keys;
    if (limited)
        sql += " LIMIT ?99";
    return sql;
}

RecordCursor RecordPositions::Select(const SqliteConnection& connection,
                                     const QByteArray& selectList, qint64 first,
                                     std::optional<qint64> limit, const QString& action) const {
    if (denseFirstRowid_) {
        SqliteStatement statement(connection, Sql(selectList, true, limit.has_value()), action);
        statement.Bind(1, *denseFirstRowid_ + first);
        if (limit)
            statement.Bind(99, *limit);
        return RecordCursor(std::move(statement), first, first);
    }
    const qint64 checkpoint =
        std::min<qint64>(first / CheckpointSpacing, qint64(checkpoints_.size()) - 1);
    const bool fromCheckpoint = checkpoint > 0;
    const qint64 start = fromCheckpoint ? checkpoint * CheckpointSpacing : 0;
    SqliteStatement statement(connection, Sql(selectList, fromCheckpoint, limit.has_value()),
                              action);
    if (fromCheckpoint) {
        const std::vector<SqliteValue>& key = checkpoints_[std::size_t(checkpoint)];
        for (std::size_t i = 0; i < key.size(); ++i)
            statement.Bind(int(i) + 1, key[i].get());
    }
    if (limit)
        statement.Bind(99, *limit + first - start);
    return RecordCursor(std::move(statement), start, first);
}
