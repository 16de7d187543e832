#pragma once

#include "app/RecentTables.h"
#include "data/TableAddress.h"

#include <QDialog>
#include <QList>

#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QListWidgetItem;
class TableCatalog;
class TableCatalogListing;

// Lets the user pick what to open: a table or view of the database shown (with its number of
// records; one that cannot be opened is listed, greyed, with the reason), or one of the tables
// opened lately. Enter, a double click or Open picks the item of the list that has the focus.
// A screen reader meets two lists named by what they hold.
//
// The database is listed off the window's thread, a server being free to keep it waiting: the
// list says it is loading meanwhile, and closing the dialog gives the listing up.
class TableChooserDialog : public QDialog {
    Q_OBJECT

public:
    // Lists the database at `address`; without one, `problem` says why it cannot be listed.
    TableChooserDialog(std::optional<TableAddress> address, const QString& problem,
                       const QList<RecentTables::Entry>& recent, QWidget* parent = nullptr);
    ~TableChooserDialog() override;

    QListWidget* Tables() const { return tables_; }
    QListWidget* Recent() const { return recent_; }
    // True while the database is being listed.
    bool Listing() const { return listing_ != nullptr; }

signals:
    void TableChosen(const QString& table);
    void RecentChosen(const RecentTables::Entry& entry);

private:
    // Called by name from the event loop once the listing's thread has ended.
    Q_INVOKABLE void TakeListing();
    void FillTables(const TableCatalog& catalog);
    void ShowProblem(const QString& problem);
    void FillRecent(const QList<RecentTables::Entry>& recent);
    void Pick(QListWidgetItem* item);
    void PickCurrent();

    QListWidget* tables_;
    QLabel* tablesLabel_;
    QListWidget* recent_;
    QList<RecentTables::Entry> recentEntries_;
    std::unique_ptr<TableCatalogListing> listing_;
};
