/*
 * Runs a PostgreSQL server as a child process and talks to it through libpq. Construction prepares
 * the folder, creates or copies a cluster if none is there, forks the server, then polls until it
 * takes connections. The process id is the shared state: Start sets it, WaitUntilReady and Stop
 * wait on it, and Stop resets it. Queries open a fresh connection per call, while Session keeps
 * one open. Failures in the helpers are thrown as exceptions carrying the program's or server's
 * output.
 */
#include "PostgresServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <libpq-fe.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
constexpr const char* binaries = "/usr/lib/postgresql/15/bin/";
constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;
constexpr auto readyWithin = std::chrono::seconds(60);
constexpr auto stoppedWithin = std::chrono::seconds(30);

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

bool asRoot()
{
    return geteuid() == 0;
}

// The server's programs run as "nobody" when we are root, else as ourselves.
QStringList unprivileged(const QString& program, const QStringList& arguments)
{
    // Root goes through setpriv, which changes user, group and supplementary groups and then runs
    // the program in its own place, so exit code and output are the program's.
    if (!asRoot())
        return QStringList{program} + arguments;
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"),
                       QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                       program} +
           arguments;
}

void runToEnd(const QStringList& command)
{
    QProcess process;
    // Error output joins standard output, so the exception below shows both. A program that cannot
    // be started, runs over two minutes, crashes or returns nonzero ends up there.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.front(), command.mid(1));
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        fail(QStringLiteral("%1 failed: %2")
                 .arg(command.join(u' '), QString::fromLocal8Bit(process.readAll())));
}

struct ConnectionCloser {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};

std::unique_ptr<PGconn, ConnectionCloser> connect(const QString& connection)
{
    // PQconnectdb gives a handle even when connecting fails, and that handle holds the error text.
    // Owning it at once means it is closed when fail throws.
    std::unique_ptr<PGconn, ConnectionCloser> handle(PQconnectdb(connection.toUtf8().constData()));
    if (PQstatus(handle.get()) != CONNECTION_OK)
        fail(QStringLiteral("cannot connect to the test server (%1): %2")
                 .arg(connection, QString::fromUtf8(PQerrorMessage(handle.get()))));
    return handle;
}

QString runSql(PGconn* connection, const QString& sql)
{
    // PQexec runs all statements of the string but returns the last result only, so a value comes
    // from the last statement. Without explicit transaction commands they form one transaction: an
    // error undoes the earlier ones too.
    PGresult* result = PQexec(connection, sql.toUtf8().constData());
    const ExecStatusType status = PQresultStatus(result);
    const QString value = status == PGRES_TUPLES_OK && PQntuples(result) > 0
                              ? QString::fromUtf8(PQgetvalue(result, 0, 0))
                              : QString();
    // Value and error are copied into QStrings before PQclear frees the memory they point to.
    const QString error = QString::fromUtf8(PQresultErrorMessage(result));
    PQclear(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        fail(QStringLiteral("%1: %2").arg(sql.left(300), error));
    return value;
}
} // namespace

PostgresServer::PostgresServer(const QString& folder, const QStringList& settings)
    : PostgresServer(folder, nullptr, settings)
{
}

PostgresServer::PostgresServer(const QString& folder, const PostgresServer& primary,
                               const QStringList& settings)
    : PostgresServer(folder, &primary, settings)
{
}

