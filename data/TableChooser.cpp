/*
 * Decides which catalog entry an address means and, when none fits, builds the error text. Choose
 * tries the fixed table, or else the asked name and its stem, through named, and falls back to a
 * lone entry only when no table was fixed. Holdings and HowToChoose supply the two halves of the
 * message: what the database offers and how the user can pick from it. No state is kept between
 * calls.
 */
#include "data/TableChooser.h"

#include "core/Exception.h"
#include "data/Drivers.h"
#include "data/ENoTableNamed.h"
#include "data/TableAddress.h"
#include "data/engine/Driver.h"

#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace {
using Entry = EngineConnection::CatalogEntry;

// Runs two passes, so that with both "Customer" and "customer" in the catalog each name finds its
// own entry. Only when no spelling matches exactly does the first entry that differs by case win.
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
        quoted.append(TableChooser::tr("\"%1\"").arg(name));
    return quoted.join(separator);
}
} // namespace

EngineConnection::CatalogEntry TableChooser::Choose(const std::vector<Entry>& catalog,
                                                    const TableAddress& address,
                                                    const QString& location, const Opens& opens)
{
    if (catalog.empty())
        throw Exception(tr("The database \"%1\" holds no table or view").arg(location));
    QStringList tried;
    if (!address.FixedTable.isEmpty()) {
        tried.append(address.FixedTable);
    } else {
        tried.append(address.AskedName);
        // Cuts only the last extension, so "sales.old.db" gives "sales.old". A name like ".db"
        // gives an empty stem, which is not tried, and a name without an extension is not tried
        // twice.
        const QString stem = QFileInfo(address.AskedName).completeBaseName();
        if (!stem.isEmpty() && stem != address.AskedName)
            tried.append(stem);
    }
    for (const QString& name : std::as_const(tried)) {
        if (std::optional<Entry> entry = named(catalog, name))
            return *entry;
    }
    // A fixed table never falls back to the lone entry: opening some other table than the one
    // demanded would go unnoticed.
    if (address.FixedTable.isEmpty() && catalog.size() == 1)
        return catalog.front();
    const Driver* driver = Drivers::Find(address.Database.Driver);
    // An address whose driver is not found counts as one that takes no connection, so the advice
    // then includes the command line.
    const QString howToChoose = HowToChoose(address, driver && driver->TakesConnection());
    const QString holdings = Holdings(catalog, opens);
    // The stored layout's name is nobody's choice on a file the user opened: that the file
    // holds several tables is all there is to say.
    if (address.OwnFile && address.FixedTable.isEmpty())
        throw ENoTableNamed(
            tr("The database \"%1\" holds %2. %3").arg(location, holdings, howToChoose));
    // The values go in through one arg call, so a table name that itself contains "%3" is not
    // substituted again.
    const QString message =
        tr("The database \"%1\" holds no table or view named %2. It holds "
           "%3. %4")
            .arg(location, quotedList(tried, tr(" or ")), holdings, howToChoose);
    if (address.FixedTable.isEmpty())
        throw ENoTableNamed(message);
    throw Exception(message);
}

// Names tables before views, keeping catalog order within each. An empty `opens` lets every entry
// through; otherwise it is asked once for each entry.
QString TableChooser::Holdings(const std::vector<Entry>& catalog, const Opens& opens)
{
    QStringList tables;
    QStringList views;
    for (const Entry& entry : catalog) {
        if (!opens || opens(entry))
            (entry.Kind == TableDescription::Kind::View ? views : tables).append(entry.Name);
    }
    if (tables.isEmpty() && views.isEmpty())
        return tr("no table or view that can be opened");
    // Both parts are built before it is known which are needed; one made from an empty list is
    // dropped by the checks below.
    const QString tablePart = tables.size() == 1 ? tr("the table %1").arg(quotedList(tables))
                                                 : tr("the tables %1").arg(quotedList(tables));
    const QString viewPart = views.size() == 1 ? tr("the view %1").arg(quotedList(views))
                                               : tr("the views %1").arg(quotedList(views));
    if (views.isEmpty())
        return tablePart;
    if (tables.isEmpty())
        return viewPart;
    return tr("%1 and %2").arg(tablePart, viewPart);
}

// The cases run from narrowest to widest: a file the user opened has no alias section to edit, an
// address without an alias file has only the dialog, and the command line is left out for a driver
// that takes a connection.
QString TableChooser::HowToChoose(const TableAddress& address, bool takesConnection)
{
    if (address.OwnFile)
        return tr("Choose one with Open Table (Ctrl+T), or name it after the file on the command "
                  "line: incsearch FILE TABLE");
    if (address.AliasFilePath.isEmpty())
        return tr("Choose one with Open Table (Ctrl+T)");
    if (takesConnection)
        return tr("Choose one with Open Table (Ctrl+T), or with Table=NAME in the section [%1] "
                  "of the alias file \"%2\"")
            .arg(address.Alias, address.AliasFilePath);
    return tr("Choose one with Open Table (Ctrl+T), with Table=NAME in the section [%1] of the "
              "alias file \"%2\", or after the file on the command line: incsearch FILE TABLE")
        .arg(address.Alias, address.AliasFilePath);
}
