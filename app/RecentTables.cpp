/*
 * Stores the list and the last folder through QSettings objects that live for one call and write
 * their changes out when destroyed. Nothing is cached between calls: Add loads the stored list,
 * moves its entry to the front and writes the array back.
 */
#include "app/RecentTables.h"

#include <QDir>
#include <QSettings>

#include <algorithm>
#include <memory>

namespace {
const QString listKey = QStringLiteral("RecentTables");
const QString folderKey = QStringLiteral("LastFolder");

std::unique_ptr<QSettings> settings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("incsearch"), QStringLiteral("incsearch"));
}
} // namespace

QList<RecentTables::Entry> RecentTables::Load()
{
    const std::unique_ptr<QSettings> held = settings();
    QSettings& stored = *held;
    QList<Entry> entries;
    const int size = stored.beginReadArray(listKey);
    for (int i = 0; i < std::min(size, Kept); ++i) {
        stored.setArrayIndex(i);
        Entry entry{stored.value(QStringLiteral("File")).toString(),
                    stored.value(QStringLiteral("Alias")).toString(),
                    stored.value(QStringLiteral("Table")).toString()};
        // An entry with neither file nor alias cannot be opened again and is skipped. Of equal
        // entries the first, thus the newest, stays.
        if ((!entry.File.isEmpty() || !entry.Alias.isEmpty()) && !entries.contains(entry))
            entries.append(entry);
    }
    stored.endArray();
    return entries;
}

void RecentTables::Add(const Entry& entry)
{
    QList<Entry> entries = Load();
    // Equality covers all three fields, so the same table reached by file and by alias makes two
    // entries.
    entries.removeAll(entry);
    entries.prepend(entry);
    const std::unique_ptr<QSettings> held = settings();
    QSettings& stored = *held;
    // With ten entries stored, a new one makes eleven, and the eleventh, the oldest, is not
    // written.
    stored.beginWriteArray(listKey, std::min<int>(entries.size(), Kept));
    for (int i = 0; i < std::min<int>(entries.size(), Kept); ++i) {
        stored.setArrayIndex(i);
        stored.setValue(QStringLiteral("File"), entries[i].File);
        stored.setValue(QStringLiteral("Alias"), entries[i].Alias);
        stored.setValue(QStringLiteral("Table"), entries[i].Table);
    }
    stored.endArray();
}

QString RecentTables::LastFolder()
{
    return settings()->value(folderKey, QDir::homePath()).toString();
}

void RecentTables::SetLastFolder(const QString& folder)
{
    settings()->setValue(folderKey, folder);
}
