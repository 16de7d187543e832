#pragma once

#include "data/TableAddress.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class TTable;

// The database aliases and the tables open on them.
//
// An alias is looked up source by source, the first that defines it winning: the database the
// command line gave (it is DBDEMOS for that run), the INI file that INCSEARCH_ALIASES names,
// the user's $XDG_CONFIG_HOME/incsearch/aliases.ini, and last the built-in DBDEMOS, the demo
// folder installed with the program (or, in a build tree, the one built there). An INI file
// holds one section per alias:
//     [SALES]
//     Driver=SQLite          ; the default
//     Path=data              ; a folder: a table name is a file in it
//     Database=~/shop.db     ; or one database file (give Path or Database, not both)
//     Table=customer         ; optional: the one table or view the alias serves
// A path may start with ~/ for the home folder; a relative one is relative to the INI file.
// An alias of a database server gives where the server is instead:
//     [SHOP]
//     Driver=PostgreSQL
//     Connection=host=db.example dbname=shop user=clerk   ; or service=shop; no password=
//     Schema=sales           ; optional, public by default
//     StatementTimeout=30    ; optional: seconds one statement may run
//
// Used from the UI thread only.
class DatabaseRegistry {
    Q_DECLARE_TR_FUNCTIONS(DatabaseRegistry)

public:
    static DatabaseRegistry& Instance();

    // Where the table `tableName` of `alias` (case-insensitive) lies. Raises Exception naming
    // the alias and where it was looked up when it is unknown or wrongly defined, or naming the
    // folder of a Path alias when that is not a folder one may read.
    TableAddress Resolve(const QString& alias, const QString& tableName) const;

    // For this run, DBDEMOS is the database file `file` (relative to the current folder), and
    // when `table` is not empty its one table or view; an empty `file` undoes it.
    void SetCommandLineDatabase(const QString& file, const QString& table);

    // For this run, `alias` serves the table or view `table` of its database, as if its
    // section said Table=`table` (for DBDEMOS while it is a file given by the user, that file's
    // table); an empty `table` undoes it.
    void ChooseTable(const QString& alias, const QString& table);
    // The file that DBDEMOS is for this run; empty while it is not one.
    const QString& OwnFile() const { return commandLineFile_; }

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

    TableAddress Find(const QString& alias, const QString& tableName) const;
    std::optional<TableAddress> FromCommandLine(const QString& alias,
                                                const QString& tableName) const;
    TableAddress BuiltInDemo(const QString& tableName) const;

    int busyTimeoutMs_ = 5000;
    QString commandLineFile_;
    QString commandLineTable_;
    // The tables chosen for aliases in this run, by upper-case alias.
    QHash<QString, QString> chosenTables_;
    QList<TTable*> openTables_;
};
