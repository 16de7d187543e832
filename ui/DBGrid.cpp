#include "ui/DBGrid.h"

#include "core/Exception.h"
#include "core/LocalClock.h"
#include "data/DataSet.h"
#include "data/DataSource.h"
#include "data/Field.h"
#include "ui/Application.h"
#include "ui/DBGridDelegate.h"
#include "ui/DBGridModel.h"
#include "ui/FontSettings.h"
#include "ui/Form.h"

#include <QHeaderView>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include <algorithm>
#include <utility>

namespace {
// Wide enough for the current-record mark and nothing else.
constexpr int indicatorWidth = 12;
// No column starts wider than this many average characters: a long text is cut, and its
// tooltip or a drag on the title shows the rest.
constexpr int widestColumnCharacters = 40;

QStringList fieldNamesOf(const TDataSet* dataSet)
{
    QStringList names;
    if (dataSet) {
        for (const TField* field : dataSet->Fields())
            names.append(field->FieldName());
    }
    return names;
}
} // namespace

TDBGrid::TDBGrid(QWidget* parent)
    : QTableView(parent)
    , model_(new TDBGridModel(this))
{
    setModel(model_);
    auto* delegate = new TDBGridDelegate(this);
    setItemDelegate(delegate);
    connect(delegate, &TDBGridDelegate::NumberCut, this, &TDBGrid::WidenForNumber,
            Qt::QueuedConnection);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    setWordWrap(false);
    setFocusPolicy(Qt::StrongFocus);
    // Fixed, uniform row heights keep the row positions arithmetic, so ten million rows size
    // the scrollbar at once and a jump far down costs no layout.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FitRowHeightToFont();
    verticalHeader()->setFixedWidth(indicatorWidth);
    verticalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->viewport()->installEventFilter(this);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column) {
        if (titleDragged_)
            userSized_.insert(column);
    });
    connect(model_, &TDBGridModel::CurrentRowChanged, this, &TDBGrid::FollowCurrentRecord);
    // The header forgets its section sizes when the model resets.
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, &TDBGrid::KeepColumnWidths);
    connect(model_, &QAbstractItemModel::modelReset, this, &TDBGrid::SizeColumns);
    // Reloaded rows reset the model, which forgets the current cell; the column is the field
    // a user chose to search, so it outlives the reset.
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { columnBeforeReset_ = currentIndex().column(); });
    SetOptions(DefaultOptions);
}

TDBGrid::~TDBGrid() = default;

void TDBGrid::SetAlign(TAlign value)
{
    align_ = value;
    if (auto* form = qobject_cast<TForm*>(parentWidget()))
        form->ArrangeControls();
}

TDataSource* TDBGrid::DataSource() const
{
    return model_->DataSource();
}

void TDBGrid::SetDataSource(TDataSource* dataSource)
{
    if (dataSource == model_->DataSource())
        return;
    disconnect(errorConnection_);
    disconnect(countConnection_);
    model_->SetDataSource(dataSource);
    // Queued: a read fails while the grid paints, and the error display opens a dialog. The
    // sample over a counted table reads a few pages across it, which an answer posted with the
    // count or after it (a search that waited for the last records read) does not wait for.
    if (dataSource) {
        errorConnection_ = connect(dataSource, &TDataSource::ErrorChanged, this,
                                   &TDBGrid::ShowReadError, Qt::QueuedConnection);
        countConnection_ = connect(dataSource, &TDataSource::RecordCountChanged, this, [this] {
            model_->DeferAfterSearch([this] { WidenForWholeSample(); });
        });
    }
}

TField* TDBGrid::SelectedField() const
{
    TDataSet* dataSet = model_->DataSet();
    return dataSet && currentIndex().isValid() ? dataSet->Field(currentIndex().column()) : nullptr;
}

void TDBGrid::MarkMatch(const QString& searchText)
{
    const TDataSet* dataSet = model_->DataSet();
    if (dataSet && currentIndex().isValid())
        model_->MarkMatch(dataSet->CurrentRecord(), currentIndex().column(), searchText);
    else
        model_->ClearMatch();
}

void TDBGrid::ClearMatch()
{
    model_->ClearMatch();
}

void TDBGrid::SetOptions(TDBGridOptions value)
{
    options_ = value;
    horizontalHeader()->setVisible(value.testFlag(dgTitles));
    verticalHeader()->setVisible(value.testFlag(dgIndicator));
    horizontalHeader()->setSectionResizeMode(
        value.testFlag(dgColumnResize) ? QHeaderView::Interactive : QHeaderView::Fixed);
    // Qt draws column and row lines together; either option asks for them.
    setShowGrid(value.testFlag(dgColLines) || value.testFlag(dgRowLines));
    setTabKeyNavigation(value.testFlag(dgTabs));
    setSelectionBehavior(value.testFlag(dgRowSelect) ? SelectRows : SelectItems);
}

