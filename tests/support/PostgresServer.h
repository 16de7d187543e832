#pragma once

#include <QString>
#include <QStringList>

#include <memory>

#include <sys/types.h>

struct pg_conn;

// A private PostgreSQL server for one test run or benchmark run: a cluster in a folder of its
// own (made with initdb the first time), listening only on a Unix socket in that folder, run as
// "nobody" when we are root (the server refuses to run as root). It is our child process and
// stops with this object; should we die without running the destructor, the kernel sends it
// SIGQUIT (its parent-death signal), so a crashed test leaves no server behind.
//
// Failures raise std::runtime_error with the server's own words.
class PostgresServer {
public:
    static constexpr const char* Superuser = "incsearch";
    static constexpr const char* Database = "incsearch";
    // A role that must log in with a password (scram-sha-256); every other one is trusted.
    static constexpr const char* PasswordUser = "incsearch_password";

    // Starts the server of `folder`; `settings` are extra "name=value" server settings.
    PostgresServer(const QString& folder, const QStringList& settings = {});
    // Starts a streaming standby of `primary` in `folder`, made the first time as a base backup
    // of it (pg_basebackup -R): it replays what the primary writes and serves reads.
    PostgresServer(const QString& folder, const PostgresServer& primary,
                   const QStringList& settings = {});
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    const QString& SocketFolder() const { return folder_; }
    pid_t Pid() const { return pid_; }
    // A fast shutdown, as `pg_ctl stop -m fast` makes: sessions are ended, the cluster stays.
    void Shutdown();
    // Starts the stopped server again with the settings it had.
    void StartAgain();
    bool Running() const { return pid_ > 0; }
    // Shutdown, then StartAgain: `pg_ctl restart -m fast`.
    void Restart();

    // The server's log so far.
    QString Log() const;
    // A libpq connection string to `database` as `user`.
    QString Connection(const QString& database = QString::fromLatin1(Database),
                       const QString& user = QString::fromLatin1(Superuser)) const;

    // Waits until a standby has replayed everything its primary had written when asked.
    void WaitForReplay(const PostgresServer& primary) const;

    // Runs `sql` (any number of statements) on `database` as the superuser.
    void Exec(const QString& sql, const QString& database = QString::fromLatin1(Database)) const;
    // The first column of the first row that `sql` gives, as text; empty when there is none.
    QString Value(const QString& sql,
                  const QString& database = QString::fromLatin1(Database)) const;

    // A session of its own, for a test that holds a lock or a transaction open while the
    // program works.
    class Session {
    public:
        explicit Session(const QString& connection);
        ~Session();
        void Exec(const QString& sql) const;

    private:
        pg_conn* connection_;
    };

private:
    PostgresServer(const QString& folder, const PostgresServer* primary,
                   const QStringList& settings);
    void InitializeCluster() const;
    void CopyCluster(const PostgresServer& primary) const;
    void Start(const QStringList& settings);
    void WaitUntilReady() const;
    void Stop();

    QString folder_;
    QString data_;
    QStringList settings_;
    pid_t pid_ = -1;
};
