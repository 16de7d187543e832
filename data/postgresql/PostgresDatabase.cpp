#include "data/postgresql/PostgresDatabase.h"

#include "data/engine/EConnectionLost.h"
#include "data/engine/EngineError.h"
#include "data/postgresql/PostgresChangeWatch.h"
#include "data/postgresql/PostgresColumnCursor.h"
#include "data/postgresql/PostgresCursor.h"
#include "data/postgresql/PostgresSchema.h"

#include <QtDebug>

#include <algorithm>
#include <charconv>

namespace {
using Parameters = PostgresConnection::Parameters;

TFieldKind kindOf(const TableDescription& table, const QString& column)
{
    const auto found =
        std::find_if(table.Columns.begin(), table.Columns.end(),
                     [&](const TableDescription::Column& each) { return each.Name == column; });
    return found == table.Columns.end() ? TFieldKind::Text : found->Kind;
}

// A key read before goes back as the server wrote it; one made by arithmetic as its number.
std::optional<QByteArray> parameterOf(const Cell& cell)
{
    switch (cell.Type) {
    case CellType::Null:
        return std::nullopt;
    case CellType::Integer:
        return cell.Bytes.isEmpty() ? QByteArray::number(cell.Integer) : cell.Bytes;
    case CellType::Real:
        return cell.Bytes.isEmpty() ? QByteArray::number(cell.Real, 'g', 17) : cell.Bytes;
    case CellType::Blob:
        return "\\x" + cell.Bytes.toHex();
    case CellType::Text:
        break;
    }
    return cell.Bytes;
}

QByteArray placeholder(const Parameters& parameters)
{
    return '$' + QByteArray::number(parameters.size());
}

// "k >= $1", or "(a, b) >= ($1, $2)" for a key of several columns, which the server answers
// from the key's index as one range; `op` is the comparison. A value of fewer cells than the
// key compares the key's first columns alone, which in key order is one range as well.
QByteArray keyCompared(const QByteArrayList& key, const char* op, const RecordKey& value,
                       Parameters& parameters)
{
    QByteArrayList placeholders;
    for (const Cell& cell : value) {
        parameters.push_back(parameterOf(cell));
        placeholders.append(placeholder(parameters));
    }
    const QByteArrayList compared = key.mid(0, placeholders.size());
    if (compared.size() == 1)
        return compared.front() + ' ' + op + ' ' + placeholders.front();
    return '(' + compared.join(", ") + ") " + op + " (" + placeholders.join(", ") + ')';
}

// "WHERE …" for the records from `from` (after it, with `op` ">") and before `before`.
QByteArray keysWithin(const QByteArrayList& key, const std::optional<RecordKey>& from,
                      const char* op, const std::optional<RecordKey>& before,
                      Parameters& parameters)
{
    QByteArrayList conditions;
    if (from)
        conditions.append(keyCompared(key, op, *from, parameters));
    if (before)
        conditions.append(keyCompared(key, "<", *before, parameters));
    return conditions.isEmpty() ? QByteArray() : " WHERE " + conditions.join(" AND ");
}

std::optional<qint64> integerOf(const PostgresResult& result, int column)
{
    if (result.Rows() == 0 || result.IsNull(0, column))
        return std::nullopt;
    const QByteArrayView text = result.Value(0, column);
    qint64 value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}
} // namespace

PostgresDatabase::PostgresDatabase(const DatabaseAddress& address, std::stop_token stop)
    : address_(address)
    , connection_(address, std::move(stop))
    , canceller_(connection_.Canceller())
{
}

void PostgresDatabase::Interrupt()
{
    if (canceller_)
        PostgresConnection::Cancel(*canceller_);
}

PostgresDatabase::~PostgresDatabase() = default;

std::vector<EngineConnection::CatalogEntry> PostgresDatabase::Catalog()
{
    return PostgresSchema::Catalog(connection_);
}

// Where the log is before the table is read is where the watch of its changes starts.
TableDescription PostgresDatabase::Describe(const CatalogEntry& entry)
{
    describedAt_ = PostgresChangeWatch::LogPosition(connection_);
    return PostgresSchema::Describe(connection_, entry);
}

qint64 PostgresDatabase::CountRecords(const TableDescription& table)
{
    const PostgresResult count = connection_.Exec(
        "SELECT count(*) FROM " + PostgresSchema::QualifiedName(connection_, table.Name),
        tr("count the records of table \"%1\"").arg(table.Name));
    return integerOf(count, 0).value_or(0);
}

// As the planner does: the tuples per page of the last ANALYZE or VACUUM times the pages the
// table has now. A table never analyzed has no estimate and is counted.
std::optional<qint64> PostgresDatabase::EstimateRecords(const TableDescription& table)
{
    const PostgresResult estimate =
        connection_.Exec("SELECT CASE WHEN c.reltuples < 0 THEN -1 WHEN c.relpages > 0 THEN "
                         "round(c.reltuples / c.relpages * (pg_relation_size(c.oid) / "
                         "current_setting('block_size')::float8))::int8 ELSE c.reltuples::int8 END "
                         "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                         "WHERE n.nspname = $1 AND c.relname = $2",
                         tr("estimate the records of table \"%1\"").arg(table.Name),
                         {connection_.Schema().toUtf8(), table.Name.toUtf8()});
    const std::optional<qint64> records = integerOf(estimate, 0);
    if (!records || *records < CountedAtOpen)
        return std::nullopt;
    return records;
}

