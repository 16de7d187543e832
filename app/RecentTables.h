#pragma once

#include <QList>
#include <QString>

// The tables opened lately, newest first, at most Kept of them, kept in the user's settings
// ($XDG_CONFIG_HOME/incsearch/incsearch.ini, beside the alias file), with the folder a file
// was last opened from.
class RecentTables {
public:
    // A table of a database file the user opened (File), or of an alias (Alias).
    struct Entry {
        QString File;
        QString Alias;
        QString Table;
        bool operator==(const Entry&) const = default;
    };
    static constexpr int Kept = 10;

    static QList<Entry> Load();
    // Puts `entry` first, dropping an older copy of it and whatever falls beyond Kept.
    static void Add(const Entry& entry);

    // The folder a file was last opened from; the home folder before the first.
    static QString LastFolder();
    static void SetLastFolder(const QString& folder);
};
