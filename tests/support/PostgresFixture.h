#pragma once

#include "PostgresServer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <memory>

// The private PostgreSQL server that one test executable shares: made in initTestCase, gone in
// cleanupTestCase (starting one costs a second or two). Its cluster lives in a temporary folder
// and logs every statement with the session's application name, so a test can see what our
// sessions sent. libpq's environment is cleared for the fixture's lifetime, so that no
// developer's PGHOST, ~/.pgpass or service file reaches the tests.
class PostgresFixture {
public:
    // Raises std::runtime_error when the server cannot start.
    PostgresFixture();
    ~PostgresFixture();

    const PostgresServer& Server() const { return *server_; }
    PostgresServer& Server() { return *server_; }

    // Runs `sql` as the superuser; a failure fails the test with the server's message.
    void Exec(const QString& sql,
              const QString& database = QString::fromLatin1(PostgresServer::Database)) const;
    QString Value(const QString& sql,
                  const QString& database = QString::fromLatin1(PostgresServer::Database)) const;

    // The lines of an alias section reaching `database` as `user`, with `more` lines after.
    QStringList
    AliasLines(const QStringList& more = {},
               const QString& database = QString::fromLatin1(PostgresServer::Database),
               const QString& user = QString::fromLatin1(PostgresServer::Superuser)) const;

    // Ends every session our program holds (application_name "incsearch") for which `where`,
    // a condition on pg_stat_activity, holds; returns how many it ended.
    int TerminateSessions(const QString& where = QStringLiteral("true")) const;

    // The statements that sessions of application `application` sent, in order.
    QStringList StatementsOf(const QString& application) const;

private:
    QTemporaryDir folder_;
    std::map<QByteArray, QByteArray> environment_;
    std::unique_ptr<PostgresServer> server_;
};
