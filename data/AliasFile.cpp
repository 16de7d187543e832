/*
 * Turns an alias and a table name into the address of a database, as one INI file defines it. The
 * constructor checks the file and keeps only its path; Find then has ReadSection copy the alias's
 * section and Address turn that into a TableAddress. The driver decides the branch: one that takes
 * a connection goes through ServerAddress, any other uses Path or Database as a file location. An
 * absent alias gives nullopt, while a section that contradicts itself raises Exception.
 */
#include "data/AliasFile.h"

#include "core/Exception.h"
#include "core/PathCheck.h"
#include "data/Drivers.h"
#include "data/engine/Driver.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>

#include <map>

struct AliasFile::Section {
    QString Name;
    // Keys in lower case: an INI file's keys are not case-sensitive to its reader.
    std::map<QString, QString> Values;

    // Expects `key` in lower case. An absent key and one with no text both give an empty string,
    // which the callers take as not given.
    QString Value(const char* key) const
    {
        const auto found = Values.find(QString::fromLatin1(key));
        return found == Values.end() ? QString() : found->second;
    }
};

namespace {
// QSettings splits a value at its commas; the alias file means the text as written.
QString textOf(const QVariant& value)
{
    return value.typeId() == QMetaType::QStringList ? value.toStringList().join(u',')
                                                    : value.toString();
}
} // namespace

