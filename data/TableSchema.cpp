/*
 * Reads from a SQLite file which table to show, its columns and the key that orders its records,
 * and builds quoted SQL fragments from them. Read picks the table first, because ReadColumns looks
 * it up by the stored name. An empty key column list is the mark for rowid order, and KeyList and
 * OrderedByRowid both rest on it.
 */
#include "data/TableSchema.h"

#include "core/Exception.h"
#include "data/SqliteConnection.h"
#include "data/SqliteStatement.h"

#include <map>

TableSchema TableSchema::Read(const SqliteConnection& connection, const QString& fileStem)
{
    TableSchema schema;
    schema.name_ = ChooseTable(connection, fileStem);
    schema.ReadColumns(connection);
    return schema;
}

QString TableSchema::ChooseTable(const SqliteConnection& connection, const QString& fileStem)
{
    // The underscore is escaped because LIKE takes a bare one for any character: unescaped, a
    // user's table "sqlitex" would be hidden along with SQLite's own tables.
    SqliteStatement tables(connection,
                           "SELECT name FROM sqlite_schema WHERE type = 'table' "
                           "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name",
                           QStringLiteral("read the list of tables"));
    QStringList names;
    while (tables.Step())
        names.append(QString::fromUtf8(tables.ColumnText(0)));
    for (const QString& name : std::as_const(names)) {
        if (name.compare(fileStem, Qt::CaseInsensitive) == 0)
            return name;
    }
    if (names.size() == 1)
        return names.front();
    if (names.isEmpty())
        throw Exception(
            QStringLiteral("The database \"%1\" holds no table").arg(connection.Path()));
    throw Exception(QStringLiteral("The database \"%1\" holds no table named \"%2\" (it holds %3)")
                        .arg(connection.Path(), fileStem, names.join(QStringLiteral(", "))));
}

void TableSchema::ReadColumns(const SqliteConnection& connection)
{
    const QString action = QStringLiteral("read the columns of table \"%1\"").arg(name_);
    SqliteStatement info(connection, "SELECT name, type, pk FROM pragma_table_info(?1)", action);
    info.BindText(1, name_.toUtf8());
    // Keyed by each column's place in the primary key, which can differ from table order: for
    // columns a, b with PRIMARY KEY (b, a), the places are a = 2 and b = 1, and the map yields b,
    // a.
    std::map<qint64, QString> key;
    QString keyType;
    while (info.Step()) {
        Column column{QString::fromUtf8(info.ColumnText(0)), QString::fromUtf8(info.ColumnText(1)),
                      TFieldKind::Text};
        column.Kind = KindOf(column.DeclaredType);
        // The pk value is 0 for a column outside the key and counts from 1 inside it.
        if (const qint64 place = info.ColumnInt64(2); place > 0) {
            key.emplace(place, column.Name);
            // Holds the type of the last key column met, so it means something only when the key
            // has a single column, as tested below.
            keyType = column.DeclaredType;
        }
        columns_.push_back(std::move(column));
    }
    if (columns_.empty())
        throw Exception(
            QStringLiteral("Table \"%1\" in \"%2\" has no columns").arg(name_, connection.Path()));
    // A rowid table whose key is one INTEGER column keeps its records in key order already,
    // under the rowid; so does one without a key.
    const bool keyIsRowid =
        key.size() == 1 && keyType.compare(u"INTEGER", Qt::CaseInsensitive) == 0;
    // A WITHOUT ROWID table has no rowid to order by, so even its single INTEGER key must be
    // listed. The extra query runs only for such a key.
    if (key.empty() || (keyIsRowid && !WithoutRowid(connection)))
        return;
    for (const auto& [place, name] : key)
        keyColumns_.append(name);
}

bool TableSchema::WithoutRowid(const SqliteConnection& connection) const
{
    SqliteStatement list(connection,
                         "SELECT wr FROM pragma_table_list WHERE schema = 'main' AND name = ?1",
                         QStringLiteral("read the kind of table \"%1\"").arg(name_));
    list.BindText(1, name_.toUtf8());
    // No row counts as an ordinary rowid table.
    return list.Step() && list.ColumnInt64(0) != 0;
}

TFieldKind TableSchema::KindOf(const QString& declaredType)
{
    // The order of the tests decides types that match several: "TIMESTAMP" is a date, and
    // "CHARINT" is an integer because INT is tested before CHAR. A column declared without a type
    // is text, and whatever matches nothing, such as "NUMERIC", is real.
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

QByteArray TableSchema::Quote(const QString& identifier)
{
    QByteArray quoted = identifier.toUtf8();
    // Doubling an inner quote keeps it from ending the identifier: a"b becomes "a""b".
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

QByteArray TableSchema::SelectList() const
{
    QByteArrayList names;
    for (const Column& column : columns_)
        names.append(Quote(column.Name));
    return names.join(", ");
}

QByteArray TableSchema::KeyList() const
{
    if (OrderedByRowid())
        return "rowid";
    QByteArrayList names;
    for (const QString& name : keyColumns_)
        names.append(Quote(name));
    return names.join(", ");
}
