#include "app/TableChooserDialog.h"

#include "data/TableCatalog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int recentRole = Qt::UserRole;

QString kindOf(TableDescription::Kind kind)
{
    return kind == TableDescription::Kind::View ? TableChooserDialog::tr("view")
                                                : TableChooserDialog::tr("table");
}

QString recordsOf(const TableCatalog::Entry& entry)
{
    const QString number = QLocale().toString(entry.Records);
    if (entry.Counted == TableCatalog::Count::Estimate)
        return TableChooserDialog::tr("about %1 records").arg(number);
    if (entry.Counted == TableCatalog::Count::MoreThan)
        return TableChooserDialog::tr("more than %1 records").arg(number);
    return entry.Records == 1 ? TableChooserDialog::tr("1 record")
                              : TableChooserDialog::tr("%1 records").arg(number);
}

QString describe(const TableCatalog::Entry& entry)
{
    if (!entry.Problem.isEmpty())
        return TableChooserDialog::tr("%1 (%2): cannot be opened: %3")
            .arg(entry.Name, kindOf(entry.Kind), entry.Problem);
    return TableChooserDialog::tr("%1 (%2, %3)")
        .arg(entry.Name, kindOf(entry.Kind), recordsOf(entry));
}

QString describe(const RecentTables::Entry& entry)
{
    const QString source = entry.File.isEmpty()
                               ? TableChooserDialog::tr("alias %1").arg(entry.Alias)
                               : QFileInfo(entry.File).fileName();
    return TableChooserDialog::tr("%1 in %2").arg(entry.Table, source);
}

QListWidget* newList(const QString& name, QWidget* parent)
{
    auto* list = new QListWidget(parent);
    list->setAccessibleName(name);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}
} // namespace

TableChooserDialog::TableChooserDialog(const TableCatalog* catalog, const QString& problem,
                                       const QList<RecentTables::Entry>& recent, QWidget* parent)
    : QDialog(parent)
    , tables_(newList(catalog ? tr("Tables and views of %1").arg(catalog->Location())
                              : tr("Tables and views"),
                      this))
    , recent_(newList(tr("Recently opened tables"), this))
{
    setObjectName(QStringLiteral("TableChooser"));
    setWindowTitle(tr("Open Table"));
    tables_->setObjectName(QStringLiteral("Tables"));
    recent_->setObjectName(QStringLiteral("RecentTables"));
    auto* layout = new QVBoxLayout(this);
    auto* tablesLabel = new QLabel(tables_->accessibleName(), this);
    tablesLabel->setBuddy(tables_);
    layout->addWidget(tablesLabel);
    layout->addWidget(tables_);
    auto* recentLabel = new QLabel(recent_->accessibleName(), this);
    recentLabel->setBuddy(recent_);
    layout->addWidget(recentLabel);
    layout->addWidget(recent_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    catalog ? FillTables(*catalog) : ShowProblem(problem);
    FillRecent(recent);
    connect(buttons, &QDialogButtonBox::accepted, this, &TableChooserDialog::PickCurrent);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    for (QListWidget* list : {tables_, recent_})
        connect(list, &QListWidget::itemActivated, this, &TableChooserDialog::Pick);
    tables_->setFocus();
}

void TableChooserDialog::FillTables(const TableCatalog& catalog)
{
    for (const TableCatalog::Entry& entry : catalog.Entries()) {
        auto* item = new QListWidgetItem(describe(entry), tables_);
        item->setData(Qt::UserRole, entry.Name);
        if (!entry.Problem.isEmpty()) {
            item->setFlags(Qt::NoItemFlags);
            item->setToolTip(entry.Problem);
        }
    }
    for (int row = 0; row < tables_->count(); ++row) {
        if (tables_->item(row)->flags().testFlag(Qt::ItemIsSelectable)) {
            tables_->setCurrentRow(row);
            break;
        }
    }
}

void TableChooserDialog::ShowProblem(const QString& problem)
{
    auto* item = new QListWidgetItem(problem, tables_);
    item->setFlags(Qt::NoItemFlags);
}

void TableChooserDialog::FillRecent(const QList<RecentTables::Entry>& recent)
{
    recentEntries_ = recent;
    for (int i = 0; i < recent.size(); ++i) {
        auto* item = new QListWidgetItem(describe(recent[i]), recent_);
        item->setData(recentRole, i);
        item->setToolTip(recent[i].File.isEmpty() ? recent[i].Alias : recent[i].File);
    }
}

void TableChooserDialog::Pick(QListWidgetItem* item)
{
    if (!item || !item->flags().testFlag(Qt::ItemIsSelectable))
        return;
    accept();
    if (item->listWidget() == recent_)
        emit RecentChosen(recentEntries_.value(item->data(recentRole).toInt()));
    else
        emit TableChosen(item->data(Qt::UserRole).toString());
}

void TableChooserDialog::PickCurrent()
{
    QListWidget* list = recent_->hasFocus() ? recent_ : tables_;
    Pick(list->currentItem());
}
