#pragma once

#include "app/RecentTables.h"

#include <QDialog>
#include <QList>

class QListWidget;
class QListWidgetItem;
class TableCatalog;

// Lets the user pick what to open: a table or view of the database shown (with its number of
// records; one that cannot be opened is listed, greyed, with the reason), or one of the tables
// opened lately. Enter, a double click or Open picks the item of the list that has the focus.
// A screen reader meets two lists named by what they hold.
class TableChooserDialog : public QDialog {
    Q_OBJECT

public:
    // `catalog` lists the database shown; without one, `problem` says why it cannot be listed.
    TableChooserDialog(const TableCatalog* catalog, const QString& problem,
                       const QList<RecentTables::Entry>& recent, QWidget* parent = nullptr);

    QListWidget* Tables() const { return tables_; }
    QListWidget* Recent() const { return recent_; }

signals:
    void TableChosen(const QString& table);
    void RecentChosen(const RecentTables::Entry& entry);

private:
    void FillTables(const TableCatalog& catalog);
    void ShowProblem(const QString& problem);
    void FillRecent(const QList<RecentTables::Entry>& recent);
    void Pick(QListWidgetItem* item);
    void PickCurrent();

    QListWidget* tables_;
    QListWidget* recent_;
    QList<RecentTables::Entry> recentEntries_;
};
