/*
 * Wraps one temporary server for tests: the constructor clears libpq's variables and starts the
 * server, the destructor stops it and puts the variables back. SQL helpers pass through to the
 * server and turn its exceptions into test failures. The log settings given at the start fix the
 * line format that StatementsOf later parses, so the two must change together.
 */
#include "PostgresFixture.h"

#include "data/records/WorkerReaper.h"

#include <QRegularExpression>
#include <QTest>

#include <stdexcept>

namespace {
// libpq's environment variables that could point the tests at another server or password.
constexpr const char* libpqVariables[] = {
    "PGHOST",    "PGHOSTADDR", "PGPORT",     "PGDATABASE",    "PGUSER",      "PGPASSWORD",
    "PGSERVICE", "PGOPTIONS",  "PGPASSFILE", "PGSERVICEFILE", "PGSYSCONFDIR"};
} // namespace

PostgresFixture::PostgresFixture()
{
    for (const char* variable : libpqVariables) {
        // Only variables that were set are saved, so the destructor can leave the others unset
        // rather than set to an empty value.
        if (qEnvironmentVariableIsSet(variable))
            environment_.emplace(variable, qgetenv(variable));
        qunsetenv(variable);
    }
    // The server's user must reach its own folder inside ours.
    QFile::setPermissions(folder_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ExeOther);
    // Nothing creates this path. Naming it explicitly keeps libpq from falling back to its default
    // places, such as the password file in the home folder.
    const QByteArray nowhere = QFile::encodeName(folder_.filePath(QStringLiteral("none")));
    qputenv("PGPASSFILE", nowhere);
    qputenv("PGSERVICEFILE", nowhere);
    qputenv("PGSYSCONFDIR", nowhere);
    server_ = std::make_unique<PostgresServer>(
        folder_.filePath(QStringLiteral("server")),
        QStringList{QStringLiteral("autovacuum=off"), QStringLiteral("log_statement=all"),
                    QStringLiteral("log_line_prefix=%a|%p|")});
}

PostgresFixture::~PostgresFixture()
{
    // Workers of tables closed before are destroyed on the reaper's thread, still connected:
    // they go before the server does.
    WorkerReaper::Instance().Wait();
    server_.reset();
    // Clears all of them first, since the constructor itself set three that may have had no value
    // before.
    for (const char* variable : libpqVariables)
        qunsetenv(variable);
    for (const auto& [variable, value] : environment_)
        qputenv(variable.constData(), value);
}

void PostgresFixture::Exec(const QString& sql, const QString& database) const
{
    try {
        server_->Exec(sql, database);
    } catch (const std::runtime_error& error) {
        QFAIL(error.what());
    }
}

QString PostgresFixture::Value(const QString& sql, const QString& database) const
{
    try {
        return server_->Value(sql, database);
    } catch (const std::runtime_error& error) {
        // QFAIL ends in a plain return, which a function with a result cannot use, so the failure
        // is recorded directly and an empty string returned.
        QTest::qFail(error.what(), __FILE__, __LINE__);
        return {};
    }
}

QStringList PostgresFixture::AliasLines(const QStringList& more, const QString& database,
                                        const QString& user) const
{
    return QStringList{
               QStringLiteral("Driver=PostgreSQL"),
               QStringLiteral("Connection=\"%1\"").arg(server_->Connection(database, user))} +
           more;
}

int PostgresFixture::TerminateSessions(const QString& where) const
{
    // The WHERE clause picks the sessions before the aggregate calls pg_terminate_backend on each.
    // A failed query gives an empty string, hence 0.
    return Value(QStringLiteral("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                "WHERE application_name = 'incsearch' AND (%1)")
                     .arg(where))
        .toInt();
}

QStringList PostgresFixture::StatementsOf(const QString& application) const
{
    // Follows the prefix "%a|%p|": from "incsearch|4711|LOG:  execute q1: SELECT 1" it captures
    // "incsearch" and "SELECT 1". The dot stops at a line end, so a statement of several lines
    // yields its first.
    static const QRegularExpression statement(QStringLiteral("^([^|\\n]*)\\|\\d+\\|LOG:  "
                                                             "(?:statement|execute [^:]*): (.*)$"),
                                              QRegularExpression::MultilineOption);
    QStringList statements;
    for (const QRegularExpressionMatch& match : statement.globalMatch(server_->Log())) {
        if (match.captured(1) == application)
            statements.append(match.captured(2));
    }
    return statements;
}
