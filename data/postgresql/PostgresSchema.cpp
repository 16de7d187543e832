/*
 * Turns the system catalogs into table lists and descriptions, by queries through the connection
 * passed in and with no state kept between calls. Catalog settles whether the schema exists and
 * may be used before it lists relations. Describe resolves one name to its object id, fills in the
 * columns, picks the key that fixes the record order, then has the server plan a full read. A
 * relation that fails one of these steps ends in an exception, not in a partial description.
 */
#include "data/postgresql/PostgresSchema.h"

#include "core/Exception.h"
#include "data/postgresql/PostgresConnection.h"

#include <algorithm>

namespace {
QString textOf(QByteArrayView value)
{
    return QString::fromUtf8(value);
}

QByteArrayList quotedColumns(const PostgresConnection& connection, const TableDescription& table)
{
    QByteArrayList columns;
    for (const TableDescription::Column& column : table.Columns)
        columns.append(connection.Quote(column.Name));
    return columns;
}
} // namespace

std::vector<EngineConnection::CatalogEntry>
PostgresSchema::Catalog(const PostgresConnection& connection)
{
    const QByteArray schema = connection.Schema().toUtf8();
    // The row count and the value tell two failures apart: no row means no schema of that name,
    // while a row holding anything but "t", the server's text for true, means the schema exists
    // but the user lacks USAGE on it.
    const PostgresResult usable = connection.Exec(
        "SELECT has_schema_privilege(oid, 'USAGE') FROM pg_namespace WHERE nspname = $1",
        tr("read the schema \"%1\"").arg(connection.Schema()), {schema});
    if (usable.Rows() == 0)
        throw Exception(tr("The database \"%1\" has no schema \"%2\"; give an existing one with "
                           "Schema= in the alias")
                            .arg(connection.Location(), connection.Schema()));
    if (usable.Value(0, 0) != "t")
        throw Exception(tr("The database \"%1\" does not let its user use the schema \"%2\"")
                            .arg(connection.Location(), connection.Schema()));
    const PostgresResult list = connection.Exec(
        "SELECT c.relname, c.relkind FROM pg_class c JOIN pg_namespace n ON n.oid = "
        "c.relnamespace WHERE n.nspname = $1 AND c.relkind IN ('r', 'p', 'f', 'v', 'm') "
        "ORDER BY c.relname",
        tr("read the list of tables"), {schema});
    std::vector<EngineConnection::CatalogEntry> entries;
    for (int row = 0; row < list.Rows(); ++row) {
        // Materialized views (m) are filed as views along with plain ones (v); KeyHoldsNull relies
        // on this kind to decide whether rows must be searched for NULLs. Kinds r, p and f become
        // tables.
        const bool view = list.Value(row, 1) == "v" || list.Value(row, 1) == "m";
        entries.push_back({textOf(list.Value(row, 0)),
                           view ? TableDescription::Kind::View : TableDescription::Kind::Table});
    }
    return entries;
}

TableDescription PostgresSchema::Describe(const PostgresConnection& connection,
                                          const EngineConnection::CatalogEntry& entry)
{
    TableDescription table;
    table.Name = entry.Name;
    table.TableKind = entry.Kind;
    const QByteArray relation = RelationId(connection, table.Name);
    ReadColumns(connection, relation, table);
    table.KeyColumns = ReadKey(connection, relation, table);
    if (table.KeyColumns.isEmpty())
        throw Exception(NoKey(connection, table));
    // Needs the columns already read: for a one-column key the entry found here is dereferenced. A
    // key of one int8 column sets IntegerKey; a numeric one, or a pair of int4 columns, does not.
    const auto keyColumn = std::find_if(
        table.Columns.begin(), table.Columns.end(),
        [&](const TableDescription::Column& column) { return column.Name == table.KeyColumns[0]; });
    table.IntegerKey = table.KeyColumns.size() == 1 && keyColumn->Kind == TFieldKind::Integer;
    CheckReadable(connection, table);
    return table;
}

QByteArray PostgresSchema::RelationId(const PostgresConnection& connection, const QString& table)
{
    const PostgresResult id = connection.Exec(
        "SELECT c.oid FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
        "WHERE n.nspname = $1 AND c.relname = $2",
        tr("find table \"%1\"").arg(table), {connection.Schema().toUtf8(), table.toUtf8()});
    if (id.Rows() == 0)
        throw Exception(
            tr("The database \"%1\" holds no table \"%2\"").arg(connection.Location(), table));
    // Copied, since the view dies with `id`. The object id stays in text form and goes back to the
    // server as a parameter of the later catalog queries.
    return id.Value(0, 0).toByteArray();
}

// Domains count as the type they are built on.
void PostgresSchema::ReadColumns(const PostgresConnection& connection, const QByteArray& relation,
                                 TableDescription& table)
{
    // A positive attnum leaves out system columns, and dropped columns keep a row in pg_attribute
    // that must be passed over. Two type names come back: for numeric(10,2), format_type gives
    // that text with its modifiers, while typname gives the bare numeric that KindOf matches.
    const PostgresResult columns = connection.Exec(
        "SELECT a.attname, format_type(a.atttypid, a.atttypmod), b.typname "
        "FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid "
        "JOIN pg_type b ON b.oid = CASE WHEN t.typtype = 'd' THEN t.typbasetype ELSE t.oid END "
        "WHERE a.attrelid = $1 AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
        tr("read the columns of table \"%1\"").arg(table.Name), {relation});
    for (int row = 0; row < columns.Rows(); ++row)
        table.Columns.push_back({textOf(columns.Value(row, 0)), textOf(columns.Value(row, 1)),
                                 KindOf(columns.Value(row, 2))});
    if (table.Columns.empty())
        throw Exception(
            tr("Table \"%1\" in \"%2\" has no columns").arg(table.Name, connection.Location()));
}