// One statement, which the server answers from both ends of the key's index.
std::optional<EngineConnection::IntegerRange>
PostgresDatabase::KeyRange(const TableDescription& table)
{
    const QByteArray key = connection_.Quote(table.KeyColumns.front());
    const PostgresResult range =
        connection_.Exec("SELECT min(" + key + "), max(" + key + ") FROM " +
                             PostgresSchema::QualifiedName(connection_, table.Name),
                         tr("read the keys of table \"%1\"").arg(table.Name));
    const std::optional<qint64> first = integerOf(range, 0);
    const std::optional<qint64> last = integerOf(range, 1);
    if (!first || !last)
        return std::nullopt;
    return IntegerRange{*first, *last};
}

// A quarter of the sessions the server has free, so that other programs and other tables
// opened meanwhile keep the rest. A database's or a role's own limit is not looked at: a reader
// it refuses only means one reader fewer. A server that cannot tell (one that speaks the
// protocol without PostgreSQL's views) gets no more readers.
int PostgresDatabase::ParallelReaders(int wanted)
{
    constexpr int shareOfFree = 4;
    std::optional<PostgresResult> free;
    try {
        free = connection_.Exec(
            "SELECT current_setting('max_connections')::int - "
            "current_setting('superuser_reserved_connections')::int - "
            "coalesce(nullif(current_setting('reserved_connections', true), '')::int, 0) - "
            "(SELECT count(*) FROM pg_stat_activity WHERE backend_type = 'client backend')",
            tr("find how many sessions the server has free"));
    } catch (const EConnectionLost&) {
        throw;
    } catch (const Exception& error) {
        qWarning().noquote() << error.Message();
        return 0;
    }
    return int(std::clamp<qint64>(integerOf(*free, 0).value_or(0) / shareOfFree, 0, wanted));
}

// The histogram's bounds are sorted again by the server as the key's column compares them, in
// its type and collation, since that is how the ranges' statements compare them; bounds that
// compare equal make an empty range, which is harmless. A table never analysed has none, and
// one whose row cannot be made from the key alone (a domain that refuses NULL) is read as one
// range.
std::vector<RecordKey> PostgresDatabase::KeyBoundaries(const TableDescription& table, int ranges)
{
    const QByteArray column = connection_.Quote(table.KeyColumns.front());
    std::optional<PostgresResult> bounds;
    try {
        bounds = connection_.Exec(
            "SELECT b FROM (SELECT DISTINCT b FROM pg_stats s, "
            "unnest(s.histogram_bounds::text::text[]) AS u(b) WHERE s.schemaname = $1 AND "
            "s.tablename = $2 AND s.attname::text = $3::text) AS bounds "
            "ORDER BY (jsonb_populate_record(NULL::" +
                PostgresSchema::QualifiedName(connection_, table.Name) +
                ", jsonb_build_object($3::text, b)))." + column,
            tr("read the statistics of table \"%1\"").arg(table.Name),
            {connection_.Schema().toUtf8(), table.Name.toUtf8(),
             table.KeyColumns.front().toUtf8()});
    } catch (const EConnectionLost&) {
        throw;
    } catch (const Exception& error) {
        qWarning().noquote() << error.Message();
        return {};
    }
    std::vector<RecordKey> boundaries;
    const int count = bounds->Rows();
    if (count < 3 || ranges < 2)
        return boundaries;
    // The first and last bounds are the smallest and largest values sampled; the ones between
    // end equal shares of the records.
    const int taken = std::min(ranges, count - 1);
    for (int r = 1; r < taken; ++r) {
        const int row = int(qint64(r) * (count - 1) / taken);
        boundaries.push_back({Cell{CellType::Text, 0, 0, bounds->Value(row, 0).toByteArray()}});
    }
    return boundaries;
}

