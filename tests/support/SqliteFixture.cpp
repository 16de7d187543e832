/*
 * Gives tests a temporary folder with SQLite databases and an alias file, and points
 * INCSEARCH_ALIASES at that file for the fixture's lifetime. Alias helpers append sections to the
 * file, and database helpers run SQL through their own short connections. One helper runs a check
 * as an unprivileged user in a forked child, and Writer holds a database locked while it lives.
 */
#include "SqliteFixture.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sqlite3.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

SqliteFixture::SqliteFixture()
    : previousAliases_(qgetenv("INCSEARCH_ALIASES"))
{
    QDir(dir_.path()).mkdir(QStringLiteral("db"));
    AddAlias(QString::fromLatin1(Alias), QStringLiteral("db"));
    qputenv("INCSEARCH_ALIASES", QFile::encodeName(AliasFile()));
}

SqliteFixture::~SqliteFixture()
{
    // A variable that was set but empty counts as unset here.
    if (previousAliases_.isEmpty())
        qunsetenv("INCSEARCH_ALIASES");
    else
        qputenv("INCSEARCH_ALIASES", previousAliases_);
}

QString SqliteFixture::Folder() const
{
    return dir_.filePath(QStringLiteral("db"));
}

QString SqliteFixture::AliasFile() const
{
    return dir_.filePath(QStringLiteral("aliases.ini"));
}

void SqliteFixture::AddAlias(const QString& alias, const QString& path) const
{
    AddAliasSection(alias, {QStringLiteral("Path=") + path});
}

void SqliteFixture::AddDatabaseAlias(const QString& alias, const QString& file,
                                     const QString& table) const
{
    // The path is relative: file "a.db" gives "Database=db/a.db". An empty table name leaves out
    // the Table line.
    QStringList lines{QStringLiteral("Database=db/") + file};
    if (!table.isEmpty())
        lines.append(QStringLiteral("Table=") + table);
    AddAliasSection(alias, lines);
}

void SqliteFixture::AddAliasSection(const QString& alias, const QStringList& lines) const
{
    QFile file(AliasFile());
    // Appending keeps the sections added before; the first call creates the file.
    QVERIFY(file.open(QIODevice::Append | QIODevice::Text));
    file.write(QStringLiteral("[%1]\n%2\n").arg(alias, lines.join(u'\n')).toUtf8());
}

QString SqliteFixture::AsUnprivileged(const std::function<QString()>& check) const
{
    // Permission checks do not bind root, so only root needs the detour through a child; other
    // users run the check directly.
    if (geteuid() != 0)
        return check();
    // QTemporaryDir makes its folder for the owner alone, and nobody must be able to enter and
    // list it.
    QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                           QFileDevice::ExeOther);
    int channel[2];
    if (pipe(channel) != 0)
        return QStringLiteral("pipe failed");
    const pid_t child = fork();
    // The check runs on a copy of the process: only its returned text comes back through the pipe,
    // while changes it makes to variables are lost.
    if (child == 0) {
        close(channel[0]);
        constexpr gid_t nogroup = 65534;
        constexpr uid_t nobody = 65534;
        const QByteArray answer =
            setgroups(0, nullptr) == 0 && setgid(nogroup) == 0 && setuid(nobody) == 0
                ? check().toUtf8()
                : QByteArray("cannot become nobody");
        [[maybe_unused]] const ssize_t written = write(channel[1], answer.data(), answer.size());
        // Leaves without running destructors; otherwise the child's copy of the fixture could
        // remove the folder the parent still uses.
        _exit(0);
    }
    // The read loop ends only when no write end is open, including the parent's own copy.
    close(channel[1]);
    QByteArray answer;
    char buffer[4096];
    // Reading comes before waitpid, since an answer larger than the pipe's buffer would block the
    // child while the parent waited for it.
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, got);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return QString::fromUtf8(answer);
}

QString SqliteFixture::Create(const QString& fileName, const QStringList& statements) const
{
    const QString path = QDir(Folder()).filePath(fileName);
    Run(path, statements);
    return path;
}

void SqliteFixture::Run(const QString& path, const QStringList& statements)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    for (const QString& statement : statements) {
        char* error = nullptr;
        const int rc = sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, &error);
        // The message is copied before sqlite3_free releases it; error stays null on success.
        const QString message = QString::fromUtf8(error ? error : "");
        sqlite3_free(error);
        if (rc != SQLITE_OK) {
            // Closed before QFAIL, which returns from the function. Statements run before the
            // failing one keep their effect unless they opened a transaction.
            sqlite3_close(db);
            QFAIL(qPrintable(QStringLiteral("%1: %2").arg(statement, message)));
        }
    }
    sqlite3_close(db);
}

SqliteFixture::Writer::Writer(const QString& path)
{
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db_), SQLITE_OK);
    // EXCLUSIVE takes the lock at once, not at the first write. Other connections cannot write
    // meanwhile, nor read unless the database is in WAL mode.
    QCOMPARE(sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
}

SqliteFixture::Writer::~Writer()
{
    // Ends the transaction, and with it the lock, before closing.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
}
