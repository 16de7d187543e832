#include "data/sqlite/SqliteSchema.h"

#include "core/Exception.h"
#include "data/engine/Utf8Text.h"
#include "data/sqlite/SqliteConnection.h"
#include "data/sqlite/SqliteStatement.h"

#include <algorithm>
#include <map>

namespace {
bool withoutRowid(const SqliteConnection& connection, const QString& table)
{
    SqliteStatement list(connection,
                         "SELECT wr FROM pragma_table_list WHERE schema = 'main' AND name = ?1",
                         SqliteSchema::tr("read the kind of table \"%1\"").arg(table));
    list.BindText(1, table.toUtf8());
    return list.Step() && list.ColumnInt64(0) != 0;
}

// A rowid table has an index of origin "pk" exactly when its primary key is not the rowid:
// INTEGER PRIMARY KEY DESC, say, looks like an alias of the rowid but is a separate key.
bool keyHasItsOwnIndex(const SqliteConnection& connection, const QString& table)
{
    SqliteStatement list(connection, "SELECT 1 FROM pragma_index_list(?1) WHERE origin = 'pk'",
                         SqliteSchema::tr("read the key of table \"%1\"").arg(table));
    list.BindText(1, table.toUtf8());
    return list.Step();
}
} // namespace

std::vector<EngineConnection::CatalogEntry>
SqliteSchema::Catalog(const SqliteConnection& connection)
{
    // An underscore in LIKE matches any character, so it is escaped: a user's table named
    // "sqliteX1" stays in the list, while "sqlite_sequence" is left out.
    SqliteStatement list(connection,
                         "SELECT name, type FROM pragma_table_list WHERE schema = 'main' "
                         "AND type IN ('table', 'view', 'virtual') "
                         "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name",
                         tr("read the list of tables"));
    std::vector<EngineConnection::CatalogEntry> entries;
    while (list.Step()) {
        const QByteArrayView type = list.ColumnText(1);
        const TableDescription::Kind kind = type == "view" ? TableDescription::Kind::View
                                            : type == "virtual"
                                                ? TableDescription::Kind::VirtualTable
                                                : TableDescription::Kind::Table;
        entries.push_back({Utf8Text::Decode(list.ColumnText(0)), kind});
    }
    return entries;
}

TableDescription SqliteSchema::Describe(const SqliteConnection& connection,
                                        const EngineConnection::CatalogEntry& entry)
{
    TableDescription table;
    table.Name = entry.Name;
    table.TableKind = entry.Kind;
    // This also fills table.Columns, which RowidName below searches for names already taken, so it
    // has to come first.
    const Key key = ReadColumns(connection, table);
    if (entry.Kind == TableDescription::Kind::View) {
        table.RecordOrder = TableDescription::Order::ByPosition;
        return table;
    }
    // SQLite demands a primary key of a table without a rowid, so a table with no key column has
    // one and needs no query.
    const bool rowidTable = key.Columns.isEmpty() || !withoutRowid(connection, table.Name);
    // A key column that is the rowid is named as itself, so that a read takes the key from the
    // row's own values instead of selecting the rowid besides them.
    if (rowidTable && !key.Columns.isEmpty() && IsRowidAlias(connection, table.Name, key)) {
        table.KeyColumns = key.Columns;
        table.IntegerKey = true;
        return table;
    }
    // KeyHoldsNull reads the table's rows, so it is asked last. It is skipped for a table without
    // a rowid, where SQLite refuses NULL in the key. For a TEXT PRIMARY KEY column "a" with one
    // NULL in it, the key becomes "rowid" and IntegerKey is true; with no NULL the key is "a" and
    // IntegerKey is false.
    const bool rowidOrder =
        key.Columns.isEmpty() || (rowidTable && KeyHoldsNull(connection, table, key));
    table.KeyColumns = rowidOrder ? QStringList{RowidName(table)} : key.Columns;
    table.IntegerKey = rowidOrder;
    return table;
}

