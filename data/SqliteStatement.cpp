/*
 * Carries one SQLite statement from preparing through binding and stepping to reading its columns.
 * Failures to prepare, bind or step go through Check, which has the connection word the error. The
 * column readers check nothing and read the current row, so they belong after a Step that returned
 * true. The connection is held by plain pointer and must outlive the statement.
 */
#include "data/SqliteStatement.h"

#include "core/Exception.h"
#include "data/SqliteConnection.h"

#include <sqlite3.h>

void SqliteValueFree::operator()(sqlite3_value* value) const
{
    sqlite3_value_free(value);
}

void SqliteStatement::Finalizer::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

SqliteStatement::SqliteStatement(const SqliteConnection& connection, const QByteArray& sql,
                                 QString action)
    : connection_(&connection)
    , action_(std::move(action))
{
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(connection.Handle(), sql.constData(), int(sql.size()),
                                      &statement, nullptr);
    // Owned before the check, so that nothing prepared leaks when Check throws.
    statement_.reset(statement);
    Check(rc);
}

void SqliteStatement::Bind(int parameter, qint64 value)
{
    Check(sqlite3_bind_int64(statement_.get(), parameter, value));
}

void SqliteStatement::BindText(int parameter, QByteArrayView utf8)
{
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's buffer may go
    // afterwards.
    Check(sqlite3_bind_text64(statement_.get(), parameter, utf8.data(), quint64(utf8.size()),
                              SQLITE_TRANSIENT, SQLITE_UTF8));
}

void SqliteStatement::Bind(int parameter, const sqlite3_value* value)
{
    Check(sqlite3_bind_value(statement_.get(), parameter, value));
}

bool SqliteStatement::Step()
{
    const int rc = sqlite3_step(statement_.get());
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Neither a row nor the end, so this is an error code and Check throws.
    Check(rc);
    return false;
}

SqliteStatement::Type SqliteStatement::ColumnType(int column) const
{
    // The enumerators have the values of SQLite's own type codes, which makes the cast enough.
    return Type(sqlite3_column_type(statement_.get(), column));
}

qint64 SqliteStatement::ColumnInt64(int column) const
{
    return sqlite3_column_int64(statement_.get(), column);
}

double SqliteStatement::ColumnDouble(int column) const
{
    return sqlite3_column_double(statement_.get(), column);
}

QByteArrayView SqliteStatement::ColumnText(int column) const
{
    // The text is asked for before its size, since this call may convert the value and the size
    // must be that of the UTF-8 result.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
    return {text, sqlite3_column_bytes(statement_.get(), column)};
}

QVariant SqliteStatement::ColumnVariant(int column) const
{
    switch (ColumnType(column)) {
    case Type::Integer:
        return QVariant(ColumnInt64(column));
    case Type::Real:
        return QVariant(ColumnDouble(column));
    case Type::Text: {
        const QByteArrayView text = ColumnText(column);
        return QVariant(QString::fromUtf8(text));
    }
    case Type::Blob: {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_.get(), column));
        return QVariant(QByteArray(bytes, sqlite3_column_bytes(statement_.get(), column)));
    }
    case Type::Null:
        break;
    }
    return {};
}

SqliteValue SqliteStatement::ColumnValue(int column) const
{
    // The column's own value lasts only as long as the row; the duplicate belongs to the caller
    // and survives later steps.
    return SqliteValue(sqlite3_value_dup(sqlite3_column_value(statement_.get(), column)));
}

void SqliteStatement::Check(int resultCode) const
{
    if (resultCode != SQLITE_OK)
        throw Exception(connection_->Error(resultCode, action_));
}
