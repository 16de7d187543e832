/*
 * Turns an alias and a table name into a TableAddress and keeps the list of open tables. Resolve
 * gets the address from Find, then adds this run's settings: the busy timeout and a table picked
 * through ChooseTable. Find tries its sources in order and raises an Exception when none knows the
 * alias. One shared instance holds the state, without locking. Opened and Closed maintain the list
 * that CloseAll works through.
 */
#include "data/DatabaseRegistry.h"

#include "core/Exception.h"
#include "data/AliasFile.h"
#include "data/Table.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
const QString demoAlias = QStringLiteral("DBDEMOS");

bool isDemo(const QString& alias)
{
    return alias.compare(demoAlias, Qt::CaseInsensitive) == 0;
}

// The alias files in force, in lookup order: INCSEARCH_ALIASES's, which must exist, then the
// user's, when there is one.
QList<AliasFile> aliasFiles()
{
    // Rebuilt for each lookup, so a user's file created while the program runs counts from the
    // next Resolve on.
    QList<AliasFile> files;
    const QString named = qEnvironmentVariable("INCSEARCH_ALIASES");
    if (!named.isEmpty())
        files.append(AliasFile(
            named,
            DatabaseRegistry::tr("the alias file \"%1\" named by INCSEARCH_ALIASES").arg(named)));
    const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/incsearch/aliases.ini");
    if (QFileInfo::exists(user))
        files.append(AliasFile(user, DatabaseRegistry::tr("the alias file \"%1\"").arg(user)));
    return files;
}

// Installed, the demo lies in <prefix>/share/incsearch/demo beside <prefix>/bin; run from the
// build tree, in the build's own demo folder (unless built for a package).
QString demoFolder()
{
    QStringList candidates;
    // applicationDirPath needs an application object; without one, only the build folder, if
    // compiled in, is tried.
    if (QCoreApplication::instance())
        candidates.append(QCoreApplication::applicationDirPath() +
                          QStringLiteral("/" INCSEARCH_INSTALLED_DEMO_FROM_BIN));
#ifdef INCSEARCH_BUILD_DEMO_DIR
    candidates.append(QStringLiteral(INCSEARCH_BUILD_DEMO_DIR));
#endif
    for (const QString& candidate : std::as_const(candidates)) {
        if (QFileInfo(candidate).isDir())
            return QDir::cleanPath(candidate);
    }
    QStringList quoted;
    for (const QString& candidate : std::as_const(candidates))
        quoted.append(DatabaseRegistry::tr("\"%1\"").arg(candidate));
    throw Exception(DatabaseRegistry::tr("The demo folder of database alias \"%1\" is missing; "
                                         "looked in %2")
                        .arg(demoAlias, quoted.join(DatabaseRegistry::tr(" and "))));
}
} // namespace

DatabaseRegistry& DatabaseRegistry::Instance()
{
    static DatabaseRegistry registry;
    return registry;
}

TableAddress DatabaseRegistry::Resolve(const QString& alias, const QString& tableName) const
{
    TableAddress address = Find(alias, tableName);
    address.Database.BusyTimeoutMs = busyTimeoutMs_;
    // An address from the command line already carries its table, so a choice stored earlier for
    // DBDEMOS in chosenTables_ must not replace it.
    if (!address.OwnFile) {
        const QString chosen = chosenTables_.value(alias.toUpper());
        if (!chosen.isEmpty())
            address.FixedTable = chosen;
    }
    return address;
}

void DatabaseRegistry::ChooseTable(const QString& alias, const QString& table)
{
    // While DBDEMOS is the user's file, the choice goes where FromCommandLine reads it; Resolve
    // would pass over one kept in chosenTables_.
    if (isDemo(alias) && !commandLineFile_.isEmpty()) {
        commandLineTable_ = table;
        return;
    }
    // Keys are upper-cased here and in Resolve, so a choice made for "sales" is stored under
    // "SALES" and found when "Sales" is opened.
    if (table.isEmpty())
        chosenTables_.remove(alias.toUpper());
    else
        chosenTables_.insert(alias.toUpper(), table);
}

TableAddress DatabaseRegistry::Find(const QString& alias, const QString& tableName) const
{
    if (std::optional<TableAddress> address = FromCommandLine(alias, tableName))
        return *address;
    const QList<AliasFile> files = aliasFiles();
    QStringList lookedIn;
    for (const AliasFile& file : files) {
        if (std::optional<TableAddress> address = file.Find(alias, tableName))
            return *address;
        lookedIn.append(tr("\"%1\"").arg(file.Path()));
    }
    // Tested after the files, so a DBDEMOS section in one of them takes the place of the built-in
    // demo.
    if (isDemo(alias))
        return BuiltInDemo(tableName);
    if (lookedIn.isEmpty())
        throw Exception(tr("Unknown database alias \"%1\": there is no alias file (set "
                           "INCSEARCH_ALIASES or create \"%2\")")
                            .arg(alias, QStandardPaths::writableLocation(
                                            QStandardPaths::GenericConfigLocation) +
                                            QStringLiteral("/incsearch/aliases.ini")));
    throw Exception(tr("Unknown database alias \"%1\": it is not defined in %2")
                        .arg(alias, lookedIn.join(tr(" or "))));
}

void DatabaseRegistry::SetCommandLineDatabase(const QString& file, const QString& table)
{
    // Made absolute now, so a later change of the current folder does not move it. Empty stays
    // empty, which FromCommandLine and ChooseTable read as no file given.
    commandLineFile_ = file.isEmpty() ? QString() : QFileInfo(file).absoluteFilePath();
    // Replaced on every call, so a new file does not inherit the table chosen for the previous
    // one.
    commandLineTable_ = table;
}

std::optional<TableAddress> DatabaseRegistry::FromCommandLine(const QString& alias,
                                                              const QString& tableName) const
{
    if (commandLineFile_.isEmpty() || !isDemo(alias))
        return std::nullopt;
    TableAddress address;
    address.Alias = demoAlias;
    address.DefinedIn = tr("the command line");
    address.Database.Driver = QStringLiteral("SQLite");
    address.Database.Location = commandLineFile_;
    address.FixedTable = commandLineTable_;
    address.AskedName = tableName;
    address.OwnFile = true;
    return address;
}

TableAddress DatabaseRegistry::BuiltInDemo(const QString& tableName) const
{
    TableAddress address;
    address.Alias = demoAlias;
    address.DefinedIn = tr("the built-in demo");
    address.Database.Driver = QStringLiteral("SQLite");
    // Checked before the path is built, because an empty name would make the folder itself the
    // location.
    if (tableName.isEmpty())
        throw Exception(tr("No table name given for database alias \"%1\"").arg(demoAlias));
    // Each demo table is a file of its own: the name "customer" gives the demo folder's path
    // followed by /customer.
    address.Database.Location = QDir(demoFolder()).filePath(tableName);
    address.AskedName = tableName;
    return address;
}

void DatabaseRegistry::CloseAll()
{
    // Closing a table takes it off the list, so work on a copy.
    const QList<TTable*> tables = openTables_;
    for (TTable* table : tables)
        table->Close();
}

void DatabaseRegistry::Opened(TTable* table)
{
    // A table reported again keeps its first place and is listed once, so CloseAll closes it once.
    if (!openTables_.contains(table))
        openTables_.append(table);
}

void DatabaseRegistry::Closed(TTable* table)
{
    openTables_.removeAll(table);
}