void TDBGrid::SetTitleFont(const QVariantMap& settings)
{
    titleFont_ = settings;
    horizontalHeader()->setFont(FontSettings::Apply(settings, horizontalHeader()->font()));
}

void TDBGrid::keyboardSearch(const QString&)
{
    // Typing belongs to OnKeyPress; Qt's own search would move the row behind its back.
}

bool TDBGrid::event(QEvent* event)
{
    // Tab and Shift+Tab are taken for focus navigation before keyPressEvent sees them, so the
    // characters are raised here, where every key press passes once. The grid's own handling
    // comes first, as a key-down comes before its character: the current cell has moved when the
    // handler runs, and an error the handler raises cannot undo or stop the move.
    if (event->type() != QEvent::KeyPress)
        return QTableView::event(event);
    const auto& key = *static_cast<QKeyEvent*>(event);
    // The handler's clock reads when the key was typed, so keys typed while the window was busy
    // keep the gaps the user left between them.
    const LocalClock::Delivery delivery(key.timestamp());
    const QString typed = TypedText(key);
    const bool handled = QTableView::event(event);
    RaiseKeyPresses(typed);
    return handled;
}

void TDBGrid::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        FitRowHeightToFont();
}

void TDBGrid::inputMethodEvent(QInputMethodEvent* event)
{
    RaiseKeyPresses(event->commitString());
    QTableView::inputMethodEvent(event);
}

bool TDBGrid::edit(const QModelIndex&, EditTrigger, QEvent*)
{
    return false;
}

QModelIndex TDBGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const bool toEndRecord = modifiers.testFlag(Qt::ControlModifier) &&
                             (cursorAction == MoveHome || cursorAction == MoveEnd);
    const QModelIndex current = currentIndex();
    if (!toEndRecord || !current.isValid() || model_->rowCount() == 0)
        return QTableView::moveCursor(cursorAction, modifiers);
    // The last record, even while the grid is still taking on the rows of a large count: the
    // data set moves there at once, and the grid follows when its steps reach the row, as it
    // does for a search's far answer; every row up to it in one turn would hold the window for
    // half a second at ten million rows.
    TDataSet* dataSet = model_->DataSet();
    if (cursorAction == MoveEnd && dataSet && dataSet->RecordCount() > model_->rowCount()) {
        TApplication::Guard([dataSet] { dataSet->Last(); });
        return current;
    }
    const int row = cursorAction == MoveHome ? 0 : model_->rowCount() - 1;
    return model_->index(row, current.column());
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    if (followingDataSet_ || !current.isValid())
        return;
    TDataSet* dataSet = model_->DataSet();
    if (dataSet && dataSet->CurrentRecord() != current.row())
        TApplication::Guard([dataSet, &current] { dataSet->MoveTo(current.row()); });
}

QString TDBGrid::TypedText(const QKeyEvent& event) const
{
    // An Alt chord is a menu accelerator; with dgTabs, Tab and Shift+Tab are how the user picks
    // the column. Neither is something typed.
    if (event.modifiers().testFlag(Qt::AltModifier))
        return {};
    if (tabKeyNavigation() && (event.key() == Qt::Key_Tab || event.key() == Qt::Key_Backtab))
        return {};
    return event.text();
}

// The data set signals each new reason once, so each is shown once, not once per cell.
void TDBGrid::ShowReadError(const QString& message)
{
    if (!message.isEmpty())
        TApplication::HandleException(Exception(message));
}

void TDBGrid::RaiseKeyPresses(const QString& text)
{
    // A copy, so a handler that assigns a new OnKeyPress does not destroy itself mid-call.
    const TKeyPressEvent handler = onKeyPress_;
    if (!handler)
        return;
    for (const char32_t codePoint : QStringView(text).toUcs4()) {
        char32_t key = codePoint;
        TApplication::Guard([this, &handler, &key] { handler(this, key); });
    }
}

void TDBGrid::FollowCurrentRecord(int row, int previous)
{
    RepaintIndicator(previous);
    RepaintIndicator(row);
    const int kept = std::exchange(columnBeforeReset_, -1);
    if (row < 0)
        return;
    const int column = std::clamp(currentIndex().isValid() ? currentIndex().column() : kept, 0,
                                  std::max(model_->columnCount() - 1, 0));
    const QModelIndex target = model_->index(row, column);
    if (!target.isValid())
        return;
    followingDataSet_ = true;
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    followingDataSet_ = false;
    scrollTo(target);
}

void TDBGrid::RepaintIndicator(int row)
{
    QHeaderView* header = verticalHeader();
    if (row < 0 || !header->isVisible())
        return;
    header->viewport()->update(
        QRect(0, header->sectionViewportPosition(row), header->width(), header->sectionSize(row)));
}

