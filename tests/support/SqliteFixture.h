#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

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
    // Adds an alias of one database file, `file` relative to the alias folder, with `table` as
    // its one table when given.
    void AddDatabaseAlias(const QString& alias, const QString& file,
                          const QString& table = {}) const;
    // Adds `[alias]` with the INI lines `lines`.
    void AddAliasSection(const QString& alias, const QStringList& lines) const;

    // Runs `check` as a user without privileges and returns what it returns: in a child process
    // that drops to "nobody" when the test runs as root (which reads any file whatever its
    // mode), else right here. The temporary folder is made searchable for that user.
    QString AsUnprivileged(const std::function<QString()>& check) const;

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
