#include "data/TableChooser.h"

#include "core/Exception.h"
#include "data/TableAddress.h"

#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace {
using Entry = EngineConnection::CatalogEntry;

std::optional<Entry> named(const std::vector<Entry>& catalog, const QString& name)
{
    const auto exact = std::find_if(catalog.begin(), catalog.end(),
                                    [&](const Entry& entry) { return entry.Name == name; });
    if (exact != catalog.end())
        return *exact;
    const auto loose = std::find_if(catalog.begin(), catalog.end(), [&](const Entry& entry) {
        return entry.Name.compare(name, Qt::CaseInsensitive) == 0;
    });
    return loose == catalog.end() ? std::nullopt : std::optional(*loose);
}

QString quotedList(const QStringList& names, const QString& separator = QStringLiteral(", "))
{
    QStringList quoted;
    for (const QString& name : names)
        quoted.append(u'"' + name + u'"');
    return quoted.join(separator);
}
} // namespace

EngineConnection::CatalogEntry TableChooser::Choose(const std::vector<Entry>& catalog,
                                                    const TableAddress& address,
                                                    const QString& location)
{
    if (catalog.empty())
        throw Exception(tr("The database \"%1\" holds no table or view").arg(location));
    QStringList tried;
    if (!address.FixedTable.isEmpty()) {
        tried.append(address.FixedTable);
    } else {
        tried.append(address.AskedName);
        const QString stem = QFileInfo(address.AskedName).completeBaseName();
        if (!stem.isEmpty() && stem != address.AskedName)
            tried.append(stem);
    }
    for (const QString& name : std::as_const(tried)) {
        if (std::optional<Entry> entry = named(catalog, name))
            return *entry;
    }
    if (address.FixedTable.isEmpty() && catalog.size() == 1)
        return catalog.front();
    throw Exception(
        tr("The database \"%1\" holds no table or view named %2. It holds %3. Choose "
           "one with Table=NAME in the section [%4] of the alias file, or give it "
           "after the file on the command line: incsearch FILE TABLE")
            .arg(location, quotedList(tried, tr(" or ")), Holdings(catalog), address.Alias));
}

QString TableChooser::Holdings(const std::vector<Entry>& catalog)
{
    QStringList tables;
    QStringList views;
    for (const Entry& entry : catalog)
        (entry.Kind == TableDescription::Kind::View ? views : tables).append(entry.Name);
    if (views.isEmpty())
        return tr("the tables %1").arg(quotedList(tables));
    if (tables.isEmpty())
        return tr("the views %1").arg(quotedList(views));
    return tr("the tables %1 and the views %2").arg(quotedList(tables), quotedList(views));
}
