#include "app/Unit1.h"

#include "app/TableChooserDialog.h"
#include "core/Exception.h"
#include "data/DatabaseRegistry.h"
#include "data/ENoTableNamed.h"
#include "data/Field.h"
#include "data/TableAddress.h"
#include "search/EditAssistanctObj.h"
#include "search/IncSearchStatus.h"
#include "ui/Application.h"
#include "ui/ComponentRegistry.h"
#include "ui/StatusLine.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMimeData>
#include <QShortcut>

TForm1* Form1 = nullptr;

namespace {
// Between the button and the status line, and between the line and the window's edges.
constexpr int statusLineMargin = 8;
const QString demoAlias = QStringLiteral("DBDEMOS");

// The local file a drag brings, or nothing.
QString droppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return {};
    const QUrl url = data->urls().constFirst();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

// A shortcut of the window's own, not of its stored layout; what it runs reports its errors.
void addShortcut(TForm1* form, const QKeySequence& keys, void (TForm1::*action)())
{
    auto* shortcut = new QShortcut(keys, form);
    QObject::connect(shortcut, &QShortcut::activated, form, [form, action] {
        TApplication::Guard([form, action] { (form->*action)(); });
    });
}
} // namespace

TForm1::TForm1(QWidget* parent)
    : TForm(parent)
    , statusLine_(new TStatusLine(this))
    , searchStatus_(new TIncSearchStatus(statusLine_,
                                         SearchShortcut().toString(QKeySequence::NativeText), this))
{
    statusLine_->setObjectName(QStringLiteral("StatusLine"));
    // The layout names TTable, which the component layer cannot know by itself.
    ComponentRegistry::Register<TTable>();
    // A keyboard user switches searching without the mouse. The shortcut belongs to the window,
    // not to its stored layout, and does what a click does: the button flips, then its OnClick.
    auto* toggleSearch = new QShortcut(SearchShortcut(), this);
    connect(toggleSearch, &QShortcut::activated, this, [this] {
        if (SpeedButton1)
            SpeedButton1->Click();
    });
    addShortcut(this, OpenFileShortcut(), &TForm1::AskForFile);
    addShortcut(this, ChooseTableShortcut(), &TForm1::ChooseTable);
    setAcceptDrops(true);
    AddShortcuts(FindNextShortcuts(), &TIncSearch::FindNext);
    AddShortcuts(FindPreviousShortcuts(), &TIncSearch::FindPrevious);
}

// Finding again is navigation, so it is a window shortcut and never reaches the grid as a key.
void TForm1::AddShortcuts(const QList<QKeySequence>& keys, void (TIncSearch::*find)())
{
    for (const QKeySequence& key : keys) {
        auto* shortcut = new QShortcut(key, this);
        connect(shortcut, &QShortcut::activated, this, [this, find] {
            TApplication::Guard([this, find] {
                if (IncSearch)
                    (IncSearch.get()->*find)();
            });
        });
    }
}

QList<QKeySequence> TForm1::FindNextShortcuts()
{
    return {QKeySequence(Qt::Key_F3), QKeySequence(Qt::CTRL | Qt::Key_G)};
}

QList<QKeySequence> TForm1::FindPreviousShortcuts()
{
    return {QKeySequence(Qt::SHIFT | Qt::Key_F3), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G)};
}

QKeySequence TForm1::SearchShortcut()
{
    return QKeySequence(Qt::CTRL | Qt::Key_F);
}

QKeySequence TForm1::OpenFileShortcut()
{
    return QKeySequence(Qt::CTRL | Qt::Key_O);
}

QKeySequence TForm1::ChooseTableShortcut()
{
    return QKeySequence(Qt::CTRL | Qt::Key_T);
}

TForm1::~TForm1() = default;

void TForm1::FormCreate(QObject* /*Sender*/)
{
    // Queued: a read that finds the server gone says so from inside the grid's painting.
    connect(Table1, &TDataSet::NoticeChanged, searchStatus_, &TIncSearchStatus::SetNotice,
            Qt::QueuedConnection);
    connect(Table1, &TTable::ChangesPolledChanged, this, &TForm1::ShowChangeWatch);
    BeginOpening({});
}

// The window shows and answers while the table opens: a server may be slow to, or silent.
void TForm1::BeginOpening(const std::function<void()>& thenOpened)
{
    try {
        Table1->BeginOpen([this, thenOpened](std::exception_ptr failure) {
            TApplication::Guard([this, thenOpened, failure] {
                if (TableOpened(failure) && thenOpened)
                    thenOpened();
            });
        });
    } catch (const ENoTableNamed&) {
        ShowChooserLater();
    }
}

bool TForm1::TableOpened(const std::exception_ptr& failure)
{
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const ENoTableNamed&) {
            // Which of several tables to show is a choice, not a fault.
            ShowChooserLater();
            return false;
        }
    }
    ShowChangeWatch();
    StartSearching();
    Remember();
    return true;
}

void TForm1::ShowChooserLater()
{
    // The window shows first, and the chooser over it.
    QMetaObject::invokeMethod(
        this, [this] { TApplication::Guard([this] { ChooseTable(); }); }, Qt::QueuedConnection);
}

void TForm1::StartSearching()
{
    if (IncSearch)
        return;
    IncSearch = std::make_unique<TIncSearch>();
    searchStatus_->Follow(*IncSearch);
    IncSearch->Attach(DBGrid1);
}