PostgresServer::PostgresServer(const QString& folder, const PostgresServer* primary,
                               const QStringList& settings)
    : folder_(QDir(folder).absolutePath())
    , data_(folder_ + QStringLiteral("/data"))
    , settings_(settings)
{
    // The order matters: the folder must exist before it changes owner, and it must belong to
    // nobody before initdb or pg_basebackup, running as that user, creates the data folder inside
    // it.
    QDir().mkpath(folder_);
    // The server insists on a data folder of its own user, closed to everyone else.
    if (asRoot() && chown(QFile::encodeName(folder_).constData(), nobody, nogroup) != 0)
        fail(QStringLiteral("cannot give %1 to nobody").arg(folder_));
    QFile::setPermissions(folder_,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // PG_VERSION is part of every cluster, so its presence means an earlier run's cluster is
    // reused as it is. Otherwise a new one is made, from the primary if there is one.
    if (!QFile::exists(data_ + QStringLiteral("/PG_VERSION"))) {
        if (primary)
            CopyCluster(*primary);
        else
            InitializeCluster();
    }
    Start(settings);
    // A standby takes reads once it has replayed a snapshot of the primary's transactions,
    // which an idle primary logs every 15 s, and at each checkpoint.
    if (primary)
        primary->Exec(QStringLiteral("CHECKPOINT"), QStringLiteral("postgres"));
    WaitUntilReady();
    // A standby is read-only and gets its databases from the primary, so it must not reach the
    // CREATE DATABASE below.
    if (primary)
        return;
    // CREATE DATABASE has no IF NOT EXISTS, so the catalog is asked first. Both steps connect to
    // "postgres", which initdb creates, because the test database may not exist yet.
    if (Value(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = '%1'")
                  .arg(QString::fromLatin1(Database)),
              QStringLiteral("postgres"))
            .isEmpty())
        Exec(QStringLiteral("CREATE DATABASE %1").arg(QString::fromLatin1(Database)),
             QStringLiteral("postgres"));
}

PostgresServer::~PostgresServer()
{
    Stop();
}

void PostgresServer::InitializeCluster() const
{
    // initdb refuses a folder that is not empty, so remains without a PG_VERSION file are cleared
    // first.
    QDir(data_).removeRecursively();
    runToEnd(unprivileged(QString::fromLatin1(binaries) + QStringLiteral("initdb"),
                          {QStringLiteral("--pgdata=") + data_,
                           QStringLiteral("--username=") + QString::fromLatin1(Superuser),
                           QStringLiteral("--auth=trust"), QStringLiteral("--encoding=UTF8"),
                           QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--no-sync"),
                           QStringLiteral("--no-instructions")}));
    QFile hba(data_ + QStringLiteral("/pg_hba.conf"));
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("cannot write %1").arg(hba.fileName()));
    // The first matching line decides, so the password role must stand before the line that trusts
    // everyone. "all" does not cover replication connections, which pg_basebackup and a standby
    // need, hence the third line. Truncating the file keeps its owner, so the server can still
    // read it after root has written it.
    hba.write(QStringLiteral("local all %1 scram-sha-256\nlocal all all trust\n"
                             "local replication all trust\n")
                  .arg(QString::fromLatin1(PasswordUser))
                  .toUtf8());
}

// A base backup that streams the log it needs, with the settings that make it follow the
// primary (standby.signal, primary_conninfo).
void PostgresServer::CopyCluster(const PostgresServer& primary) const
{
    QDir(data_).removeRecursively();
    // The primary must be running: the backup connects to its socket as the superuser.
    runToEnd(unprivileged(
        QString::fromLatin1(binaries) + QStringLiteral("pg_basebackup"),
        {QStringLiteral("--pgdata=") + data_, QStringLiteral("--host=") + primary.SocketFolder(),
         QStringLiteral("--port=5432"),
         QStringLiteral("--username=") + QString::fromLatin1(Superuser),
         QStringLiteral("--write-recovery-conf"), QStringLiteral("--wal-method=stream"),
         QStringLiteral("--no-sync"), QStringLiteral("--checkpoint=fast")}));
}

