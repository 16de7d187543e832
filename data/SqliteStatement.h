#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include <memory>

class SqliteConnection;
struct sqlite3_stmt;
struct sqlite3_value;

// A copy of one SQLite value, kept to bind it again exactly as it was read (type, bytes and all).
struct SqliteValueFree {
    void operator()(sqlite3_value* value) const;
};
using SqliteValue = std::unique_ptr<sqlite3_value, SqliteValueFree>;

// One prepared statement on a connection. Every failure raises Exception naming the file and
// `action`, the user's view of what the statement is for.
class SqliteStatement {
public:
    enum class Type { Integer = 1, Real = 2, Text = 3, Blob = 4, Null = 5 };

    SqliteStatement(const SqliteConnection& connection, const QByteArray& sql, QString action);

    // Parameters count from 1, as in SQL.
    void Bind(int parameter, qint64 value);
    void BindText(int parameter, QByteArrayView utf8);
    void Bind(int parameter, const sqlite3_value* value);

    // Moves to the next row: true when there is one, false when the rows are done.
    bool Step();

    // Columns of the current row count from 0.
    Type ColumnType(int column) const;
    qint64 ColumnInt64(int column) const;
    double ColumnDouble(int column) const;
    // The column as UTF-8 text (numbers converted), valid until the next Step.
    QByteArrayView ColumnText(int column) const;
    // The column as a QVariant: qint64, double, QString, QByteArray, or null for NULL.
    QVariant ColumnVariant(int column) const;
    SqliteValue ColumnValue(int column) const;

private:
    void Check(int resultCode) const;

    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const;
    };
    const SqliteConnection* connection_;
    QString action_;
    std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};
