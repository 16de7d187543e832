#include "search/EditAssistanctObj.h"

#include "core/EAbort.h"
#include "core/Event.h"
#include "core/Exception.h"
#include "core/LocalClock.h"
#include "core/PublishedNames.h"
#include "data/DataSet.h"
#include "data/DataSource.h"
#include "data/Field.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"

#include <QItemSelectionModel>

#include <utility>

namespace {
// The controller's own three messages are the same in every language.
const QString NotOpenMessage = QStringLiteral("DBGrid裡沒有資料,無法啟動");
const QString NoDataSourceMessage = QStringLiteral("傳入的物件沒有DataSet屬性/元件類別還沒有實作");
const QString NoKeyPressMessage = QStringLiteral("無法設定傳件的物件的OnKeyPress事件");

const TLocateOptions searchOptions =
    TLocateOptions(TLocateOption::CaseInsensitive) | TLocateOption::PartialKey;

TDataSource* readDataSource(QObject* control)
{
    QObject* held = PublishedNames::ReadObject(control, "DataSource");
    if (!held)
        throw EAbort();
    auto* source = qobject_cast<TDataSource*>(held);
    if (!source)
        throw Exception(TIncSearch::tr("%1 is not a TDataSource")
                            .arg(QString::fromLatin1(held->metaObject()->className())));
    return source;
}
} // namespace

TIncSearch::TIncSearch()
    : timeout_(1000)
    , self_(std::make_shared<TIncSearch*>(this))
{
}

TIncSearch::~TIncSearch()
{
    *self_ = nullptr;
}

TDataSet* TIncSearch::DataSet() const
{
    return dataSet_;
}

const QString& TIncSearch::NoDataMessage()
{
    return NotOpenMessage;
}

void TIncSearch::Attach(QObject* Control)
{
    TDataSource* source = nullptr;
    try {
        source = readDataSource(Control);
    } catch (const std::exception&) {
        // The cause is replaced on purpose: callers know this one message.
        throw Exception(NoDataSourceMessage);
    }
    dataSet_ = source->DataSet();
    grid_ = Control;
    WatchPendingSearches();
    QObject::disconnect(preparedWatch_);
    if (dataSet_)
        preparedWatch_ = QObject::connect(dataSet_, &TDataSet::LocatePrepared, dataSet_,
                                          [self = self_](const QString& fieldName) {
                                              if (TIncSearch* controller = *self)
                                                  controller->FollowPreparedField(fieldName);
                                          });
    QObject::disconnect(columnWatch_);
    // Another column is another search: the one under way on the last column is given up. The
    // rows reloaded after a refresh pass through no cell and back to the same column, which is
    // no other column: a search waiting for the new rows goes on.
    if (auto* grid = qobject_cast<TDBGrid*>(Control))
        columnWatch_ = QObject::connect(
            grid->selectionModel(), &QItemSelectionModel::currentColumnChanged, grid,
            [self = self_](const QModelIndex& current, const QModelIndex& previous) {
                if (TIncSearch* controller = *self; controller && controller->active_) {
                    if (current.isValid() && previous.isValid())
                        controller->CancelPendingSearch();
                    controller->PrepareSelectedField();
                }
            });
    try {
        PublishedNames::AssignEvent(Control, "OnKeyPress",
                                    TKeyPressEvent([self = self_](QObject* sender, char32_t& key) {
                                        if (TIncSearch* controller = *self)
                                            controller->GridKeyPress(sender, key);
                                    }));
    } catch (const std::exception&) {
        // Grid and DataSet stay set: the grid is known, it just cannot deliver keys.
        throw Exception(NoKeyPressMessage);
    }
}

void TIncSearch::SetActive(bool Value)
{
    if (Value && !active_) {
        if (!dataSet_ || !dataSet_->Active())
            throw Exception(NotOpenMessage);
        searchText_.clear();
        lastKeyStamp_ = LocalClock::Now();
        lastSearch_ = TSearchResult::NotSearched;
        matchPosition_.reset();
    }
    if (Value == active_)
        return;
    lastNote_ = TFindNote::None;
    active_ = Value;
    if (!active_)
        ShowFound();
    if (active_)
        PrepareSelectedField();
    else
        CancelPendingSearch();
    RaiseOnChange();
}

void TIncSearch::WatchPendingSearches()
{
    QObject::disconnect(answerWatch_);
    QObject::disconnect(cancelWatch_);
    if (!dataSet_)
        return;
    answerWatch_ =
        QObject::connect(dataSet_, &TDataSet::LocateAnswered, dataSet_, [self = self_](bool found) {
            if (TIncSearch* controller = *self)
                controller->PendingSearchEnded(found ? TSearchResult::Found
                                                     : TSearchResult::NotFound);
        });
    cancelWatch_ = QObject::connect(dataSet_, &TDataSet::LocateCancelled, dataSet_, [self = self_] {
        if (TIncSearch* controller = *self)
            controller->PendingSearchEnded(TSearchResult::NotSearched);
    });
}

// Only the search of the last key is ever pending: the data set gives up the one before when
// the next begins.
void TIncSearch::PendingSearchEnded(TSearchResult result)
{
    if (lastSearch_ != TSearchResult::Searching)
        return;
    lastSearch_ = result;
    if (const std::optional<TLocateDirection> find = std::exchange(pendingFind_, std::nullopt);
        find && result == TSearchResult::Found && dataSet_ && dataSet_->AnswerWentRound())
        NoteWentRound(*find);
    // Called from the data set's signal, where no error may pass.
    TApplication::Guard([this] {
        if (lastSearch_ != TSearchResult::Found)
            return;
        if (const TField* field = SearchedField())
            FindPosition(*field);
    });
    ShowFound();
    RaiseOnChange();
}

