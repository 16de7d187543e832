#pragma once

#include "data/engine/Cell.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

class SqliteConnection;
struct sqlite3_stmt;

// One prepared statement on a connection. Every failure raises Exception naming the file and
// `action`, the user's view of what the statement is for.
class SqliteStatement {
public:
    SqliteStatement(const SqliteConnection& connection, const QByteArray& sql, QString action);

    // Parameters count from 1, as in SQL.
    void Bind(int parameter, qint64 value);
    void BindText(int parameter, QByteArrayView utf8);
    // Binds a value read before, as it was stored.
    void Bind(int parameter, const Cell& value);

    // Moves to the next row: true when there is one, false when the rows are done.
    bool Step();
    // Back to before the first row, the parameters bound as they are, to bind them again.
    void Reset();
    // The steps from now on may do at most `instructions` steps of SQLite's work together;
    // past it a step fails with Cause::TooMuchWork. Unbounded until called.
    void BoundWork(qint64 instructions);

    // Columns of the current row count from 0; values are valid until the next Step.
    CellView Value(int column) const;
    qint64 ColumnInt64(int column) const;
    // The column as UTF-8 text (numbers converted).
    QByteArrayView ColumnText(int column) const;

private:
    void Check(int resultCode) const;

    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const;
    };
    const SqliteConnection* connection_;
    QString action_;
    std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
    // The progress handler's calls this statement has left; none when unbounded.
    std::optional<qint64> workLeft_;
};
