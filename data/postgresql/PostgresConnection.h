#pragma once

#include "data/postgresql/PostgresResult.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct DatabaseAddress;
struct pg_cancel;
struct pg_conn;

// One session on a PostgreSQL server that can only read: every transaction it starts is read
// only (default_transaction_read_only), it names itself "incsearch" to the server, and no
// statement runs longer than the statement timeout or waits for a lock longer than the lock
// timeout. Use it from one thread at a time; each worker thread connects on its own.
class PostgresConnection {
    Q_DECLARE_TR_FUNCTIONS(PostgresConnection)

public:
    // Parameters travel as text, in the server's input syntax; none is NULL.
    using Parameters = std::vector<std::optional<QByteArray>>;

    // How long connecting waits for the server unless the connection string says otherwise.
    static constexpr int ConnectTimeoutSeconds = 10;

    // Connects to the server that the connection string `address.Location` (or a service of
    // pg_service.conf) names. Raises Exception naming the server and the cause when it cannot.
    explicit PostgresConnection(const DatabaseAddress& address);

    // The database as messages name it: "shop on db.example:5432".
    const QString& Location() const { return location_; }
    const QString& Schema() const { return schema_; }
    int StatementTimeoutMs() const { return statementTimeoutMs_; }

    // Runs one statement; `action` says what it is for ("read the list of tables"). Raises
    // Exception naming the database and the cause, EConnectionLost when the session is gone.
    PostgresResult Exec(const QByteArray& sql, const QString& action,
                        const Parameters& parameters = {}) const;
    // `identifier` quoted for SQL as the server quotes it, whatever it contains.
    QByteArray Quote(const QString& identifier) const;

    // A read that streams through a server-side cursor runs in a read-only transaction: the
    // first stream begins it, the last one to end commits it. EndStream closes the cursor
    // `name` and never raises: a lost session has ended the transaction already.
    void BeginStream(const QString& action) const;
    void EndStream(const QByteArray& name) const noexcept;
    // A cursor name not in use on this session.
    QByteArray NewCursorName() const;
    // Asks the server to cancel the statement this session runs, if any; from any thread.
    void Cancel() const noexcept;

    // Why the connection string `connection` cannot be used as an alias gives it: it does not
    // parse, or it holds a password. Empty when it can.
    static QString ConnectionProblem(const QString& connection);

private:
    void Configure(const DatabaseAddress& address);
    [[noreturn]] void Fail(const PostgresResult& result, const QString& action) const;
    // Why `result` failed, in the server's or libpq's words, never empty.
    QString Cause(const PostgresResult& result) const;
    QString ConnectError() const;

    struct Closer {
        void operator()(pg_conn* connection) const;
    };
    std::unique_ptr<pg_conn, Closer> connection_;
    struct CancelCloser {
        void operator()(pg_cancel* cancel) const;
    };
    // Made once connected, so that another thread can cancel without touching the session.
    std::unique_ptr<pg_cancel, CancelCloser> cancel_;
    QString location_;
    QString schema_;
    int statementTimeoutMs_ = 0;
    mutable int streams_ = 0;
    // Why the session ended, as the read that met its end was told: libpq forgets it by the
    // next request, which must still say it.
    mutable QString lostCause_;
    mutable quint64 cursors_ = 0;
};