void TIncSearch::CancelPendingSearch() const
{
    if (dataSet_)
        dataSet_->CancelLocate();
}

// The data set may start readying the field now, so that the first key finds it ready.
void TIncSearch::PrepareSelectedField() const
{
    const auto* grid = qobject_cast<const TDBGrid*>(grid_.data());
    const TField* field = grid ? grid->SelectedField() : nullptr;
    if (field && dataSet_)
        dataSet_->PrepareLocate(field->FieldName());
}

void TIncSearch::GridKeyPress(QObject* /*Sender*/, char32_t& Key)
{
    if (!active_)
        return;
    const TTimeStamp stamp = LocalClock::Now();
    const qint64 gap = TTimeStamp::MillisecondsBetween(lastKeyStamp_, stamp);
    // A clock set back (daylight saving ends) gives a negative gap; it is a pause, not a
    // continuation, or unrelated keys would be glued together for up to an hour.
    const QString typed = QString::fromUcs4(&Key, 1);
    if (gap > timeout_ || gap < 0)
        searchText_ = typed;
    else
        searchText_ += typed;
    lastKeyStamp_ = stamp;
    lastSearch_ = TSearchResult::NotSearched;
    matchPosition_.reset();
    lastNote_ = TFindNote::None;
    pendingFind_.reset();
    try {
        if (dataSet_)
            LocateSearchText();
    } catch (...) {
        // The text has changed even though it could not be searched for.
        ShowFound();
        RaiseOnChange();
        throw;
    }
    ShowFound();
    RaiseOnChange();
}

void TIncSearch::LocateSearchText()
{
    const TField* field = SearchedField();
    if (!field)
        return;
    const bool found = dataSet_->BeginLocate(field->FieldName(), searchText_, searchOptions);
    lastSearch_ = found                       ? TSearchResult::Found
                  : dataSet_->LocatePending() ? TSearchResult::Searching
                                              : TSearchResult::NotFound;
    if (found)
        FindPosition(*field);
}

const TField* TIncSearch::SearchedField() const
{
    if (!grid_)
        return nullptr;
    auto* grid = qobject_cast<TDBGrid*>(grid_.data());
    if (!grid)
        throw Exception(tr("Cannot search: %1 is not a TDBGrid")
                            .arg(QString::fromLatin1(grid_->metaObject()->className())));
    return grid->SelectedField();
}

void TIncSearch::FindNext()
{
    Find(TLocateDirection::Forward);
}

void TIncSearch::FindPrevious()
{
    Find(TLocateDirection::Backward);
}

void TIncSearch::Find(TLocateDirection direction)
{
    if (!active_ || searchText_.isEmpty()) {
        lastNote_ = active_ ? TFindNote::NoSearchText : TFindNote::SearchOff;
        RaiseOnChange();
        return;
    }
    lastSearch_ = TSearchResult::NotSearched;
    matchPosition_.reset();
    lastNote_ = TFindNote::None;
    pendingFind_.reset();
    try {
        const TField* field = dataSet_ ? SearchedField() : nullptr;
        if (field) {
            const TNextMatch step = dataSet_->BeginLocateNext(field->FieldName(), searchText_,
                                                              searchOptions, direction);
            lastSearch_ = step != TNextMatch::None    ? TSearchResult::Found
                          : dataSet_->LocatePending() ? TSearchResult::Searching
                                                      : TSearchResult::NotFound;
            if (lastSearch_ == TSearchResult::Searching)
                pendingFind_ = direction;
            if (step == TNextMatch::Wrapped)
                NoteWentRound(direction);
            if (step != TNextMatch::None)
                FindPosition(*field);
        }
    } catch (...) {
        ShowFound();
        RaiseOnChange();
        throw;
    }
    ShowFound();
    RaiseOnChange();
}

void TIncSearch::NoteWentRound(TLocateDirection direction)
{
    lastNote_ = direction == TLocateDirection::Forward ? TFindNote::WrappedToFirst
                                                       : TFindNote::WrappedToLast;
}

// The grid marks what matched in the found cell, as long as the search stands.
void TIncSearch::ShowFound() const
{
    auto* grid = qobject_cast<TDBGrid*>(grid_.data());
    if (!grid)
        return;
    if (active_ && lastSearch_ == TSearchResult::Found)
        grid->MarkMatch(searchText_);
    else
        grid->ClearMatch();
}

void TIncSearch::FindPosition(const TField& field)
{
    matchPosition_ = dataSet_->MatchPosition(field.FieldName(), searchText_, searchOptions);
}

// The data set answered without a position before; now that the field is prepared it can tell.
void TIncSearch::FollowPreparedField(const QString& fieldName)
{
    if (!active_ || lastSearch_ != TSearchResult::Found || matchPosition_ || !dataSet_ ||
        !dataSet_->Active())
        return;
    const TField* field = SearchedField();
    if (!field || field->FieldName() != fieldName)
        return;
    FindPosition(*field);
    RaiseOnChange();
}

void TIncSearch::RaiseOnChange()
{
    // A copy, so a handler that assigns a new OnChange does not destroy itself mid-call.
    const TIncSearchEvent handler = onChange_;
    handler(this);
}
