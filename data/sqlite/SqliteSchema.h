#pragma once

#include "data/engine/EngineConnection.h"
#include "data/engine/FieldKind.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <vector>

class SqliteConnection;

// What a SQLite database holds, read from its schema: the tables and views a user can open,
// and for one of them its columns and the key that fixes its record order.
class SqliteSchema {
    Q_DECLARE_TR_FUNCTIONS(SqliteSchema)

public:
    // Tables (ordinary and virtual) and views, without SQLite's own tables and the shadow tables
    // that keep a virtual table's contents.
    static std::vector<EngineConnection::CatalogEntry> Catalog(const SqliteConnection& connection);
    // A table is in primary-key order, else rowid order (a virtual table too); a view in its own
    // order. A rowid table whose key holds NULL takes rowid order, since no comparison finds a
    // NULL key again.
    static TableDescription Describe(const SqliteConnection& connection,
                                     const EngineConnection::CatalogEntry& entry);

    // The kind of a column declared `declaredType`, by SQLite's affinity rules; dates and times
    // are told apart first, since SQLite itself keeps them as text or numbers.
    static TFieldKind KindOf(const QString& declaredType);
    // `identifier` quoted for SQL, whatever it contains.
    static QByteArray Quote(const QString& identifier);

private:
    struct Key {
        QStringList Columns;
        QString FirstType;
    };
    static Key ReadColumns(const SqliteConnection& connection, TableDescription& table);
    static QString RowidName(const TableDescription& table);
    static bool IsRowidAlias(const SqliteConnection& connection, const QString& table,
                             const Key& key);
    static bool KeyHoldsNull(const SqliteConnection& connection, const TableDescription& table,
                             const Key& key);
};
