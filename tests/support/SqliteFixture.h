#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

struct sqlite3;

// Small SQLite files for the data tests, in a temporary folder that the alias TESTDB names
// through an alias file set in INCSEARCH_ALIASES for the test's lifetime.
class SqliteFixture {
public:
    SqliteFixture();
    ~SqliteFixture();

    static constexpr const char* Alias = "TESTDB";

    // Creates `fileName` in the alias folder by running `statements` on it.
    QString Create(const QString& fileName, const QStringList& statements) const;
    // Runs `statements` on the file at `path`, writable.
    static void Run(const QString& path, const QStringList& statements);

    QString Folder() const;
    QString AliasFile() const;
    // Adds `[alias] Path=path` to the alias file.
    void AddAlias(const QString& alias, const QString& path) const;

    // Holds a file exclusively, as a writer does while committing, until destroyed.
    class Writer {
    public:
        explicit Writer(const QString& path);
        ~Writer();

    private:
        sqlite3* db_ = nullptr;
    };

private:
    QTemporaryDir dir_;
    QByteArray previousAliases_;
};
