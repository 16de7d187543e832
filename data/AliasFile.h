#pragma once

#include "data/TableAddress.h"

#include <QCoreApplication>
#include <QString>

#include <optional>

class Driver;

// One INI file of database aliases (see DatabaseRegistry for its keys). Read with QSettings,
// so a value holding a comma, a semicolon or a backslash must be put in double quotes.
class AliasFile {
    Q_DECLARE_TR_FUNCTIONS(AliasFile)

public:
    // Raises Exception naming the file as `named` says ("the alias file \"x.ini\"") when it
    // cannot be read or is not an INI file.
    AliasFile(QString path, const QString& named);

    const QString& Path() const { return path_; }
    // Where the table `tableName` of `alias` (case-insensitive) lies; none when the file does
    // not define the alias. Raises Exception naming the alias and the file when its section is
    // wrong: an unknown driver, both Path and Database or neither, a Path that is not a folder;
    // for a server, no Connection, a Path or Database, a password in the Connection.
    std::optional<TableAddress> Find(const QString& alias, const QString& tableName) const;

private:
    struct Section;
    std::optional<Section> ReadSection(const QString& alias) const;
    // `path` as the file means it: ~/ is the home folder, a relative path is relative to the
    // file's own folder.
    QString Resolve(const QString& path) const;
    TableAddress Address(const Section& section, const QString& tableName) const;
    // The Connection, Schema and StatementTimeout of an alias of a database server.
    void ServerAddress(const Section& section, const Driver& engine,
                       DatabaseAddress& database) const;
    int StatementTimeoutMs(const Section& section, const QString& seconds) const;

    QString path_;
};