SqliteSchema::Key SqliteSchema::ReadColumns(const SqliteConnection& connection,
                                            TableDescription& table)
{
    // table_info leaves generated columns out; table_xinfo marks them hidden 2 (virtual) or 3
    // (stored), and a virtual table's own hidden columns 1, which a plain SELECT leaves out too.
    SqliteStatement info(connection,
                         "SELECT name, type, pk FROM pragma_table_xinfo(?1) WHERE hidden <> 1",
                         tr("read the columns of table \"%1\"").arg(table.Name));
    info.BindText(1, table.Name.toUtf8());
    std::map<qint64, std::pair<QString, QString>> keyByPlace;
    while (info.Step()) {
        TableDescription::Column column{Utf8Text::Decode(info.ColumnText(0)),
                                        Utf8Text::Decode(info.ColumnText(1)), TFieldKind::Text};
        column.Kind = KindOf(column.DeclaredType);
        if (const qint64 place = info.ColumnInt64(2); place > 0)
            keyByPlace.emplace(place, std::pair(column.Name, column.DeclaredType));
        table.Columns.push_back(std::move(column));
    }
    if (table.Columns.empty())
        throw Exception(
            tr("Table \"%1\" in \"%2\" has no columns").arg(table.Name, connection.Path()));
    Key key;
    for (const auto& [place, column] : keyByPlace)
        key.Columns.append(column.first);
    if (!keyByPlace.empty())
        key.FirstType = keyByPlace.begin()->second.second;
    return key;
}

// SQLite's three names of the rowid, the first that no column has taken.
QString SqliteSchema::RowidName(const TableDescription& table)
{
    for (const QString& name :
         {QStringLiteral("rowid"), QStringLiteral("_rowid_"), QStringLiteral("oid")}) {
        const bool taken =
            std::any_of(table.Columns.begin(), table.Columns.end(), [&](const auto& column) {
                // SQL names ignore case, so a column "RowID" hides the rowid under that name and
                // the next one, _rowid_, is tried.
                return column.Name.compare(name, Qt::CaseInsensitive) == 0;
            });
        if (!taken)
            return name;
    }
    throw Exception(tr("Table \"%1\" has columns named rowid, _rowid_ and oid, so its records "
                       "cannot be put in order")
                        .arg(table.Name));
}

// A single INTEGER key of a rowid table is the rowid itself, unless SQLite keeps it apart.
bool SqliteSchema::IsRowidAlias(const SqliteConnection& connection, const QString& table,
                                const Key& key)
{
    // The type has to be exactly INTEGER: a key declared INT is an ordinary column with an index
    // of its own. The index query runs only when the two cheaper tests pass.
    return key.Columns.size() == 1 && key.FirstType.compare(u"INTEGER", Qt::CaseInsensitive) == 0 &&
           !keyHasItsOwnIndex(connection, table);
}

bool SqliteSchema::KeyHoldsNull(const SqliteConnection& connection, const TableDescription& table,
                                const Key& key)
{
    // One NULL in any column of the key is enough to rule the key out. Names cannot be bound as
    // parameters, so they are quoted into the SQL.
    for (const QString& column : key.Columns) {
        SqliteStatement statement(connection,
                                  "SELECT 1 FROM " + Quote(table.Name) + " WHERE " + Quote(column) +
                                      " IS NULL LIMIT 1",
                                  tr("read the key of table \"%1\"").arg(table.Name));
        if (statement.Step())
            return true;
    }
    return false;
}

TFieldKind SqliteSchema::KindOf(const QString& declaredType)
{
    // The order of the tests decides when a type matches several: "DATETIME" stops at the first,
    // and "CHARINT" is an integer because INT is looked for before CHAR. A column with no declared
    // type counts as text, and whatever matches nothing, such as "DECIMAL(10,2)", as a real
    // number.
    const QString type = declaredType.toUpper();
    if (type.contains(u"DATE") || type.contains(u"TIME"))
        return TFieldKind::DateTime;
    if (type.contains(u"INT"))
        return TFieldKind::Integer;
    if (type.contains(u"CHAR") || type.contains(u"CLOB") || type.contains(u"TEXT") ||
        type.isEmpty())
        return TFieldKind::Text;
    if (type.contains(u"BLOB"))
        return TFieldKind::Binary;
    return TFieldKind::Real;
}

QByteArray SqliteSchema::Quote(const QString& identifier)
{
    // Doubling the inner quotes keeps the name one identifier: a"b becomes "a""b".
    QByteArray quoted = identifier.toUtf8();
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}
