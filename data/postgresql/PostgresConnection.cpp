/*
 * Runs read-only statements on one PostgreSQL session through libpq and opens that session again
 * when it is lost. Exec and ExecBinary reconnect first where needed, send through Run, and hand
 * failures to Fail, which turns SQLSTATEs into exceptions; a lost session goes on to Lost. The
 * reconnect state (lost_, resetting_, the pause, session_, streams_) is shared by these const
 * methods and changed without a lock, so one thread at a time may use a connection. Only a cancel
 * object taken beforehand with Canceller serves another thread. Streams carry the session_ number
 * they began in, which tells when theirs has gone.
 */
#include "data/postgresql/PostgresConnection.h"

#include "core/EAbort.h"
#include "core/Exception.h"
#include "core/LocalClock.h"
#include "data/engine/DatabaseAddress.h"
#include "data/engine/EConnectionLost.h"
#include "data/engine/EngineError.h"

#include <libpq-fe.h>

#include <QThread>
#include <QtDebug>

#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>

namespace {
using Clock = std::chrono::steady_clock;

// SQLSTATEs that a user can act on differently from any other failure.
constexpr char queryCanceled[] = "57014";
constexpr char insufficientPrivilege[] = "42501";
// Comes when lock_timeout passes, be it the session's usual one or the short one of
// ExecWaitingBriefly.
constexpr char lockNotAvailable[] = "55P03";
// A standby cancels a read for a conflict with what it replays with this one.
constexpr char serializationFailure[] = "40001";

// Null, which libpq gives for a missing field, becomes an empty string, so callers test only
// isEmpty(). Trimming drops the newline that libpq ends its messages with.
QString text(const char* value)
{
    return QString::fromUtf8(value ? value : "").trimmed();
}

QString field(const PostgresResult& result, int code)
{
    return text(result ? PQresultErrorField(result.Handle(), code) : nullptr);
}

// Without a processor of its own, libpq prints the server's notices to stderr.
void ignoreNotice(void*, const char*) {}

qint64 nowMs()
{
    const TTimeStamp now = LocalClock::Now();
    // Widened before multiplying: 25 days are 2,160,000,000 ms, already more than a 32-bit int
    // holds.
    return qint64(now.Date) * 86'400'000 + now.Time;
}

// Steps a connection attempt on until it has ended (true) or `until` has passed (false); `status`
// is what its last step said.
bool stepUntil(PGconn* connection, PostgresPollingStatusType (*step)(PGconn*),
               PostgresPollingStatusType& status, Clock::time_point until,
               const std::stop_token& stop)
{
    // How often a silent wait looks whether it is still wanted.
    constexpr Clock::duration lookEvery = std::chrono::milliseconds(10);
    // A failed attempt also ends the loop and returns true; the caller tells success from failure
    // by PQstatus. An attempt that is bad from the start is never polled.
    while (status != PGRES_POLLING_OK && status != PGRES_POLLING_FAILED &&
           PQstatus(connection) != CONNECTION_BAD) {
        if (stop.stop_requested())
            throw EAbort();
        const Clock::time_point now = Clock::now();
        if (now >= until)
            return false;
        // Rounded up, so that a remaining 0.4 ms waits 1 ms; rounded down it would be 0, and the
        // loop would spin until the deadline.
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(std::min(until - now, lookEvery));
        // The socket is asked for anew on each pass, since libpq may open another one during an
        // attempt, for instance for the next host.
        pollfd socket{PQsocket(connection),
                      short(status == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        // Zero means that the slice passed in silence: no step is taken, and the loop looks at the
        // stop request and the deadline again.
        if (::poll(&socket, 1, int(wait.count())) != 0)
            status = step(connection);
    }
    return true;
}

// "1.5" for 1500 ms.
QString seconds(int milliseconds)
{
    return QString::number(milliseconds / 1000.0, 'g', 6);
}
} // namespace

// libpq needs PQfinish even for an attempt that failed, as it also frees the connection object. A
// constructor that throws after connection_ is set therefore still releases it.
void PostgresConnection::Closer::operator()(pg_conn* connection) const
{
    PQfinish(connection);
}

// Keywords before the expanded connection string are defaults it may change; those after it
// are ours whatever it says.
PostgresConnection::PostgresConnection(const DatabaseAddress& address, std::stop_token stop)
    : schema_(address.Schema.isEmpty() ? QStringLiteral("public") : address.Schema)
    , statementTimeoutMs_(address.StatementTimeoutMs)
    , lockTimeoutMs_(address.BusyTimeoutMs)
{
    // Both byte arrays need names that outlive the PQconnectStartParams call, because the value
    // list holds only pointers into them.
    const QByteArray connection = address.Location.toUtf8();
    const QByteArray timeout = QByteArray::number(ConnectTimeoutSeconds);
    const std::array<const char*, 5> keywords{"connect_timeout", "dbname", "application_name",
                                              "client_encoding", nullptr};
    const std::array<const char*, 5> values{timeout.constData(), connection.constData(),
                                            "incsearch", "UTF8", nullptr};
    // The 1 has libpq expand dbname as a whole connection string. So connect_timeout=3 in the
    // address wins over our default, while a client_encoding there gives way to UTF8, on which
    // text() relies.
    connection_.reset(PQconnectStartParams(keywords.data(), values.data(), 1));
    // Null comes only when memory runs out; any other failure leaves an object whose status is
    // bad, checked below.
    if (!connection_)
        throw Exception(tr("Cannot connect to the PostgreSQL server: out of memory"));
    const bool connected = AwaitConnection(stop);
    // Before the checks, as both error messages name location_. libpq knows host and database from
    // the options even when no session came about.
    DescribeLocation();
    if (!connected)
        throw Exception(tr("Cannot connect to the PostgreSQL server for \"%1\": no answer within "
                           "%2 s")
                            .arg(location_, QString::number(ConnectTimeout())));
    if (PQstatus(connection_.get()) != CONNECTION_OK)
        throw Exception(ConnectError());
    PQsetNoticeProcessor(connection_.get(), ignoreNotice, nullptr);
    Configure();
}

// The connect timeout in force: ours, unless the connection string gave its own.
int PostgresConnection::ConnectTimeout() const
{
    // These are the options in force, with what the environment and a service file added. The
    // pointer frees the list on the early return too.
    const std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> options(
        PQconninfo(connection_.get()), PQconninfoFree);
    for (const PQconninfoOption* option = options.get(); option && option->keyword; ++option) {
        // Zero, a negative number or text that is no number all become 0, which ConnectDeadline
        // takes as no limit.
        if (qstrcmp(option->keyword, "connect_timeout") == 0 && option->val)
            return std::max(0, QByteArray(option->val).toInt());
    }
    return ConnectTimeoutSeconds;
}

// Connecting without blocking, so that a thread that no longer wants the session can give up
// at once (EAbort) even while a server says nothing. False when the timeout passed first; a
// failure shows in the connection's status.
bool PostgresConnection::AwaitConnection(const std::stop_token& stop) const
{
    // libpq asks that a new attempt be treated as if its last step had said "writing", so the
    // first wait is for a writable socket.
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    return stepUntil(connection_.get(), PQconnectPoll, status, ConnectDeadline(), stop);
}

// libpq does not apply connect_timeout to a connect that is polled, so the limit has to be kept
// here. With a timeout of 0 the deadline is the clock's last moment, and only the end of the
// attempt or a stop request ends the wait.
Clock::time_point PostgresConnection::ConnectDeadline() const
{
    const int timeout = ConnectTimeout();
    return timeout > 0 ? Clock::now() + std::chrono::seconds(timeout) : Clock::time_point::max();
}

// Of several hosts, the one the session reached.
void PostgresConnection::DescribeLocation() const
{
    // Runs again after each successful reconnect, since the new session may have reached another
    // host of the list.
    const QString host = text(PQhost(connection_.get()));
    location_ = schema_ == u"public"
                    ? tr("%1 on %2:%3")
                          .arg(text(PQdb(connection_.get())), host, text(PQport(connection_.get())))
                    : tr("%1 (schema %4) on %2:%3")
                          .arg(text(PQdb(connection_.get())), host, text(PQport(connection_.get())),
                               schema_);
}

// The session's own settings, in force for every transaction it runs: read only, bounded in
// time, and values in the text forms the cursors parse.
void PostgresConnection::Configure() const
{
    const QByteArray settings = "SET default_transaction_read_only = on; "
                                "SET statement_timeout = " +
                                QByteArray::number(statementTimeoutMs_) +
                                "; SET lock_timeout = " + QByteArray::number(lockTimeoutMs_) +
                                "; SET DateStyle = 'ISO, YMD'; SET bytea_output = 'hex'; "
                                "SET extra_float_digits = 1";
    // Sent with PQexec and not Exec: Reconnect calls this while lost_ is still set, and Exec would
    // start reconnecting again from within. The statements travel as one string, and the server
    // stops at the first that fails, so the one result checked speaks for all of them.
    const PostgresResult result(PQexec(connection_.get(), settings.constData()));
    if (PQresultStatus(result.Handle()) != PGRES_COMMAND_OK)
        Fail(result, tr("set up the session"));
}

// Goes from the most exact account to the vaguest: the server's primary message, the result's
// whole text, then the connection's, which is the only one when there is no result. simplified()
// folds several lines into one.
QString PostgresConnection::Cause(const PostgresResult& result) const
{
    for (const QString& cause : {field(result, PG_DIAG_MESSAGE_PRIMARY),
                                 text(result ? PQresultErrorMessage(result.Handle()) : nullptr),
                                 text(PQerrorMessage(connection_.get()))}) {
        if (!cause.isEmpty())
            return cause.simplified();
    }
    return PQstatus(connection_.get()) == CONNECTION_OK
               ? tr("the server gave no reason")
               : tr("the server closed the connection without a reason");
}

QString PostgresConnection::ConnectError() const
{
    const QString user = text(PQuser(connection_.get()));
    // True only when the server asked for a password and libpq had none to give; a wrong password
    // takes the general message below.
    if (PQconnectionNeedsPassword(connection_.get()))
        return tr("Cannot connect to \"%1\": the server asks for the password of user \"%2\" "
                  "and none was found. Put it in ~/.pgpass (or the file PGPASSFILE names) or in "
                  "the service's entry of pg_service.conf, never in the alias file")
            .arg(location_, user);
    return tr("Cannot connect to the PostgreSQL server for \"%1\": %2")
        .arg(location_, text(PQerrorMessage(connection_.get())));
}

PostgresResult PostgresConnection::Exec(const QByteArray& sql, const QString& action,
                                        const Parameters& parameters) const
{
    return Exec(sql, action, parameters, false);
}

PostgresResult PostgresConnection::ExecBinary(const QByteArray& sql, const QString& action,
                                              const Parameters& parameters) const
{
    return Exec(sql, action, parameters, true);
}

PostgresResult PostgresConnection::Exec(const QByteArray& sql, const QString& action,
                                        const Parameters& parameters, bool binary) const
{
    // A failed Reconnect leaves lost_ set, so Fail raises EConnectionLost here although the result
    // is empty.
    if ((lost_ || PQstatus(connection_.get()) != CONNECTION_OK) && !Reconnect())
        Fail(PostgresResult(), action);
    PostgresResult result = Run(sql, parameters, binary);
    // Only a statement that failed because the session ended is sent again, and only once, on the
    // new session. An ordinary error such as a timeout goes straight to Fail.
    if (!Succeeded(result) && Ended(result) && Reconnect())
        result = Run(sql, parameters, binary);
    if (!Succeeded(result))
        Fail(result, action);
    return result;
}

// One round trip: the three statements go as one pipeline. When the statement fails, the
// pipeline skips the one after it, and the usual timeout is set again on its own.
PostgresResult PostgresConnection::ExecWaitingBriefly(const QByteArray& sql, const QString& action,
                                                      const Parameters& parameters,
                                                      int lockTimeoutMs) const
{
    if ((lost_ || PQstatus(connection_.get()) != CONNECTION_OK) && !Reconnect())
        Lost(action);
    const QByteArray brief = "SET lock_timeout = " + QByteArray::number(lockTimeoutMs);
    const QByteArray usual = "SET lock_timeout = " + QByteArray::number(lockTimeoutMs_);
    pg_conn* session = connection_.get();
    if (PQenterPipelineMode(session) != 1)
        Fail(PostgresResult(), action);
    // The lists point into `parameters` without copying. A null pointer is SQL NULL, which differs
    // from an empty string.
    std::vector<const char*> values;
    std::vector<int> lengths;
    for (const std::optional<QByteArray>& parameter : parameters) {
        values.push_back(parameter ? parameter->constData() : nullptr);
        lengths.push_back(parameter ? int(parameter->size()) : 0);
    }
    PQsendQueryParams(session, brief.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    PQsendQueryParams(session, sql.constData(), int(values.size()), nullptr, values.data(),
                      lengths.data(), nullptr, 0);
    PQsendQueryParams(session, usual.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    // Marks where the server takes up work again after an error: what follows a failed statement
    // is skipped up to here.
    PQpipelineSync(session);
    std::array<PostgresResult, 3> results;
    // Each statement's results end with a null, which the inner loop reads up to, so that the next
    // PQgetResult belongs to the next statement.
    for (PostgresResult& result : results) {
        result = PostgresResult(PQgetResult(session));
        while (PGresult* more = PQgetResult(session))
            PQclear(more);
    }
    // The sync point has a result of its own. It must be read before libpq lets the session leave
    // pipeline mode.
    PQclear(PQgetResult(session));
    PQexitPipelineMode(session);
    if (PQstatus(session) != CONNECTION_OK)
        Lost(action);
    // Must come before the check of the statement itself, because Fail throws and the session
    // would go on without this reset.
    if (!Succeeded(results[2]))
        Exec(usual, action);
    if (!Succeeded(results[1]))
        Fail(results[1], action);
    // An element of an array is not moved by a plain return, unlike a local variable.
    return std::move(results[1]);
}

// Never reconnects or sends again: a stream's cursor lives in the session that declared it, and a
// new one would not know it. A `session` other than the present number means that it ended in
// between.
PostgresResult PostgresConnection::ExecInStream(const QByteArray& sql, const QString& action,
                                                quint64 session, const Parameters& parameters) const
{
    if (session != session_ || lost_ || PQstatus(connection_.get()) != CONNECTION_OK)
        Lost(action);
    PostgresResult result = Run(sql, parameters);
    if (!Succeeded(result))
        Fail(result, action);
    return result;
}

// Parameters go as text with types left to the server, and `binary` sets the form of all result
// columns alone. For the parameters "42" and none, the values are "42" and null, the lengths 2 and
// 0.
PostgresResult PostgresConnection::Run(const QByteArray& sql, const Parameters& parameters,
                                       bool binary) const
{
    std::vector<const char*> values;
    std::vector<int> lengths;
    for (const std::optional<QByteArray>& parameter : parameters) {
        values.push_back(parameter ? parameter->constData() : nullptr);
        lengths.push_back(parameter ? int(parameter->size()) : 0);
    }
    return PostgresResult(PQexecParams(connection_.get(), sql.constData(), int(values.size()),
                                       nullptr, values.data(), lengths.data(), nullptr,
                                       binary ? 1 : 0));
}

bool PostgresConnection::Succeeded(const PostgresResult& result)
{
    const ExecStatusType status = PQresultStatus(result.Handle());
    // A query that finds no rows still counts as a success, since its status is PGRES_TUPLES_OK. A
    // null result does not.
    return result && (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK);
}

// The first try comes at once; each failed one doubles the pause before the next. On the
// window's thread a try waits for the server at most ReconnectWaitMs within one statement; one
// that takes longer goes on at the next statements, which fail at once meanwhile, until it ends
// or the connect timeout has passed. Streams of the old session end with it, so the new one
// starts with none.
bool PostgresConnection::Reconnect() const
{
    if (!resetting_) {
        // Looked at only once lost_ is set, so a fresh loss is tried without a pause.
        if (lost_ && nowMs() < nextTryMs_)
            return false;
        lost_ = true;
        resetting_ = PQresetStart(connection_.get()) != 0;
        resetStatus_ = PGRES_POLLING_WRITING;
        // Fixed once per try, so that a try spread over several statements does not get a new
        // timeout with each.
        resetUntil_ = ConnectDeadline();
    }
    if (resetting_ && !StepReset())
        return false;
    // From here on the try is over, whether it connected, failed or ran out of time; the status
    // tells which.
    resetting_ = false;
    bool configured = false;
    if (PQstatus(connection_.get()) == CONNECTION_OK) {
        PQsetNoticeProcessor(connection_.get(), ignoreNotice, nullptr);
        try {
            // The new server session starts with the server's defaults, so it counts as connected
            // only once our settings are in force.
            Configure();
            configured = true;
        } catch (const Exception& error) {
            qWarning().noquote() << error.Message();
        }
    }
    if (!configured) {
        pauseMs_ = pauseMs_ == 0 ? FirstPauseMs : std::min(pauseMs_ * 2, LongestPauseMs);
        nextTryMs_ = nowMs() + pauseMs_;
        return false;
    }
    DescribeLocation();
    // The new number makes ExecInStream and EndStream turn away streams of the old session, and
    // the zero count makes the next BeginStream send its own BEGIN.
    ++session_;
    streams_ = 0;
    lost_ = false;
    lostCause_.clear();
    pauseMs_ = 0;
    return true;
}

// False while the try goes on.
bool PostgresConnection::StepReset() const
{
    const QCoreApplication* application = QCoreApplication::instance();
    const bool window = application && QThread::currentThread() == application->thread();
    const Clock::time_point until =
        window ? std::min(resetUntil_, Clock::now() + std::chrono::milliseconds(ReconnectWaitMs))
               : resetUntil_;
    // Carried over from the call before, because PQresetPoll must be resumed after the very wait
    // that its last step asked for.
    auto status = PostgresPollingStatusType(resetStatus_);
    // The empty stop token never asks to stop, so a reconnect does not raise EAbort.
    const bool ended = stepUntil(connection_.get(), PQresetPoll, status, until, {});
    resetStatus_ = status;
    // A try past its whole timeout counts as over too; its status is not OK, so Reconnect starts
    // the next pause.
    return ended || Clock::now() >= resetUntil_;
}

// The object is separate from the connection, which lets another thread cancel while this one
// waits in a statement. It stands for the present session only and must be taken again after a
// reconnect.
std::shared_ptr<pg_cancel> PostgresConnection::Canceller() const
{
    return std::shared_ptr<pg_cancel>(PQgetCancel(connection_.get()), PQfreeCancel);
}

// Only asks the server to stop; the outcome shows in the statement that is running, and a request
// that comes too late has no effect.
void PostgresConnection::Cancel(pg_cancel& canceller) noexcept
{
    std::array<char, 256> error{};
    PQcancel(&canceller, error.data(), int(error.size()));
}

void PostgresConnection::Lost(const QString& action) const
{
    // The first cause is kept until Reconnect succeeds, so that statements failing later in the
    // same outage still name what ended the session and not the latest failed try.
    if (lostCause_.isEmpty()) {
        const QString told = text(PQerrorMessage(connection_.get())).simplified();
        lostCause_ =
            told.isEmpty() ? tr("the server closed the connection without a reason") : told;
    }
    throw EConnectionLost(tr("Cannot %1 in \"%2\": the connection to the server was lost (%3). "
                             "What the grid shows stays; the table connects again by itself")
                              .arg(action, location_, lostCause_));
}

// A server that ends the session (shut down, or an administrator's command) says so with a
// SQLSTATE of class 57P or 08, sometimes before libpq has seen the connection close.
bool PostgresConnection::Ended(const PostgresResult& result) const
{
    const QString state = field(result, PG_DIAG_SQLSTATE);
    // 57P01, an administrator's shutdown, matches, while 57014, a cancelled statement, does not
    // and leaves the session in use.
    return PQstatus(connection_.get()) != CONNECTION_OK || state.startsWith(u"57P") ||
           state.startsWith(u"08");
}

// Always throws. The end of the session is tested first, since it decides what the caller can do,
// whatever else the result says.
void PostgresConnection::Fail(const PostgresResult& result, const QString& action) const
{
    const QString state = field(result, PG_DIAG_SQLSTATE);
    const QString message = Cause(result);
    if (lost_ || Ended(result)) {
        // libpq's own account of the end names the server's words and its own.
        const QString told = text(PQerrorMessage(connection_.get())).simplified();
        if (lostCause_.isEmpty())
            lostCause_ = told.isEmpty() ? message : told;
        Lost(action);
    }
    if (state == QLatin1String(queryCanceled))
        throw Exception(tr("Cannot %1 in \"%2\": the server stopped it after the statement "
                           "timeout of %3 s (%4)")
                            .arg(action, location_, seconds(statementTimeoutMs_), message));
    if (state == QLatin1String(insufficientPrivilege))
        throw Exception(tr("Cannot %1 in \"%2\": the user \"%3\" is not allowed to (%4)")
                            .arg(action, location_, text(PQuser(connection_.get())), message));
    // A cause of its own, by which PostgresColumnCursor knows that sending the batch again can
    // succeed.
    if (state == QLatin1String(serializationFailure))
        throw EngineError(EngineError::Cause::Changed,
                          tr("Cannot %1 in \"%2\": the server stopped it, since what it replays "
                             "from its primary changed what was read (%3)")
                              .arg(action, location_, message));
    // PostgresChangeWatch passes over this cause and keeps its session, where other errors make it
    // connect anew.
    if (state == QLatin1String(lockNotAvailable))
        throw EngineError(EngineError::Cause::Locked,
                          tr("Cannot %1 in \"%2\": another session holds the table locked; try "
                             "again when it has finished (%3)")
                              .arg(action, location_, message));
    throw Exception(tr("Cannot %1 in \"%2\": %3").arg(action, location_, message));
}

// All open streams share one transaction: the first begins it, a second only raises the count. If
// BEGIN fails, the count stays at 0. The number is read after Exec, which may itself have
// reconnected and raised it.
quint64 PostgresConnection::BeginStream(const QString& action) const
{
    if (streams_ == 0)
        Exec("BEGIN READ ONLY", action);
    ++streams_;
    return session_;
}

void PostgresConnection::EndStream(const QByteArray& name, quint64 session) const noexcept
{
    // The old session took its cursors with it, and streams_ now counts those of the new one, so
    // it must not be lowered.
    if (session != session_)
        return;
    // With two streams open, the first to end closes just its own cursor (2 to 1), and the second
    // commits (1 to 0), which ends the transaction for both.
    const QByteArray sql = --streams_ == 0 ? QByteArray("COMMIT") : "CLOSE " + name;
    PQclear(PQexec(connection_.get(), sql.constData()));
}

QByteArray PostgresConnection::NewCursorName() const
{
    // Reconnect does not reset the counter, so a name is not used again in a later session. The
    // names need no quoting.
    return "incsearch_read_" + QByteArray::number(++cursors_);
}

// Gives the name with its double quotes, any inside doubled: a"b becomes "a""b". It needs the
// connection because the escaping follows its encoding.
QByteArray PostgresConnection::Quote(const QString& identifier) const
{
    const QByteArray utf8 = identifier.toUtf8();
    char* quoted =
        PQescapeIdentifier(connection_.get(), utf8.constData(), std::size_t(utf8.size()));
    if (!quoted)
        throw Exception(tr("Cannot quote the name \"%1\" for \"%2\": %3")
                            .arg(identifier, location_, text(PQerrorMessage(connection_.get()))));
    QByteArray result(quoted);
    PQfreemem(quoted);
    return result;
}

// Empty when nothing is wrong. It parses without connecting, so it can judge an address before any
// session exists.
QString PostgresConnection::ConnectionProblem(const QString& connection)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(connection.toUtf8().constData(), &error);
    if (!options) {
        const QString reason = error ? text(error) : tr("out of memory");
        PQfreemem(error);
        return tr("its Connection is not a valid connection string: %1").arg(reason);
    }
    bool password = false;
    // The parser fills in only what the string itself says, so a password from the environment or
    // a password file is not counted. One given as empty is.
    for (const PQconninfoOption* option = options; option->keyword; ++option)
        password = password || (qstrcmp(option->keyword, "password") == 0 && option->val);
    PQconninfoFree(options);
    if (password)
        return tr("its Connection gives a password, which an alias file must not hold. Put the "
                  "password in ~/.pgpass (or the file PGPASSFILE names) or in the service's entry "
                  "of pg_service.conf");
    return {};
}
