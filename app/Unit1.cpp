#include "app/Unit1.h"

#include "core/Exception.h"
#include "search/EditAssistanctObj.h"
#include "search/IncSearchStatus.h"
#include "ui/ComponentRegistry.h"
#include "ui/StatusLine.h"

#include <QKeySequence>
#include <QShortcut>

TForm1* Form1 = nullptr;

namespace {
// Between the button and the status line, and between the line and the window's edges.
constexpr int statusLineMargin = 8;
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
}

QKeySequence TForm1::SearchShortcut()
{
    return QKeySequence(Qt::CTRL | Qt::Key_F);
}

TForm1::~TForm1() = default;

void TForm1::FormCreate(QObject* /*Sender*/)
{
    // Queued: a read that finds the server gone says so from inside the grid's painting.
    connect(Table1, &TDataSet::NoticeChanged, searchStatus_, &TIncSearchStatus::SetNotice,
            Qt::QueuedConnection);
    Table1->SetActive(true);
    IncSearch = std::make_unique<TIncSearch>();
    searchStatus_->Follow(*IncSearch);
    IncSearch->Attach(DBGrid1);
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