void TForm1::Remember() const
{
    RecentTables::Entry entry;
    const QString& file = DatabaseRegistry::Instance().OwnFile();
    if (!file.isEmpty() && Table1->DatabaseName().compare(demoAlias, Qt::CaseInsensitive) == 0)
        entry.File = file;
    else
        entry.Alias = Table1->DatabaseName();
    entry.Table = Table1->OpenTableName();
    RecentTables::Add(entry);
}

void TForm1::Reopen(const std::function<void()>& pointTableElsewhere)
{
    const TField* field = DBGrid1->SelectedField();
    const QString fieldName = field ? field->FieldName() : QString();
    SpeedButton1->SetDown(false);
    if (IncSearch)
        IncSearch->SetActive(false);
    // As closing the window does: the old table's workers stop before anything else opens.
    Table1->Close();
    pointTableElsewhere();
    BeginOpening([this, fieldName] { KeepColumn(fieldName); });
}

void TForm1::KeepColumn(const QString& fieldName)
{
    const TField* field = fieldName.isEmpty() ? nullptr : Table1->FindField(fieldName);
    if (!field || Table1->IsEmpty())
        return;
    DBGrid1->setCurrentIndex(DBGrid1->model()->index(int(Table1->CurrentRecord()), field->Index()));
}

void TForm1::OpenFile(const QString& path)
{
    RecentTables::SetLastFolder(QFileInfo(path).absolutePath());
    Reopen([this, &path] {
        DatabaseRegistry::Instance().SetCommandLineDatabase(path, {});
        Table1->SetDatabaseName(demoAlias);
    });
}

void TForm1::AskForFile()
{
    auto* dialog = new QFileDialog(this, tr("Open Database"), RecentTables::LastFolder(),
                                   tr("SQLite databases (*.db *.sqlite *.sqlite3 *.db3);;"
                                      "All files (*)"));
    dialog->setObjectName(QStringLiteral("OpenFileDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& path) { TApplication::Guard([this, path] { OpenFile(path); }); });
    dialog->open();
}

void TForm1::ChooseTable()
{
    std::optional<TableAddress> address;
    QString problem;
    try {
        address = DatabaseRegistry::Instance().Resolve(Table1->DatabaseName(), Table1->TableName());
    } catch (const Exception& error) {
        // The tables opened lately are still there to choose from.
        problem = error.Message();
    }
    auto* dialog = new TableChooserDialog(std::move(address), problem, RecentTables::Load(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &TableChooserDialog::TableChosen, this, [this](const QString& table) {
        TApplication::Guard([this, table] { OpenTable(table); });
    });
    connect(dialog, &TableChooserDialog::RecentChosen, this,
            [this](const RecentTables::Entry& entry) {
                TApplication::Guard([this, entry] { OpenRecent(entry); });
            });
    dialog->open();
}

void TForm1::OpenTable(const QString& table)
{
    Reopen([this, &table] {
        DatabaseRegistry::Instance().ChooseTable(Table1->DatabaseName(), table);
    });
}

void TForm1::OpenRecent(const RecentTables::Entry& entry)
{
    Reopen([this, &entry] {
        DatabaseRegistry& registry = DatabaseRegistry::Instance();
        if (!entry.File.isEmpty()) {
            registry.SetCommandLineDatabase(entry.File, entry.Table);
            Table1->SetDatabaseName(demoAlias);
            return;
        }
        registry.SetCommandLineDatabase({}, {});
        Table1->SetDatabaseName(entry.Alias);
        registry.ChooseTable(entry.Alias, entry.Table);
    });
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const QString file = droppedFile(event->mimeData());
    if (file.isEmpty())
        return;
    event->acceptProposedAction();
    TApplication::Guard([this, &file] { OpenFile(file); });
}

// Where the system cannot tell of other programs' writes, the user learns that a change can
// take a second to show.
void TForm1::ShowChangeWatch()
{
    searchStatus_->SetNote(
        Table1->ChangesPolled() ? tr("changes by other programs show within a second") : QString());
}

void TForm1::FormDestroy(QObject* /*Sender*/)
{
    Table1->SetActive(false);
}

void TForm1::SpeedButton1Click(QObject* Sender)
{
    auto* button = qobject_cast<TSpeedButton*>(Sender);
    if (!button)
        throw Exception(tr("Invalid class cast: %1 is not a TSpeedButton")
                            .arg(Sender ? QString::fromLatin1(Sender->metaObject()->className())
                                        : tr("nothing")));
    // Without a controller (the table did not open) the click is refused the way switching
    // on over a closed table is; switching off has nothing to switch.
    if (!IncSearch) {
        if (button->Down())
            throw Exception(TIncSearch::NoDataMessage());
        return;
    }
    IncSearch->SetActive(button->Down());
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    TForm::resizeEvent(event);
    PlaceStatusLine();
}

void TForm1::PlaceStatusLine()
{
    // Below the button and across the window, so a long search text has room.
    const int top = SpeedButton1 ? SpeedButton1->geometry().bottom() + 1 + statusLineMargin : 0;
    statusLine_->setGeometry(statusLineMargin, top, std::max(0, width() - 2 * statusLineMargin),
                             statusLine_->sizeHint().height());
}
