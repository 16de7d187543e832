#include "data/DatabaseRegistry.h"

#include "core/Exception.h"
#include "data/Table.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {
const QString demoAlias = QStringLiteral("DBDEMOS");

// The alias file in force: INCSEARCH_ALIASES's, else the user's (which need not exist).
QString aliasFile()
{
    const QString named = qEnvironmentVariable("INCSEARCH_ALIASES");
    if (!named.isEmpty()) {
        if (!QFileInfo(named).isFile())
            throw Exception(
                QStringLiteral("The alias file \"%1\" named by INCSEARCH_ALIASES does not exist")
                    .arg(named));
        return named;
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/incsearch/aliases.ini");
}
} // namespace

DatabaseRegistry& DatabaseRegistry::Instance()
{
    static DatabaseRegistry registry;
    return registry;
}

QString DatabaseRegistry::AliasFolder(const QString& alias) const
{
    const QString iniFile = aliasFile();
    QString folder = AliasFileFolder(iniFile, alias);
    if (folder.isEmpty() && alias.compare(demoAlias, Qt::CaseInsensitive) == 0)
        folder = DemoFolder();
    if (folder.isEmpty())
        throw Exception(
            QStringLiteral("Unknown database alias \"%1\": it is not defined in \"%2\"%3")
                .arg(alias, iniFile,
                     QFileInfo::exists(iniFile) ? QString()
                                                : QStringLiteral(", which does not exist")));
    if (!QFileInfo(folder).isDir())
        throw Exception(QStringLiteral("The folder \"%1\" of database alias \"%2\" does not exist")
                            .arg(folder, alias));
    return folder;
}

QString DatabaseRegistry::TablePath(const QString& alias, const QString& tableName) const
{
    if (tableName.isEmpty())
        throw Exception(QStringLiteral("No table name given for database alias \"%1\"").arg(alias));
    return QDir(AliasFolder(alias)).filePath(tableName);
}

QString DatabaseRegistry::AliasFileFolder(const QString& iniFile, const QString& alias) const
{
    if (!QFileInfo(iniFile).isFile())
        return {};
    QSettings settings(iniFile, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        throw Exception(QStringLiteral("The alias file \"%1\" cannot be read").arg(iniFile));
    const QStringList groups = settings.childGroups();
    for (const QString& group : groups) {
        if (group.compare(alias, Qt::CaseInsensitive) != 0)
            continue;
        const QString path = settings.value(group + QStringLiteral("/Path")).toString();
        if (path.isEmpty())
            throw Exception(
                QStringLiteral("Database alias \"%1\" in \"%2\" has no Path").arg(alias, iniFile));
        return QDir::cleanPath(QFileInfo(iniFile).absoluteDir().absoluteFilePath(path));
    }
    return {};
}

// Installed, the demo lies in <prefix>/share/incsearch/demo beside <prefix>/bin; run from the
// build tree, in the build's own demo folder.
QString DatabaseRegistry::DemoFolder() const
{
    QStringList candidates;
    if (QCoreApplication::instance())
        candidates.append(QCoreApplication::applicationDirPath() +
                          QStringLiteral("/" INCSEARCH_INSTALLED_DEMO_FROM_BIN));
    candidates.append(QStringLiteral(INCSEARCH_BUILD_DEMO_DIR));
    for (const QString& candidate : std::as_const(candidates)) {
        if (QFileInfo(candidate).isDir())
            return QDir::cleanPath(candidate);
    }
    throw Exception(QStringLiteral("The demo folder of database alias \"%1\" is missing; looked "
                                   "in \"%2\"")
                        .arg(demoAlias, candidates.join(QStringLiteral("\" and \""))));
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
    if (!openTables_.contains(table))
        openTables_.append(table);
}

void DatabaseRegistry::Closed(TTable* table)
{
    openTables_.removeAll(table);
}
