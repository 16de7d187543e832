#include "data/sqlite/SqliteDatabase.h"

#include "data/sqlite/SqliteContentMarker.h"
#include "data/sqlite/SqliteCursor.h"
#include "data/sqlite/SqliteFileWatch.h"
#include "data/sqlite/SqlitePageCursor.h"
#include "data/sqlite/SqliteSchema.h"
#include "data/sqlite/SqliteStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <numeric>

namespace {
QByteArrayList quoted(const QStringList& names)
{
    QByteArrayList list;
    for (const QString& name : names)
        list.append(SqliteSchema::Quote(name));
    return list;
}

QByteArrayList columnList(const TableDescription& table, const std::vector<int>& columns)
{
    QByteArrayList list;
    for (const int column : columns)
        list.append(SqliteSchema::Quote(table.Columns[std::size_t(column)].Name));
    return list;
}

// "k >= ?1", or "(a, b) >= (?1, ?2)" for a key of several columns; `comparison` and the first
// parameter number vary for the upper bound.
QByteArray keyCompared(const QByteArrayList& key, const char* comparison, int firstParameter)
{
    QByteArrayList parameters;
    for (qsizetype i = 0; i < key.size(); ++i)
        parameters.append('?' + QByteArray::number(firstParameter + i));
    if (key.size() == 1)
        return key.front() + ' ' + comparison + ' ' + parameters.front();
    return '(' + key.join(", ") + ") " + comparison + " (" + parameters.join(", ") + ')';
}

void bindKey(SqliteStatement& statement, const RecordKey& key, int firstParameter)
{
    for (std::size_t i = 0; i < key.size(); ++i)
        statement.Bind(firstParameter + int(i), key[i]);
}
} // namespace

SqliteDatabase::SqliteDatabase(const QString& path, int busyTimeoutMs)
    : connection_(path, busyTimeoutMs)
{
}

SqliteDatabase::~SqliteDatabase() = default;

std::vector<EngineConnection::CatalogEntry> SqliteDatabase::Catalog()
{
    return SqliteSchema::Catalog(connection_);
}

TableDescription SqliteDatabase::Describe(const CatalogEntry& entry)
{
    return SqliteSchema::Describe(connection_, entry);
}

qint64 SqliteDatabase::CountRecords(const TableDescription& table)
{
    return Single("SELECT count(*) FROM " + SqliteSchema::Quote(table.Name),
                  tr("count the records of table \"%1\"").arg(table.Name))
        .value_or(0);
}

// Separate queries, so that SQLite answers each from one end of the table's b-tree.
std::optional<EngineConnection::IntegerRange>
SqliteDatabase::KeyRange(const TableDescription& table)
{
    const QByteArray key = SqliteSchema::Quote(table.KeyColumns.front());
    const QByteArray from = " FROM " + SqliteSchema::Quote(table.Name);
    const QString action = tr("read the keys of table \"%1\"").arg(table.Name);
    const std::optional<qint64> first = Single("SELECT min(" + key + ')' + from, action);
    const std::optional<qint64> last = Single("SELECT max(" + key + ')' + from, action);
    if (!first || !last)
        return std::nullopt;
    return IntegerRange{*first, *last};
}

// The statement's columns for a read in key order: the columns asked for, then the key's columns
// that are not among them. A key column that is read anyway is taken from the row; when the
// key's other columns would take the statement past SQLite's limit of columns, the records come
// without their keys, which a reader of records can do without.
SqliteDatabase::Selection SqliteDatabase::SelectByKey(const TableDescription& table,
                                                      const ReadRequest& request) const
{
    Selection selection;
    selection.Select = columnList(table, request.Columns);
    for (std::size_t i = 0; i < request.Columns.size(); ++i)
        selection.Columns.push_back(int(i));
    if (!request.WithKey)
        return selection;
    const qsizetype asked = selection.Select.size();
    for (const QString& keyColumn : table.KeyColumns) {
        const auto read = std::find_if(request.Columns.begin(), request.Columns.end(), [&](int c) {
            return table.Columns[std::size_t(c)].Name == keyColumn;
        });
        if (read != request.Columns.end()) {
            selection.Key.push_back(int(read - request.Columns.begin()));
        } else {
            selection.Key.push_back(int(selection.Select.size()));
            selection.Select.append(SqliteSchema::Quote(keyColumn));
        }
    }
    if (selection.Select.size() > connection_.ColumnLimit() && asked > 0) {
        selection.Select.resize(asked);
        selection.Key.clear();
    }
    return selection;
}

