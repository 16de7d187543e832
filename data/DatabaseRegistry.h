#pragma once

#include <QList>
#include <QString>

class TTable;

// The database aliases and the tables open on them. An alias names a folder of table files.
// It is looked up in the INI file that INCSEARCH_ALIASES names, or when that is unset in the
// user's $XDG_CONFIG_HOME/incsearch/aliases.ini; an alias found in neither and named DBDEMOS is
// the demo folder installed with the program (or, in a build tree, the one built there).
//
// An INI file holds one group per alias with its folder, relative to the INI file's own:
//     [DBDEMOS]
//     Path=demo
//
// Used from the UI thread only.
class DatabaseRegistry {
public:
    static DatabaseRegistry& Instance();

    // The folder that `alias` names (case-insensitive). Raises Exception naming the alias and
    // where it was looked up when it is unknown, or naming the folder when it does not exist.
    QString AliasFolder(const QString& alias) const;
    // The file that `tableName` names in `alias`'s folder.
    QString TablePath(const QString& alias, const QString& tableName) const;

    // How long an open or a read waits for a writer to release the file before it fails.
    int BusyTimeoutMs() const { return busyTimeoutMs_; }
    void SetBusyTimeoutMs(int milliseconds) { busyTimeoutMs_ = milliseconds; }

    // The tables now open, in the order they were opened.
    const QList<TTable*>& OpenTables() const { return openTables_; }
    // Closes every open table; the application calls it after its event loop ends.
    void CloseAll();

private:
    friend class TTable;
    DatabaseRegistry() = default;
    void Opened(TTable* table);
    void Closed(TTable* table);

    QString AliasFileFolder(const QString& iniFile, const QString& alias) const;
    QString DemoFolder() const;

    int busyTimeoutMs_ = 5000;
    QList<TTable*> openTables_;
};
