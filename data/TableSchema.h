#pragma once

#include "data/FieldKind.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

class SqliteConnection;

// What a table file holds: which table is shown, its columns in table order, and the key that
// fixes the record order (the primary key's columns, or the rowid when the key is the rowid or
// there is none).
class TableSchema {
public:
    struct Column {
        QString Name;
        QString DeclaredType;
        TFieldKind Kind;
    };

    // The table of `connection`'s file named after the file's stem (`customer` for
    // customer.db), else the file's only table. Raises Exception naming the file when there is
    // neither.
    static TableSchema Read(const SqliteConnection& connection, const QString& fileStem);

    // The kind of a column declared `declaredType`, by SQLite's affinity rules; dates and times
    // are told apart first, since SQLite itself keeps them as text or numbers.
    static TFieldKind KindOf(const QString& declaredType);
    // `identifier` quoted for SQL, whatever it contains.
    static QByteArray Quote(const QString& identifier);

    const QString& Name() const { return name_; }
    const std::vector<Column>& Columns() const { return columns_; }
    // True when records are ordered by rowid; otherwise by KeyColumns().
    bool OrderedByRowid() const { return keyColumns_.isEmpty(); }
    const QStringList& KeyColumns() const { return keyColumns_; }
    // Orders records by rowid instead of the key, for a rowid table whose key cannot order them.
    void OrderByRowid() { keyColumns_.clear(); }

    QByteArray QuotedName() const { return Quote(name_); }
    // Every column, quoted and comma-separated, in table order.
    QByteArray SelectList() const;
    // The record-order key's columns, quoted and comma-separated.
    QByteArray KeyList() const;

private:
    static QString ChooseTable(const SqliteConnection& connection, const QString& fileStem);
    void ReadColumns(const SqliteConnection& connection);
    bool WithoutRowid(const SqliteConnection& connection) const;

    QString name_;
    std::vector<Column> columns_;
    QStringList keyColumns_;
};