void PostgresServer::WaitForReplay(const PostgresServer& primary) const
{
    // The position is read once, so what the primary writes later is not waited for. With
    // "0/3000060" written, the loop ends when the standby's replay position is that or higher. A
    // null position compares to null, which arrives as an empty string and keeps the loop going.
    const QString written = primary.Value(QStringLiteral("SELECT pg_current_wal_insert_lsn()"));
    const auto deadline = std::chrono::steady_clock::now() + readyWithin;
    while (Value(QStringLiteral("SELECT pg_last_wal_replay_lsn() >= '%1'").arg(written)) != u"t") {
        if (std::chrono::steady_clock::now() > deadline)
            fail(QStringLiteral("the standby has not replayed %1 after a minute").arg(written));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The child drops its privileges first and asks for its parent-death signal after, since a
// change of user clears it; everything it needs is made before the fork.
void PostgresServer::Start(const QStringList& settings)
{
    QStringList arguments{QString::fromLatin1(binaries) + QStringLiteral("postgres"),
                          QStringLiteral("-D"), data_};
    // An empty listen_addresses turns TCP off. The port can be the same for every server, since it
    // only names the socket file within each server's own folder. The caller's settings follow
    // these, and for a repeated name the later -c wins.
    const QStringList fixed{QStringLiteral("listen_addresses="),
                            QStringLiteral("unix_socket_directories=") + folder_,
                            QStringLiteral("port=5432"),
                            QStringLiteral("fsync=off"),
                            QStringLiteral("full_page_writes=off"),
                            QStringLiteral("synchronous_commit=off")};
    for (const QString& setting : fixed + settings)
        arguments << QStringLiteral("-c") << setting;
    // Two passes, because argv points into the byte arrays of storage: these must be complete
    // first and stay alive until execv.
    std::vector<QByteArray> storage;
    for (const QString& argument : std::as_const(arguments))
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const QByteArray log = QFile::encodeName(folder_ + QStringLiteral("/server.log"));
    const bool drop = asRoot();
    // Taken before the fork, so the child can compare it with getppid later.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0)
        fail(QStringLiteral("cannot start the test server: fork failed"));
    if (pid_ > 0)
        return;
    // Opened in append mode, so a restart keeps the earlier lines and Log covers all runs. When
    // root, opening it here also comes before the rights are dropped, and fchown then hands it to
    // nobody.
    const int output = open(log.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (output < 0 || dup2(output, STDOUT_FILENO) < 0 || dup2(output, STDERR_FILENO) < 0)
        _exit(126);
    // setuid comes last: it gives up the rights that fchown, setgroups and setgid need. The child
    // leaves by _exit, so that it does not run the exit handlers it inherited from the test.
    if (drop && (fchown(output, nobody, nogroup) != 0 || setgroups(0, nullptr) != 0 ||
                 setgid(nogroup) != 0 || setuid(nobody) != 0))
        _exit(126);
    // If the parent died before prctl took effect, no signal would ever come. The parent id has
    // changed in that case, and the child leaves by itself.
    if (prctl(PR_SET_PDEATHSIG, SIGQUIT) != 0 || getppid() != parent)
        _exit(126);
    // A process group of its own keeps a Ctrl+C in the terminal from reaching the server directly.
    setpgid(0, 0);
    execv(argv.front(), argv.data());
    _exit(127);
}

void PostgresServer::WaitUntilReady() const
{
    const QByteArray connection = Connection(QStringLiteral("postgres")).toUtf8();
    const auto deadline = std::chrono::steady_clock::now() + readyWithin;
    // PQping needs no valid login, and it reports OK only when the server accepts connections;
    // while it is still starting or replaying, the loop goes on.
    while (PQping(connection.constData()) != PQPING_OK) {
        int status = 0;
        // A child that has already exited, whether in the steps before execv or as the server
        // itself, is noticed here at once instead of after the full minute.
        if (waitpid(pid_, &status, WNOHANG) == pid_)
            fail(QStringLiteral("the test server did not start: %1").arg(Log()));
        if (std::chrono::steady_clock::now() > deadline)
            fail(QStringLiteral("the test server is not ready after a minute: %1").arg(Log()));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A fast shutdown: sessions are ended, the cluster is left clean for a next run.
void PostgresServer::Stop()
{
    // Makes a second call harmless, as when the destructor follows Shutdown.
    if (pid_ <= 0)
        return;
    // SIGINT asks the server for a fast shutdown; SIGTERM would wait for sessions to leave.
    kill(pid_, SIGINT);
    const auto deadline = std::chrono::steady_clock::now() + stoppedWithin;
    int status = 0;
    // Zero means still running. Any other result ends the loop, and a child that has exited is
    // reaped by the same call. After 30 seconds SIGKILL follows, with a blocking wait to reap it.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

void PostgresServer::Shutdown()
{
    Stop();
}

void PostgresServer::StartAgain()
{
    // Call this on a stopped server only: Start overwrites the process id, and a server still
    // running could no longer be stopped through this object.
    Start(settings_);
    WaitUntilReady();
}

void PostgresServer::Restart()
{
    Shutdown();
    StartAgain();
}

QString PostgresServer::Log() const
{
    QFile log(folder_ + QStringLiteral("/server.log"));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

QString PostgresServer::Connection(const QString& database, const QString& user) const
{
    // libpq takes a host that begins with a slash as a socket folder, which is why folder_ is made
    // absolute.
    return QStringLiteral("host=%1 port=5432 dbname=%2 user=%3").arg(folder_, database, user);
}

void PostgresServer::Exec(const QString& sql, const QString& database) const
{
    // The temporary handle lives to the end of the full expression, so the connection closes after
    // runSql. Settings, locks or an open transaction do not carry over to the next call; use
    // Session for that.
    runSql(connect(Connection(database)).get(), sql);
}

QString PostgresServer::Value(const QString& sql, const QString& database) const
{
    return runSql(connect(Connection(database)).get(), sql);
}

PostgresServer::Session::Session(const QString& connection)
    : connection_(connect(connection).release())
{
}

PostgresServer::Session::~Session()
{
    PQfinish(connection_);
}

void PostgresServer::Session::Exec(const QString& sql) const
{
    runSql(connection_, sql);
}