// The primary key first, then the unique index with the fewest columns (the oldest of equals).
QStringList PostgresSchema::ReadKey(const PostgresConnection& connection,
                                    const QByteArray& relation, const TableDescription& table)
{
    // The index must vouch for the whole table at any moment: a deferrable constraint may let
    // duplicates in for a while (indimmediate), and a partial index covers only some rows. Columns
    // past indnkeyatts are INCLUDE payload outside the key. With a, b, c numbered 1, 2, 3, an
    // index on (b, a) INCLUDE (c) has indkey 2 1 3 and indnkeyatts 2, so the key reads b, a;
    // ordering by place keeps that index order. Relkind m is let past the NOT NULL test and left
    // to KeyHoldsNull.
    const PostgresResult key = connection.Exec(
        "WITH chosen AS (SELECT i.indkey, i.indnkeyatts FROM pg_index i "
        "WHERE i.indrelid = $1 AND i.indisunique AND i.indisvalid AND i.indimmediate "
        "AND i.indpred IS NULL AND i.indexprs IS NULL AND NOT EXISTS (SELECT FROM "
        "unnest(i.indkey::int2[]) WITH ORDINALITY AS u(attnum, place) JOIN pg_attribute a "
        "ON a.attrelid = i.indrelid AND a.attnum = u.attnum "
        "WHERE u.place <= i.indnkeyatts AND NOT a.attnotnull AND "
        "(SELECT relkind FROM pg_class WHERE oid = i.indrelid) <> 'm') "
        "ORDER BY i.indisprimary DESC, i.indnkeyatts, i.indexrelid LIMIT 1) "
        "SELECT a.attname FROM chosen CROSS JOIN LATERAL unnest(chosen.indkey::int2[]) "
        "WITH ORDINALITY AS k(attnum, place) JOIN pg_attribute a ON a.attrelid = $1 "
        "AND a.attnum = k.attnum WHERE k.place <= chosen.indnkeyatts ORDER BY k.place",
        tr("read the key of table \"%1\"").arg(table.Name), {relation});
    QStringList columns;
    for (int row = 0; row < key.Rows(); ++row)
        columns.append(textOf(key.Value(row, 0)));
    if (!columns.isEmpty() && KeyHoldsNull(connection, table, columns))
        return {};
    return columns;
}

// A materialized view's columns never say NOT NULL, so its rows must show it; a NULL key
// cannot be found again by a read from a key on.
bool PostgresSchema::KeyHoldsNull(const PostgresConnection& connection,
                                  const TableDescription& table, const QStringList& key)
{
    // Tables need no search, as the query in ReadKey already demands NOT NULL of their key
    // columns. Plain views cannot have indexes, so what goes on from here is a materialized view.
    if (table.TableKind != TableDescription::Kind::View)
        return false;
    QByteArrayList nulls;
    for (const QString& column : key)
        nulls.append(connection.Quote(column) + " IS NULL");
    // The empty select list still yields a row for a match, and LIMIT 1 stops at the first.
    const PostgresResult found =
        connection.Exec("SELECT FROM " + QualifiedName(connection, table.Name) + " WHERE " +
                            nulls.join(" OR ") + " LIMIT 1",
                        tr("read the key of table \"%1\"").arg(table.Name));
    return found.Rows() > 0;
}

QString PostgresSchema::NoKey(const PostgresConnection& connection, const TableDescription& table)
{
    if (table.TableKind == TableDescription::Kind::View)
        return tr("The view \"%1\" in \"%2\" cannot be shown: a view has no key, and a server "
                  "returns its rows in no stable order. Show a table with a primary key, or a "
                  "materialized view with a unique index")
            .arg(table.Name, connection.Location());
    return tr("The table \"%1\" in \"%2\" cannot be shown: it has neither a primary key nor a "
              "unique index on columns that hold no NULLs, and a server returns its rows in no "
              "stable order. Give it a primary key")
        .arg(table.Name, connection.Location());
}

// Planning a read of every column checks the user's privileges on each, reading nothing.
void PostgresSchema::CheckReadable(const PostgresConnection& connection,
                                   const TableDescription& table)
{
    connection.Exec("SELECT " + quotedColumns(connection, table).join(", ") + " FROM " +
                        QualifiedName(connection, table.Name) + " LIMIT 0",
                    tr("read table \"%1\"").arg(table.Name));
}

// Matches the internal names of pg_type, so a column declared integer arrives as int4. Types not
// listed, such as bool, uuid or time, fall back to Text.
TFieldKind PostgresSchema::KindOf(QByteArrayView typeName)
{
    if (typeName == "int2" || typeName == "int4" || typeName == "int8")
        return TFieldKind::Integer;
    if (typeName == "float4" || typeName == "float8" || typeName == "numeric")
        return TFieldKind::Real;
    if (typeName == "date" || typeName == "timestamp" || typeName == "timestamptz")
        return TFieldKind::DateTime;
    if (typeName == "bytea")
        return TFieldKind::Binary;
    return TFieldKind::Text;
}

// Each part is quoted by itself, so a dot inside a name stays part of that name.
QByteArray PostgresSchema::QualifiedName(const PostgresConnection& connection, const QString& table)
{
    return connection.Quote(connection.Schema()) + '.' + connection.Quote(table);
}
