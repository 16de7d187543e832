#pragma once

#include "data/postgresql/PostgresResult.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

struct DatabaseAddress;
struct pg_cancel;
struct pg_conn;

// One session on a PostgreSQL server that can only read: every transaction it starts is read
// only (default_transaction_read_only), it names itself "incsearch" to the server, and no
// statement runs longer than the statement timeout or waits for a lock longer than the lock
// timeout. Use it from one thread at a time; each worker thread connects on its own.
//
// A session the server ends (a restart, an administrator) is connected again by the next
// statement, through the same connection string (so to any of its hosts), and the statement
// runs there; a statement of a stream cannot, since its transaction went with the session.
// When connecting again fails, statements fail at once, without trying, until a pause has
// passed, which doubles from FirstPauseMs to LongestPauseMs; time is LocalClock's.
class PostgresConnection {
    Q_DECLARE_TR_FUNCTIONS(PostgresConnection)

public:
    // Parameters travel as text, in the server's input syntax; none is NULL.
    using Parameters = std::vector<std::optional<QByteArray>>;

    // How long connecting waits for the server unless the connection string says otherwise.
    static constexpr int ConnectTimeoutSeconds = 10;
    static constexpr int FirstPauseMs = 1000;
    // How long a statement on the window's thread waits for a server it connects again to.
    static constexpr int ReconnectWaitMs = 40;
    static constexpr int LongestPauseMs = 30000;

    // Connects to the server that the connection string `address.Location` (or a service of
    // pg_service.conf) names. Raises Exception naming the server and the cause when it cannot,
    // EAbort as soon as `stop` is asked for while it waits.
    explicit PostgresConnection(const DatabaseAddress& address, std::stop_token stop = {});

    // The database as messages name it: "shop on db.example:5432".
    const QString& Location() const { return location_; }
    const QString& Schema() const { return schema_; }
    int StatementTimeoutMs() const { return statementTimeoutMs_; }

    // Runs one statement; `action` says what it is for ("read the list of tables"). Raises
    // Exception naming the database and the cause, EConnectionLost when the session is gone and
    // cannot be connected again now.
    PostgresResult Exec(const QByteArray& sql, const QString& action,
                        const Parameters& parameters = {}) const;
    // As Exec, with the result's values in the server's binary forms.
    PostgresResult ExecBinary(const QByteArray& sql, const QString& action,
                              const Parameters& parameters) const;
    // As Exec, but waits at most `lockTimeoutMs` for a lock that another session holds.
    PostgresResult ExecWaitingBriefly(const QByteArray& sql, const QString& action,
                                      const Parameters& parameters, int lockTimeoutMs) const;
    // True from a lost session until a statement has connected again.
    bool Reconnecting() const { return lost_; }
    // Asks the server, from any thread, to stop the statement this session runs; valid while
    // the session that made it lasts, and harmless after.
    std::shared_ptr<pg_cancel> Canceller() const;
    static void Cancel(pg_cancel& canceller) noexcept;
    // `identifier` quoted for SQL as the server quotes it, whatever it contains.
    QByteArray Quote(const QString& identifier) const;

    // A read that streams through a server-side cursor runs in a read-only transaction: the
    // first stream begins it, the last one to end commits it. BeginStream returns the session
    // the stream belongs to, which its statements and its end name; a stream of a session
    // that was lost ends with it. EndStream closes the cursor `name` and never raises.
    quint64 BeginStream(const QString& action) const;
    void EndStream(const QByteArray& name, quint64 session) const noexcept;
    // A statement of the stream of `session`; EConnectionLost when that session is gone.
    PostgresResult ExecInStream(const QByteArray& sql, const QString& action, quint64 session,
                                const Parameters& parameters = {}) const;
    // A cursor name not in use on this session.
    QByteArray NewCursorName() const;

    // Why the connection string `connection` cannot be used as an alias gives it: it does not
    // parse, or it holds a password. Empty when it can.
    static QString ConnectionProblem(const QString& connection);

private:
    int ConnectTimeout() const;
    bool AwaitConnection(const std::stop_token& stop) const;
    std::chrono::steady_clock::time_point ConnectDeadline() const;
    bool StepReset() const;
    void Configure() const;
    void DescribeLocation() const;
    PostgresResult Run(const QByteArray& sql, const Parameters& parameters,
                       bool binary = false) const;
    PostgresResult Exec(const QByteArray& sql, const QString& action, const Parameters& parameters,
                        bool binary) const;
    static bool Succeeded(const PostgresResult& result);
    // Connects the lost session again when its pause has passed; false when it did not.
    bool Reconnect() const;
    [[noreturn]] void Lost(const QString& action) const;
    // Whether `result` failed because the session ended.
    bool Ended(const PostgresResult& result) const;
    [[noreturn]] void Fail(const PostgresResult& result, const QString& action) const;
    // Why `result` failed, in the server's or libpq's words, never empty.
    QString Cause(const PostgresResult& result) const;
    QString ConnectError() const;

    struct Closer {
        void operator()(pg_conn* connection) const;
    };
    std::unique_ptr<pg_conn, Closer> connection_;
    mutable QString location_;
    QString schema_;
    int statementTimeoutMs_ = 0;
    int lockTimeoutMs_ = 0;
    mutable int streams_ = 0;
    mutable quint64 session_ = 0;
    mutable bool lost_ = false;
    // A try to connect again that has not ended yet: what libpq last said, and until when.
    mutable bool resetting_ = false;
    mutable int resetStatus_ = 0;
    mutable std::chrono::steady_clock::time_point resetUntil_;
    mutable int pauseMs_ = 0;
    mutable qint64 nextTryMs_ = 0;
    // Why the session ended, as the read that met its end was told: libpq forgets it by the
    // next request, which must still say it.
    mutable QString lostCause_;
    mutable quint64 cursors_ = 0;
};
