#pragma once

#include "data/engine/DatabaseAddress.h"

#include <QString>

// Which table a data set opens, as its alias resolves: the database, and the name of the table
// or view in it.
struct TableAddress {
    QString Alias;
    // Where the alias was defined, for messages: an alias file's path, or a phrase such as
    // "the command line".
    QString DefinedIn;
    DatabaseAddress Database;
    // The one table or view the alias serves (Table= or the command line's TABLE), whatever
    // name the data set asks for; empty when the alias does not fix it.
    QString FixedTable;
    // The data set's TableName.
    QString AskedName;
    // The user gave the database file itself (on the command line, or opened it in the
    // program): no alias file is involved, and the asked name is the stored layout's, not theirs.
    bool OwnFile = false;
    // The alias file that defined the alias; empty for the built-in demo and an own file.
    QString AliasFilePath;
};
