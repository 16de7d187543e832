/*
 * Offers two lists that fill at different times: the recent tables at once, the database's tables
 * when the background listing ends. The listing's callback only queues a call of TakeListing,
 * which replaces the "loading" row by the result or by the error. Activating a row and pressing
 * Open both end in Pick, which closes the dialog and emits the signal belonging to the row's list.
 * Rows that only carry a message, or a table that cannot be opened, have no item flags, and Pick
 * refuses them.
 */
#include "app/TableChooserDialog.h"

#include "core/Exception.h"
#include "data/TableCatalog.h"
#include "data/TableCatalogListing.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The same role holds a table name in the other list, so Pick must find out which list an item
// belongs to before it reads the data.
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

// A problem takes the place of the record count: "orders (table, 42 records)" becomes "orders
// (table): cannot be opened: ...".
QString describe(const TableCatalog::Entry& entry)
{
    if (!entry.Problem.isEmpty())
        return TableChooserDialog::tr("%1 (%2): cannot be opened: %3")
            .arg(entry.Name, kindOf(entry.Kind), entry.Problem);
    return TableChooserDialog::tr("%1 (%2, %3)")
        .arg(entry.Name, kindOf(entry.Kind), recordsOf(entry));
}

// Only the file's name is shown; FillRecent puts the full path into the tooltip, which tells files
// of the same name in different folders apart.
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

// tables_ must stay declared before tablesLabel_ in the class, because members are initialised in
// that order and the label takes its text from the list's accessible name.
TableChooserDialog::TableChooserDialog(std::optional<TableAddress> address, const QString& problem,
                                       const QList<RecentTables::Entry>& recent, QWidget* parent)
    : QDialog(parent)
    , tables_(newList(tr("Tables and views"), this))
    , tablesLabel_(new QLabel(tables_->accessibleName(), this))
    , recent_(newList(tr("Recently opened tables"), this))
{
    setObjectName(QStringLiteral("TableChooser"));
    setWindowTitle(tr("Open Table"));
    tables_->setObjectName(QStringLiteral("Tables"));
    recent_->setObjectName(QStringLiteral("RecentTables"));
    auto* layout = new QVBoxLayout(this);
    tablesLabel_->setBuddy(tables_);
    layout->addWidget(tablesLabel_);
    layout->addWidget(tables_);
    auto* recentLabel = new QLabel(recent_->accessibleName(), this);
    recentLabel->setBuddy(recent_);
    layout->addWidget(recentLabel);
    layout->addWidget(recent_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    if (address) {
        ShowProblem(tr("loading…"));
        // Being queued, TakeListing runs from the dialog's event loop whichever thread the
        // callback comes on, and not before this constructor has assigned listing_, even if the
        // listing ends at once.
        listing_ = std::make_unique<TableCatalogListing>(std::move(*address), [this] {
            QMetaObject::invokeMethod(this, "TakeListing", Qt::QueuedConnection);
        });
    } else {
        ShowProblem(problem);
    }
    FillRecent(recent);
    connect(buttons, &QDialogButtonBox::accepted, this, &TableChooserDialog::PickCurrent);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    for (QListWidget* list : {tables_, recent_})
        connect(list, &QListWidget::itemActivated, this, &TableChooserDialog::Pick);
    tables_->setFocus();
}

// The listing stops before the dialog goes, so that no call is queued for a dialog gone.
TableChooserDialog::~TableChooserDialog()
{
    listing_.reset();
}

void TableChooserDialog::TakeListing()
{
    if (!listing_ || !listing_->Ended())
        return;
    // Moving the listing out makes Listing() false from here on and destroys the object when this
    // method returns, on the error path too.
    const std::unique_ptr<TableCatalogListing> listing = std::move(listing_);
    tables_->clear();
    try {
        FillTables(listing->Take());
    } catch (const Exception& error) {
        // The tables opened lately are still there to choose from.
        ShowProblem(error.Message());
    }
}

void TableChooserDialog::FillTables(const TableCatalog& catalog)
{
    tables_->setAccessibleName(tr("Tables and views of %1").arg(catalog.Location()));
    tablesLabel_->setText(tables_->accessibleName());
    for (const TableCatalog::Entry& entry : catalog.Entries()) {
        auto* item = new QListWidgetItem(describe(entry), tables_);
        item->setData(Qt::UserRole, entry.Name);
        if (!entry.Problem.isEmpty()) {
            // Without flags the row is greyed and cannot be selected, but its tooltip still gives
            // the reason.
            item->setFlags(Qt::NoItemFlags);
            item->setToolTip(entry.Problem);
        }
    }
    // Makes the first table that can be opened current: if row 0 has a problem and row 1 has none,
    // row 1 is chosen. If no row qualifies, Open does nothing, as Pick turns such items away.
    for (int row = 0; row < tables_->count(); ++row) {
        if (tables_->item(row)->flags().testFlag(Qt::ItemIsSelectable)) {
            tables_->setCurrentRow(row);
            break;
        }
    }
}

void TableChooserDialog::ShowProblem(const QString& problem)
{
    // The row is added to what the list already holds, so TakeListing clears the "loading" row
    // first.
    auto* item = new QListWidgetItem(problem, tables_);
    item->setFlags(Qt::NoItemFlags);
}

void TableChooserDialog::FillRecent(const QList<RecentTables::Entry>& recent)
{
    // Rows refer to this copy by index, so its order must not change while the list is shown.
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
    // The dialog closes before the signal goes out, so whatever the receiver opens does not meet
    // it still on screen. With WA_DeleteOnClose set, as TForm1 does, deletion waits for the event
    // loop, so the item can still be read below.
    accept();
    if (item->listWidget() == recent_)
        emit RecentChosen(recentEntries_.value(item->data(recentRole).toInt()));
    else
        emit TableChosen(item->data(Qt::UserRole).toString());
}

void TableChooserDialog::PickCurrent()
{
    QListWidget* list = recent_->hasFocus() ? recent_ : tables_;
    // currentItem() is null when the list has no current row, for instance when it is empty; Pick
    // ignores that.
    Pick(list->currentItem());
}
