#include "data/sqlite/SqliteStatement.h"

#include "core/Exception.h"
#include "data/sqlite/SqliteConnection.h"

#include <sqlite3.h>

#include <algorithm>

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
    statement_.reset(statement);
    Check(rc);
}

void SqliteStatement::Bind(int parameter, qint64 value)
{
    Check(sqlite3_bind_int64(statement_.get(), parameter, value));
}

void SqliteStatement::BindText(int parameter, QByteArrayView utf8)
{
    Check(sqlite3_bind_text64(statement_.get(), parameter, utf8.data(), quint64(utf8.size()),
                              SQLITE_TRANSIENT, SQLITE_UTF8));
}

void SqliteStatement::Bind(int parameter, const Cell& value)
{
    sqlite3_stmt* statement = statement_.get();
    switch (value.Type) {
    case CellType::Null:
        return Check(sqlite3_bind_null(statement, parameter));
    case CellType::Integer:
        return Check(sqlite3_bind_int64(statement, parameter, value.Integer));
    case CellType::Real:
        return Check(sqlite3_bind_double(statement, parameter, value.Real));
    case CellType::Text:
        return BindText(parameter, value.Bytes);
    case CellType::Blob:
        return Check(sqlite3_bind_blob64(statement, parameter, value.Bytes.constData(),
                                         quint64(value.Bytes.size()), SQLITE_TRANSIENT));
    }
}

void SqliteStatement::Reset()
{
    sqlite3_reset(statement_.get());
}

void SqliteStatement::BoundWork(qint64 instructions)
{
    workLeft_ = std::max<qint64>(1, instructions / SqliteConnection::ProgressSteps);
}

// The connection's progress handler counts down the bound of the statement that is stepping.
bool SqliteStatement::Step()
{
    connection_->StartWork(workLeft_);
    const int rc = sqlite3_step(statement_.get());
    workLeft_ = connection_->EndWork();
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    Check(rc);
    return false;
}

// Through the column's value, fetched once: a scan asks for one a row, and each sqlite3_column_*
// call looks the column up again. The value is unprotected, which only matters to a connection
// shared between threads, and this one never is.
CellView SqliteStatement::Value(int column) const
{
    sqlite3_value* value = sqlite3_column_value(statement_.get(), column);
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        return {CellType::Integer, sqlite3_value_int64(value), 0, {}};
    case SQLITE_FLOAT:
        return {CellType::Real, 0, sqlite3_value_double(value), {}};
    case SQLITE_TEXT: {
        // The pointer first, then the size, as for a blob.
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        return {CellType::Text, 0, 0, {text, sqlite3_value_bytes(value)}};
    }
    case SQLITE_BLOB: {
        // The pointer first, then the size: asking for the size first may convert the value.
        const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
        return {CellType::Blob, 0, 0, {bytes, sqlite3_value_bytes(value)}};
    }
    default:
        return {};
    }
}

qint64 SqliteStatement::ColumnInt64(int column) const
{
    return sqlite3_column_int64(statement_.get(), column);
}

QByteArrayView SqliteStatement::ColumnText(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
    return {text, sqlite3_column_bytes(statement_.get(), column)};
}

void SqliteStatement::Check(int resultCode) const
{
    if (resultCode != SQLITE_OK)
        throw connection_->Error(resultCode, action_);
}