// A view's order is whatever its query gives, and SQLite may plan a read of one column through
// a covering index in that column's order: every read of a view selects every column, so that
// the same statement, planned the same way, serves them all.
std::unique_ptr<RowCursor> SqliteDatabase::Read(const TableDescription& table,
                                                const ReadRequest& request)
{
    if (std::unique_ptr<RowCursor> pages =
            SqlitePageCursor::Open(connection_, table, request, interrupted_))
        return pages;
    const bool byKey = table.RecordOrder == TableDescription::Order::ByKey;
    const QByteArrayList key = byKey ? quoted(table.KeyColumns) : QByteArrayList();
    Selection selection;
    if (byKey) {
        selection = SelectByKey(table, request);
    } else {
        std::vector<int> all(table.Columns.size());
        std::iota(all.begin(), all.end(), 0);
        selection.Select = columnList(table, all);
        selection.Columns = request.Columns;
    }
    QByteArrayList& select = selection.Select;
    if (select.isEmpty())
        select.append("NULL");
    QByteArray sql = "SELECT " + select.join(", ") + " FROM " + SqliteSchema::Quote(table.Name);
    // The parameters are numbered in the order they appear: the lower key bound's, the upper
    // one's, then the limit and the offset, however many columns the key has.
    QByteArrayList where;
    const int fromParameter = 1;
    const int beforeParameter = fromParameter + int(key.size());
    const int limitParameter = beforeParameter + int(key.size());
    if (byKey && request.From)
        where.append(keyCompared(key, request.Backward ? "<" : ">=", fromParameter));
    if (byKey && request.Before)
        where.append(keyCompared(key, "<", beforeParameter));
    if (!where.isEmpty())
        sql += " WHERE " + where.join(" AND ");
    if (byKey && request.Backward)
        sql += " ORDER BY " + key.join(" DESC, ") + " DESC";
    else if (byKey)
        sql += " ORDER BY " + key.join(", ");
    sql += " LIMIT ?" + QByteArray::number(limitParameter) + " OFFSET ?" +
           QByteArray::number(limitParameter + 1);
    SqliteStatement statement(connection_, sql, request.Action);
    if (byKey && request.From)
        bindKey(statement, *request.From, fromParameter);
    if (byKey && request.Before)
        bindKey(statement, *request.Before, beforeParameter);
    // A view's rows may be endless or each slow to compute; a table's are neither.
    if (!byKey)
        statement.BoundWork(SqliteConnection::ViewWorkBound());
    statement.Bind(limitParameter, request.Limit.value_or(-1));
    statement.Bind(limitParameter + 1, request.Skip);
    return std::make_unique<SqliteCursor>(std::move(statement), std::move(selection.Key),
                                          std::move(selection.Columns));
}

// SQLite allows this one call from another thread while the connection is in use.
void SqliteDatabase::Interrupt()
{
    interrupted_ = true;
    sqlite3_interrupt(connection_.Handle());
}

std::optional<qint64> SqliteDatabase::CountRecordsBefore(const TableDescription& table,
                                                         const RecordKey& key)
{
    if (table.RecordOrder != TableDescription::Order::ByKey)
        return std::nullopt;
    SqliteStatement statement(connection_,
                              "SELECT count(*) FROM " + SqliteSchema::Quote(table.Name) +
                                  " WHERE " + keyCompared(quoted(table.KeyColumns), "<", 1),
                              tr("find a record again in table \"%1\"").arg(table.Name));
    bindKey(statement, key, 1);
    return statement.Step() ? statement.ColumnInt64(0) : 0;
}

std::optional<QByteArray> SqliteDatabase::ContentMarker()
{
    return SqliteContentMarker::Of(connection_.Path());
}

void SqliteDatabase::WatchChanges(const TableDescription& table, std::function<void()> noticed)
{
    (void)table;
    watch_ = std::make_unique<SqliteFileWatch>(connection_.Path(), std::move(noticed));
    seen_ = watch_->Generation();
}

bool SqliteDatabase::ChangesPolled() const
{
    return watch_ && !watch_->Notifies();
}

bool SqliteDatabase::Changed()
{
    if (watch_ && watch_->Notifies()) {
        const quint64 generation = watch_->Generation();
        if (generation == seen_)
            return false;
        seen_ = generation;
    }
    return connection_.Changed();
}

std::optional<qint64> SqliteDatabase::Single(const QByteArray& sql, const QString& action) const
{
    SqliteStatement statement(connection_, sql, action);
    if (!statement.Step())
        return std::nullopt;
    const CellView value = statement.Value(0);
    if (value.Type != CellType::Integer)
        return std::nullopt;
    return value.Integer;
}
