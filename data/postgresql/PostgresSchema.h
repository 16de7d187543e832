#pragma once

#include "data/engine/EngineConnection.h"
#include "data/engine/FieldKind.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <vector>

class PostgresConnection;

// What one schema of a PostgreSQL database holds, read from the system catalogs: the tables
// and views a user can open, and for one of them its columns and the key that fixes its
// record order.
class PostgresSchema {
    Q_DECLARE_TR_FUNCTIONS(PostgresSchema)

public:
    // Tables (partitioned and foreign ones too), views and materialized views of the
    // connection's schema. Raises Exception when the schema is missing or the user may not use
    // it.
    static std::vector<EngineConnection::CatalogEntry>
    Catalog(const PostgresConnection& connection);
    // A relation's order is its primary key, else its narrowest unique index over columns that
    // hold no NULLs (no partial or expression index; a materialized view's, when its rows hold
    // none); one with neither raises Exception, as does one the user may not read.
    static TableDescription Describe(const PostgresConnection& connection,
                                     const EngineConnection::CatalogEntry& entry);

    // The kind of a column whose type, domains resolved, is the built-in type `typeName`.
    static TFieldKind KindOf(QByteArrayView typeName);
    // The table's name for SQL, qualified by the connection's schema.
    static QByteArray QualifiedName(const PostgresConnection& connection, const QString& table);

private:
    static QByteArray RelationId(const PostgresConnection& connection, const QString& table);
    static void ReadColumns(const PostgresConnection& connection, const QByteArray& relation,
                            TableDescription& table);
    static QStringList ReadKey(const PostgresConnection& connection, const QByteArray& relation,
                               const TableDescription& table);
    static bool KeyHoldsNull(const PostgresConnection& connection, const TableDescription& table,
                             const QStringList& key);
    static QString NoKey(const PostgresConnection& connection, const TableDescription& table);
    static void CheckReadable(const PostgresConnection& connection, const TableDescription& table);
};