void TDBGrid::FitRowHeightToFont()
{
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
}

void TDBGrid::KeepColumnWidths()
{
    const QHeaderView* header = horizontalHeader();
    if (columnFields_.isEmpty() || header->count() != columnFields_.size())
        return;
    columnWidths_.clear();
    for (int column = 0; column < header->count(); ++column)
        columnWidths_.append(header->sectionSize(column));
}

void TDBGrid::SizeColumns()
{
    TDataSet* dataSet = model_->DataSet();
    const QStringList fields = fieldNamesOf(dataSet);
    // Closed, there is nothing to size; the widths wait for the fields to come back.
    if (fields.isEmpty())
        return;
    if (fields == columnFields_ && columnWidths_.size() == fields.size()) {
        for (int column = 0; column < columnWidths_.size(); ++column)
            horizontalHeader()->resizeSection(column, columnWidths_[column]);
        return;
    }
    columnFields_ = fields;
    userSized_.clear();
    FitColumnsToSample(*dataSet);
}

QList<qint64> TDBGrid::SampleRecords(const TDataSet& dataSet) const
{
    // A few stretches of a screen each, evenly apart, the last one ending at the last record:
    // with the key in record order, that holds the widest key.
    constexpr qint64 stretches = 8;
    const qint64 count = dataSet.RecordCount();
    const qint64 screen = std::max(1, height() / verticalHeader()->defaultSectionSize());
    QList<qint64> records;
    for (qint64 record = 0; record < std::min(count, screen); ++record)
        records.append(record);
    if (count <= screen || !dataSet.ReachesEveryRecordAtOnce())
        return records;
    for (qint64 stretch = 1; stretch <= stretches; ++stretch) {
        const qint64 first = std::max(screen, stretch * (count - screen) / stretches);
        for (qint64 record = first; record < std::min(count, first + screen); ++record) {
            if (records.last() < record)
                records.append(record);
        }
    }
    return records;
}

void TDBGrid::FitColumnsToSample(const TDataSet& dataSet)
{
    const QList<qint64> records = SampleRecords(dataSet);
    sampledWhole_ = dataSet.ReachesEveryRecordAtOnce();
    for (int column = 0; column < dataSet.FieldCount(); ++column)
        horizontalHeader()->resizeSection(column, SampledWidth(dataSet, column, records));
}

int TDBGrid::SampledWidth(const TDataSet& dataSet, int column, const QList<qint64>& records) const
{
    const QFontMetrics metrics = fontMetrics();
    // The text's margins, and the grid line.
    const int padding = 2 * TDBGridDelegate::TextMargin(this) + 1;
    const TField* field = dataSet.Field(column);
    int width = horizontalHeader()->sectionSizeHint(column);
    for (const qint64 record : records) {
        const QVariant value = dataSet.Value(record, column);
        const QString shown =
            value.isNull() ? TDBGridModel::NullLabel : TDBGridModel::CellText(*field, value);
        width = std::max(width, metrics.horizontalAdvance(shown) + padding);
    }
    const bool number = field->Kind() == TFieldKind::Integer || field->Kind() == TFieldKind::Real;
    return number ? width : std::min(width, metrics.averageCharWidth() * widestColumnCharacters);
}

// A large table opens on the records seen; once counted, a record anywhere may be one read
// away, and the columns widen to the sample over all of it (never narrower, and not those the
// user sized).
void TDBGrid::WidenForWholeSample()
{
    const TDataSet* dataSet = model_->DataSet();
    if (sampledWhole_ || !dataSet || !dataSet->ReachesEveryRecordAtOnce() ||
        horizontalHeader()->count() != dataSet->FieldCount())
        return;
    sampledWhole_ = true;
    const QList<qint64> records = SampleRecords(*dataSet);
    QHeaderView* header = horizontalHeader();
    for (int column = 0; column < dataSet->FieldCount(); ++column) {
        if (userSized_.contains(column))
            continue;
        const int width = SampledWidth(*dataSet, column, records);
        if (width > header->sectionSize(column))
            header->resizeSection(column, width);
    }
}

void TDBGrid::WidenForNumber(int column, int width)
{
    QHeaderView* header = horizontalHeader();
    if (column < header->count() && !userSized_.contains(column) &&
        header->sectionSize(column) < width)
        header->resizeSection(column, width);
}

bool TDBGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == horizontalHeader()->viewport()) {
        if (event->type() == QEvent::MouseButtonPress)
            titleDragged_ = true;
        else if (event->type() == QEvent::MouseButtonRelease)
            titleDragged_ = false;
    }
    return QTableView::eventFilter(watched, event);
}