AliasFile::AliasFile(QString path, const QString& named)
    : path_(std::move(path))
{
    PathCheck::RequireReadableFile(path_, named);
    const QSettings settings(path_, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        throw Exception(tr("The alias file \"%1\" is not an INI file of aliases").arg(path_));
}

std::optional<TableAddress> AliasFile::Find(const QString& alias, const QString& tableName) const
{
    const std::optional<Section> section = ReadSection(alias);
    if (!section)
        return std::nullopt;
    return Address(*section, tableName);
}

std::optional<AliasFile::Section> AliasFile::ReadSection(const QString& alias) const
{
    // Opened anew for each lookup, as only the path is kept between calls.
    QSettings settings(path_, QSettings::IniFormat);
    const QStringList groups = settings.childGroups();
    for (const QString& group : groups) {
        // The first group that matches wins; its spelling in the file, not the caller's, becomes
        // Name and so shows in messages.
        if (group.compare(alias, Qt::CaseInsensitive) != 0)
            continue;
        Section section{group, {}};
        settings.beginGroup(group);
        const QStringList keys = settings.childKeys();
        // Keys that differ only in case share one entry, and the last one read stays.
        for (const QString& key : keys)
            section.Values[key.toLower()] = textOf(settings.value(key)).trimmed();
        return section;
    }
    return std::nullopt;
}

QString AliasFile::Resolve(const QString& path) const
{
    // mid(1) drops the tilde and keeps the slash: ~/data gives the home folder plus /data. A form
    // such as ~ann/data is not expanded and counts as a relative path.
    if (path == u'~' || path.startsWith(QStringLiteral("~/")))
        return QDir::cleanPath(QDir::homePath() + path.mid(1));
    // An absolute path passes unchanged but for cleaning; for an alias file in /etc/app, ../db
    // gives /etc/db.
    return QDir::cleanPath(QFileInfo(path_).absoluteDir().absoluteFilePath(path));
}

TableAddress AliasFile::Address(const Section& section, const QString& tableName) const
{
    TableAddress address;
    address.Alias = section.Name;
    address.DefinedIn = path_;
    address.AliasFilePath = path_;
    address.AskedName = tableName;
    address.FixedTable = section.Value("table");
    const QString driver = section.Value("driver");
    // No Driver means SQLite. The address takes the engine's own name below, not the spelling in
    // the file.
    const Driver* engine = Drivers::Find(driver.isEmpty() ? QStringLiteral("SQLite") : driver);
    if (!engine)
        throw Exception(
            tr("Database alias \"%1\" in \"%2\" names the driver \"%3\", which is not "
               "known (known drivers: %4)")
                .arg(section.Name, path_, driver, Drivers::Names().join(QStringLiteral(", "))));
    address.Database.Driver = engine->Name();
    if (engine->TakesConnection()) {
        ServerAddress(section, *engine, address.Database);
        return address;
    }
    if (!section.Value("connection").isEmpty() || !section.Value("schema").isEmpty())
        throw Exception(tr("Database alias \"%1\" in \"%2\" gives Connection or Schema, which "
                           "reach a database server; give Driver=PostgreSQL for a server, or "
                           "Path or Database for SQLite files")
                            .arg(section.Name, path_));
    const QString folder = section.Value("path");
    const QString database = section.Value("database");
    if (!folder.isEmpty() && !database.isEmpty())
        throw Exception(tr("Database alias \"%1\" in \"%2\" gives both Path and Database; give "
                           "one: Path for a folder of database files, Database for one database "
                           "file")
                            .arg(section.Name, path_));
    if (folder.isEmpty() && database.isEmpty())
        throw Exception(tr("Database alias \"%1\" in \"%2\" gives neither Path (a folder of "
                           "database files) nor Database (one database file)")
                            .arg(section.Name, path_));
    if (!database.isEmpty()) {
        // The database file is settled without the table name, which may be empty here and goes
        // along in AskedName.
        address.Database.Location = Resolve(database);
        return address;
    }
    const QString resolved = Resolve(folder);
    PathCheck::RequireFolder(
        resolved, tr("the folder \"%1\" of database alias \"%2\"").arg(resolved, section.Name));
    if (tableName.isEmpty())
        throw Exception(tr("No table name given for database alias \"%1\"").arg(section.Name));
    // With Path the table name picks the file: Path=data and parts.db give parts.db inside the
    // data folder beside the alias file.
    address.Database.Location = QDir(resolved).filePath(tableName);
    return address;
}

void AliasFile::ServerAddress(const Section& section, const Driver& engine,
                              DatabaseAddress& database) const
{
    if (!section.Value("path").isEmpty() || !section.Value("database").isEmpty())
        throw Exception(tr("Database alias \"%1\" in \"%2\" gives Path or Database, which name "
                           "SQLite files; a %3 alias gives Connection= (a connection string such "
                           "as \"host=db.example dbname=shop user=clerk\", or service=NAME)")
                            .arg(section.Name, path_, engine.Name()));
    database.Location = section.Value("connection");
    if (database.Location.isEmpty())
        throw Exception(tr("Database alias \"%1\" in \"%2\" gives no Connection: a connection "
                           "string such as \"host=db.example dbname=shop user=clerk\", or "
                           "service=NAME")
                            .arg(section.Name, path_));
    database.Schema = section.Value("schema");
    // Without the key the timeout keeps the value `database` came with.
    if (const QString timeout = section.Value("statementtimeout"); !timeout.isEmpty())
        database.StatementTimeoutMs = StatementTimeoutMs(section, timeout);
    // Asked last, since the engine needs the address with its location, schema and timeout filled
    // in.
    if (const QString problem = engine.AddressProblem(database); !problem.isEmpty())
        throw Exception(
            tr("Database alias \"%1\" in \"%2\": %3").arg(section.Name, path_, problem));
}

int AliasFile::StatementTimeoutMs(const Section& section, const QString& seconds) const
{
    bool ok = false;
    // The C locale reads 1.5 alike whatever the user's language.
    const double value = QLocale::c().toDouble(seconds, &ok);
    if (!ok || value < 0.001 || value > 86400)
        throw Exception(tr("Database alias \"%1\" in \"%2\" gives StatementTimeout=%3, which is "
                           "no number of seconds from 0.001 to 86400")
                            .arg(section.Name, path_, seconds));
    // Rounds to the nearest millisecond: 0.0126 gives 13. Within the bounds the result runs from 1
    // to 86400000, which an int holds.
    return int(value * 1000 + 0.5);
}