// A stream reads the key as well, so that it can go on after the last key it read. One text
// column in the order of one integer key, as an index build reads it, or that key alone, as
// a count reads it, comes in batches of arrays instead.
std::unique_ptr<RowCursor> PostgresDatabase::Read(const TableDescription& table,
                                                  const ReadRequest& request)
{
    const QByteArrayList key = Quoted(table.KeyColumns);
    const bool streams = !request.Limit || *request.Limit > ShortRead;
    if (streams && ReadsInArrays(table, request)) {
        const bool keys = request.Columns.empty();
        const QByteArray column =
            keys ? key.front()
                 : connection_.Quote(table.Columns[std::size_t(request.Columns.front())].Name);
        return std::make_unique<PostgresColumnCursor>(
            connection_,
            keys ? PostgresColumnCursor::Gives::Key : PostgresColumnCursor::Gives::Column,
            "SELECT " + key.front() + ", " + column + " FROM " +
                PostgresSchema::QualifiedName(connection_, table.Name),
            key.front(), request.From ? parameterOf(request.From->front()) : std::nullopt,
            request.Before ? parameterOf(request.Before->front()) : std::nullopt, request.Limit,
            request.Action);
    }
    PostgresCursor::Kinds kinds;
    QByteArrayList select;
    if (request.WithKey || streams) {
        select = key;
        for (const QString& column : table.KeyColumns)
            kinds.Key.push_back(kindOf(table, column));
    }
    for (const int column : request.Columns) {
        select.append(connection_.Quote(table.Columns[std::size_t(column)].Name));
        kinds.Columns.push_back(table.Columns[std::size_t(column)].Kind);
    }
    if (select.isEmpty())
        select.append("NULL");
    const QByteArray head = "SELECT " + select.join(", ") + " FROM " +
                            PostgresSchema::QualifiedName(connection_, table.Name);
    const QByteArray order = request.Backward ? key.join(" DESC, ") + " DESC" : key.join(", ");
    const auto statement = [head, key, order, before = request.Before](
                               const std::optional<RecordKey>& from, const char* op,
                               std::optional<qint64> limit, qint64 skip) {
        PostgresCursor::Statement made{head, {}};
        made.Sql += keysWithin(key, from, op, before, made.Values);
        made.Sql += " ORDER BY " + order;
        if (limit) {
            made.Values.push_back(QByteArray::number(*limit));
            made.Sql += " LIMIT " + placeholder(made.Values);
        }
        if (skip > 0) {
            made.Values.push_back(QByteArray::number(skip));
            made.Sql += " OFFSET " + placeholder(made.Values);
        }
        return made;
    };
    PostgresCursor::Statement first =
        statement(request.From, request.Backward ? "<" : ">=", request.Limit, request.Skip);
    if (!streams)
        return std::make_unique<PostgresCursor>(
            connection_.Exec(first.Sql, request.Action, first.Values), std::move(kinds));
    const std::optional<qint64> limit = request.Limit;
    return std::make_unique<PostgresCursor>(
        connection_, std::move(first), std::move(kinds), request.Action,
        [statement, limit, after = request.Backward ? "<" : ">"](const RecordKey& last,
                                                                 qint64 read) {
            return statement(last, after, limit ? std::optional(*limit - read) : std::nullopt, 0);
        });
}

std::unique_ptr<RowCursor> PostgresDatabase::ReadKey(const TableDescription& table,
                                                     const RecordKey& key,
                                                     const std::vector<int>& columns,
                                                     const QString& action)
{
    PostgresCursor::Kinds kinds;
    QByteArrayList select;
    for (const int column : columns) {
        select.append(connection_.Quote(table.Columns[std::size_t(column)].Name));
        kinds.Columns.push_back(table.Columns[std::size_t(column)].Kind);
    }
    if (select.isEmpty())
        select.append("NULL");
    Parameters parameters;
    const QByteArray sql = "SELECT " + select.join(", ") + " FROM " +
                           PostgresSchema::QualifiedName(connection_, table.Name) + " WHERE " +
                           keyCompared(Quoted(table.KeyColumns), "=", key, parameters);
    try {
        return std::make_unique<PostgresCursor>(
            connection_.ExecWaitingBriefly(sql, action, parameters, ConfirmLockWaitMs),
            std::move(kinds));
    } catch (const EngineError& error) {
        if (error.Reason() != EngineError::Cause::Locked)
            throw;
        return nullptr;
    }
}

// One count over the key's index, up to the key.
std::optional<qint64> PostgresDatabase::CountRecordsBefore(const TableDescription& table,
                                                           const RecordKey& key)
{
    Parameters parameters;
    const PostgresResult count = connection_.Exec(
        "SELECT count(*) FROM " + PostgresSchema::QualifiedName(connection_, table.Name) +
            " WHERE " + keyCompared(Quoted(table.KeyColumns), "<", key, parameters),
        tr("find a record of table \"%1\" again").arg(table.Name), parameters);
    return integerOf(count, 0);
}

void PostgresDatabase::WatchChanges(const TableDescription& table, std::function<void()> noticed)
{
    watch_ = std::make_unique<PostgresChangeWatch>(address_, table.Name, describedAt_,
                                                   std::move(noticed));
}

bool PostgresDatabase::Changed()
{
    return watch_ && watch_->Changed();
}

// One text column, or the key alone, of a table in the order of one integer key.
bool PostgresDatabase::ReadsInArrays(const TableDescription& table, const ReadRequest& request)
{
    const bool column =
        !request.WithKey && request.Columns.size() == 1 &&
        table.Columns[std::size_t(request.Columns.front())].Kind == TFieldKind::Text;
    const bool keys = request.WithKey && request.Columns.empty();
    return (column || keys) && request.Skip == 0 && !request.Backward &&
           table.KeyColumns.size() == 1 &&
           kindOf(table, table.KeyColumns.front()) == TFieldKind::Integer;
}

QByteArrayList PostgresDatabase::Quoted(const QStringList& names) const
{
    QByteArrayList quoted;
    for (const QString& name : names)
        quoted.append(connection_.Quote(name));
    return quoted;
}
