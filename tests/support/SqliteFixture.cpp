#include "SqliteFixture.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sqlite3.h>

SqliteFixture::SqliteFixture()
    : previousAliases_(qgetenv("INCSEARCH_ALIASES"))
{
    QDir(dir_.path()).mkdir(QStringLiteral("db"));
    AddAlias(QString::fromLatin1(Alias), QStringLiteral("db"));
    qputenv("INCSEARCH_ALIASES", QFile::encodeName(AliasFile()));
}

SqliteFixture::~SqliteFixture()
{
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
    QFile file(AliasFile());
    QVERIFY(file.open(QIODevice::Append | QIODevice::Text));
    file.write(QStringLiteral("[%1]\nPath=%2\n").arg(alias, path).toUtf8());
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
        const QString message = QString::fromUtf8(error ? error : "");
        sqlite3_free(error);
        if (rc != SQLITE_OK) {
            sqlite3_close(db);
            QFAIL(qPrintable(QStringLiteral("%1: %2").arg(statement, message)));
        }
    }
    sqlite3_close(db);
}

SqliteFixture::Writer::Writer(const QString& path)
{
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db_), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
}

SqliteFixture::Writer::~Writer()
{
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
}
