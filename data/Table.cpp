#include "data/Table.h"

#include "core/EAbort.h"
#include "core/Exception.h"
#include "data/DatabaseRegistry.h"
#include "data/Drivers.h"
#include "data/Field.h"
#include "data/TableOpening.h"
#include "data/TableWatch.h"
#include "data/engine/Driver.h"
#include "data/engine/EConnectionLost.h"
#include "data/engine/EngineConnection.h"
#include "data/engine/RowCursor.h"
#include "data/locate/IndexBuilds.h"
#include "data/locate/KeyMatcher.h"
#include "data/locate/OpenTableSource.h"
#include "data/locate/PendingSearch.h"
#include "data/locate/TableSearch.h"
#include "data/records/CallbackGate.h"
#include "data/records/CellValue.h"
#include "data/records/OpenTable.h"
#include "data/records/RecordOrder.h"
#include "data/records/WorkerReaper.h"

#include <QtDebug>

#include <utility>

TTable::TTable(QObject* parent)
    : TDataSet(parent)
    , gate_(CallbackGate::Make())
    , search_(std::make_unique<TableSearch>())
    , watch_(new TableWatch(*this))
{
}

TTable::~TTable()
{
    Close();
    gate_->Close();
}

void TTable::SetDatabaseName(const QString& alias)
{
    if (alias == databaseName_)
        return;
    RequireClosed("DatabaseName");
    databaseName_ = alias;
}

void TTable::SetTableName(const QString& tableName)
{
    if (tableName == tableName_)
        return;
    RequireClosed("TableName");
    tableName_ = tableName;
}

QString TTable::Location() const
{
    return open_ ? open_->Connection().Location() : QString();
}

QString TTable::OpenTableName() const
{
    return open_ ? open_->Table().Name : QString();
}

bool TTable::ChangesPolled() const
{
    return watch_->Polled();
}

void TTable::WaitForRecordCount()
{
    if (!Active())
        return;
    open_->WaitForCount();
    FollowCount();
}

void TTable::PrepareLocate(const QString& fieldName)
{
    const TField* field = Active() ? FindField(fieldName) : nullptr;
    if (field && field->Kind() == TFieldKind::Text)
        search_->Prepare(field->Index());
}

qint64 TTable::InternalOpen()
{
    const auto [driver, address] = Resolved();
    std::unique_ptr<EngineConnection> connection = driver->Connect(address.Database);
    std::shared_ptr<const RecordOrder> order = TableOpening::ReadOrder(*connection, address);
    return Opened(*driver, address, std::move(connection), std::move(order));
}

std::pair<const Driver*, TableAddress> TTable::Resolved() const
{
    if (databaseName_.isEmpty())
        throw Exception(tr("%1: no DatabaseName (alias) given").arg(NameForMessages()));
    const TableAddress address = DatabaseRegistry::Instance().Resolve(databaseName_, tableName_);
    const Driver* driver = Drivers::Find(address.Database.Driver);
    if (!driver)
        throw Exception(tr("%1: the driver \"%2\" of database alias \"%3\" is not known")
                            .arg(NameForMessages(), address.Database.Driver, databaseName_));
    return {driver, address};
}

qint64 TTable::Opened(const Driver& driver, const TableAddress& address,
                      std::unique_ptr<EngineConnection> connection,
                      std::shared_ptr<const RecordOrder> order)
{
    ++openings_;
    open_ = NewOpenTable(driver, address.Database, std::move(connection), std::move(order));
    source_ = std::make_unique<OpenTableSource>(*open_);
    StartSearch();
    for (const TableDescription::Column& column : open_->Table().Columns)
        AddField(column.Name, column.Kind);
    watch_->Start();
    DatabaseRegistry::Instance().Opened(this);
    return open_->Count();
}

void TTable::InternalBeginOpen()
{
    const auto [driver, address] = Resolved();
    // A file opens at once; a server may keep the user waiting, and is named while it does.
    if (driver->TakesConnection())
        SetNotice(tr("Connecting to \"%1\"…").arg(address.Database.Location));
    opening_ = std::make_unique<TableOpening>(*driver, address, CallbackGate::Guard(gate_, [this] {
        QMetaObject::invokeMethod(this, "TakeOpening", Qt::QueuedConnection);
    }));
    // Closed with the others at the end, even before it is open.
    DatabaseRegistry::Instance().Opened(this);
}

void TTable::InternalCancelOpen()
{
    DatabaseRegistry::Instance().Closed(this);
    WorkerReaper::Instance().Bury(std::move(opening_));
}

void TTable::TakeOpening()
{
    // A call queued for an opening that was given up finds another one, or none.
    if (!opening_ || !opening_->Ended())
        return;
    TableOpening::Result result = opening_->Take();
    const std::unique_ptr<TableOpening> opening = std::move(opening_);
    SetNotice({});
    qint64 count = 0;
    try {
        if (result.Failure)
            std::rethrow_exception(result.Failure);
        count = Opened(opening->TableDriver(), opening->Address(), std::move(result.Connection),
                       std::move(result.Order));
    } catch (...) {
        DatabaseRegistry::Instance().Closed(this);
        EndOpen(std::current_exception());
        return;
    }
    EndOpen(count);
}

void TTable::InternalClose()
{
    currentAfterCount_.reset();
    DatabaseRegistry::Instance().Closed(this);
    watch_->Stop();
    // A pending search reads the open table too.
    CancelLocate();
    HandOverWorkers();
}

// Asked to stop first, so that they all wind down together; handed over in the order they
// are destroyed: the builds read through the source, which reads the open table.
void TTable::HandOverWorkers()
{
    // A worker still connecting would otherwise hold its thread until the server answers.
    if (open_)
        open_->StopConnects();
    WorkerReaper& reaper = WorkerReaper::Instance();
    reaper.Bury(search_->GiveUp());
    if (open_)
        open_->AskToStop();
    reaper.Bury(std::move(source_));
    reaper.Bury(std::move(open_));
}

QVariant TTable::InternalValue(qint64 record, int field) const
{
    // The grid reads values from inside Qt's painting, where no exception may pass: a failed
    // read shows as empty and is kept in LastError.
    try {
        return open_->Value(record, field);
    } catch (const EConnectionLost& lost) {
        ShowReconnecting(lost);
        // Not NULL, which the record need not hold: nothing is known of it until connected.
        return QString();
    } catch (const Exception& error) {
        if (LastError() != error.Message())
            qWarning().noquote() << error.Message();
        SetLastError(error.Message());
        return {};
    }
}

bool TTable::HasRead(qint64 record) const
{
    return !open_ || FieldCount() == 0 || open_->Cached(record, 0) != nullptr;
}

bool TTable::ReachesEveryRecordAtOnce() const
{
    return open_ && open_->ReachesEveryRecordAtOnce();
}

// No search answers from data older than the last change seen: one that answers now waits for
// a refresh under way (which may also bring a table that was gone back). A lost connection is
// no error: the table says it connects again, and the search is silent.
template <typename Answer> Answer TTable::Searching(const std::function<Answer()>& search)
{
    const bool there = watch_->Refreshed();
    if (watch_->Refreshing() ? !watch_->FinishRefresh() : !there)
        return std::nullopt;
    return Answering(search);
}

template <typename Answer> Answer TTable::Answering(const std::function<Answer()>& search)
{
    try {
        return search();
    } catch (const EConnectionLost& lost) {
        ShowReconnecting(lost);
        throw EAbort();
    }
}

std::optional<qint64> TTable::InternalLocate(const TField& field, const QVariant& keyValue,
                                             TLocateOptions options)
{
    if (MayPendLocate() && watch_->Refreshed() && watch_->Refreshing())
        return AwaitRefresh(field, keyValue, options);
    const KeyMatcher matcher(field.Kind(), field.FieldName(), keyValue, options);
    return Searching<std::optional<qint64>>([&] {
        if (MaySearchAfterCall())
            return LocateOrPend(field, matcher, keyValue);
        return Confirmed(field.Index(), matcher,
                         [&] { return WithinRecords(search_->Locate(field.Index(), matcher)); });
    });
}

std::optional<qint64> TTable::InternalLocateNext(const TField& field, const QVariant& keyValue,
                                                 TLocateOptions options, qint64 record,
                                                 TLocateDirection direction)
{
    if (MayPendLocate() && watch_->Refreshed() && watch_->Refreshing())
        return AwaitRefresh(field, keyValue, options, direction);
    const KeyMatcher matcher(field.Kind(), field.FieldName(), keyValue, options);
    // A search goes on from a record by its own number; the last pages' may be the estimate's.
    if (Active() && record >= open_->NumberedFromStart() && record < RecordCount()) {
        if (MayPendLocate()) {
            nextAfterCount_ =
                NextAfterCount{PendLocate(), field.Index(), keyValue, options, direction};
            return std::nullopt;
        }
        const qint64 current = CurrentRecord();
        WaitForRecordCount();
        if (record == current)
            record = CurrentRecord();
    }
    return Searching<std::optional<qint64>>([&] {
        if (MaySearchAfterCall())
            return LocateNextOrPend(field, matcher, keyValue, record, direction);
        return Confirmed(field.Index(), matcher, [&] {
            return WithinRecords(search_->LocateNext(field.Index(), matcher, record, direction));
        });
    });
}

// A table searched in a few milliseconds is searched within the call.
bool TTable::MaySearchAfterCall() const
{
    return MayPendLocate() && (RecordCount() > searchedWithinKey_ || !open_->CountKnown());
}

// What the table read is older than the server's data when the server does not confirm the
// record found: it is read again, and the search answers from that, moving nowhere that the
// server does not confirm.
std::optional<qint64> TTable::Confirmed(int field, const KeyMatcher& matcher,
                                        const std::function<std::optional<qint64>()>& find)
{
    std::optional<qint64> found = find();
    if (!found || StillMatches(field, matcher, *found))
        return found;
    if (!watch_->RefreshNow())
        return std::nullopt;
    found = find();
    if (!found || StillMatches(field, matcher, *found))
        return found;
    return std::nullopt;
}

// A found record whose key is not known yet, on a table whose records are not reached at once
// either, is confirmed once the count has learned where they lie: reading its page now would
// walk the keys from the first record on this thread. True when it waits for that, pending
// (`ticket`, or a new one).
bool TTable::ConfirmsLater(qint64 found, quint64 ticket)
{
    if (!open_->Connection().ReadsKeys() || open_->ReachesEveryRecordAtOnce() ||
        open_->CountKnown() || found >= open_->NumberedFromStart() || open_->KeyOf(found))
        return false;
    beyondCount_ = std::pair(ticket ? ticket : PendLocate(), found);
    return true;
}

// Whether the found record, read by its key now, still matches and is what the grid holds of
// it. A driver whose reads are never older than its notice of changes has nothing to confirm;
// nor has a view, which has no key.
bool TTable::StillMatches(int field, const KeyMatcher& matcher, qint64 record)
{
    // Asked about every record found, so the common case costs nothing: no page, no message.
    if (!open_->Connection().ReadsKeys())
        return true;
    std::optional<RecordKey> key = open_->KeyOf(record);
    if (!key) {
        // The grid is about to show the record's page anyway; a page that ends before the
        // record shows the table shorter now.
        open_->Value(record, field);
        if (record >= open_->Count())
            return false;
        key = open_->KeyOf(record);
    }
    if (!key || key->empty())
        return true;
    const std::unique_ptr<RowCursor> now = open_->Connection().ReadKey(
        open_->Table(), *key, {field},
        tr("confirm a record of table \"%1\"").arg(open_->Table().Name));
    if (!now)
        return true;
    if (!now->Next() || !matcher.Matches(now->Value(0)))
        return false;
    const QVariant* held = open_->Cached(record, field);
    return !held || held->userType() == qMetaTypeId<TCutValue>() ||
           *held == CellValue::ToHeld(now->Value(0));
}

void TTable::ShowReconnecting(const EConnectionLost& lost) const
{
    if (!Notice().isEmpty())
        return;
    qWarning().noquote() << lost.Message();
    SetNotice(tr("Connecting again to \"%1\"…").arg(open_->Connection().Location()));
}

// Not told while a refresh reads: the index is built again after it, and LocatePrepared then
// says that the place can be told.
std::optional<TMatchPosition> TTable::InternalMatchPosition(const TField& field,
                                                            const QVariant& keyValue,
                                                            TLocateOptions options, qint64 record)
{
    if (watch_->Refreshed() && watch_->Refreshing())
        return std::nullopt;
    const KeyMatcher matcher(field.Kind(), field.FieldName(), keyValue, options);
    // Not told while the record's number may be the estimate's.
    if (record >= open_->NumberedFromStart())
        return std::nullopt;
    return Searching<std::optional<TMatchPosition>>(
        [&] { return search_->Position(field.Index(), matcher, record); });
}

// The builds finish an index on a worker thread; the data set tells of it from the event loop,
// for this opening only.
void TTable::StartSearch()
{
    search_->Start(*source_);
    search_->OnIndexReady(CallbackGate::Guard(gate_, [this, opening = openings_](int field) {
        {
            const std::lock_guard lock(fromWorkers_);
            indexesReady_.emplace_back(opening, field);
        }
        QMetaObject::invokeMethod(this, "TakeIndexesReady", Qt::QueuedConnection);
    }));
}

void TTable::TakeIndexesReady()
{
    std::vector<std::pair<quint64, int>> ready;
    {
        const std::lock_guard lock(fromWorkers_);
        ready.swap(indexesReady_);
    }
    for (const auto& [opening, field] : ready)
        if (Active() && openings_ == opening && field < FieldCount())
            emit LocatePrepared(Field(field)->FieldName());
}

std::optional<qint64> TTable::LocateOrPend(const TField& field, const KeyMatcher& matcher,
                                           const QVariant& keyValue)
{
    TableSearch::Outcome outcome = search_->LocateOrPend(field.Index(), matcher, keyValue);
    pendingKey_ = {field.Index(), keyValue, matcher.Options(), false};
    // An answer the database no longer confirms is looked for again as any search is; one past
    // the records counted so far is confirmed once the count reaches it.
    if (outcome.Found && ConfirmsLater(*outcome.Found))
        return std::nullopt;
    if (outcome.Found && *outcome.Found < open_->NumberedFromStart() &&
        !StillMatches(field.Index(), matcher, *outcome.Found))
        return Confirmed(field.Index(), matcher,
                         [&] { return WithinRecords(search_->Locate(field.Index(), matcher)); });
    if (!outcome.Pending)
        return WithinRecordsOrAwait(0, outcome.Found);
    StartPending(std::move(*outcome.Pending));
    return std::nullopt;
}

// As LocateOrPend, for F3's search of the next match after `record` or the last before it.
std::optional<qint64> TTable::LocateNextOrPend(const TField& field, const KeyMatcher& matcher,
                                               const QVariant& keyValue, qint64 record,
                                               TLocateDirection direction)
{
    TableSearch::Outcome outcome =
        search_->LocateNextOrPend(field.Index(), matcher, keyValue, record, direction);
    pendingKey_ = {field.Index(), keyValue, matcher.Options(), true};
    if (outcome.Found && ConfirmsLater(*outcome.Found))
        return std::nullopt;
    if (outcome.Found && *outcome.Found < RecordCount() &&
        !StillMatches(field.Index(), matcher, *outcome.Found))
        return Confirmed(field.Index(), matcher, [&] {
            return WithinRecords(search_->LocateNext(field.Index(), matcher, record, direction));
        });
    if (!outcome.Pending)
        return WithinRecordsOrAwait(0, outcome.Found);
    StartPending(std::move(*outcome.Pending));
    return std::nullopt;
}

template <typename Work> void TTable::StartPending(Work work)
{
    const quint64 ticket = PendLocate();
    pendingTicket_ = ticket;
    pending_ = std::make_unique<PendingSearch>(
        std::move(work),
        CallbackGate::Guard(gate_, [this, ticket](const PendingSearch::Answer& answer) {
            {
                // A search given up may answer after a later one: the later ticket stays.
                const std::lock_guard lock(fromWorkers_);
                if (!pendingAnswer_ || pendingAnswer_->first < ticket)
                    pendingAnswer_ = std::pair(ticket, answer);
            }
            QMetaObject::invokeMethod(this, "TakePendingAnswer", Qt::QueuedConnection);
        }));
}

// From the event loop, where no error may pass: it is kept as the reason.
void TTable::TakePendingAnswer()
{
    std::optional<std::pair<quint64, PendingSearch::Answer>> answered;
    {
        const std::lock_guard lock(fromWorkers_);
        answered = std::exchange(pendingAnswer_, std::nullopt);
    }
    if (!answered)
        return;
    const auto& [ticket, answer] = *answered;
    try {
        LandPending(ticket, answer.Found, answer.Error, answer.WentRound);
    } catch (const Exception& error) {
        SetLastError(error.Message());
        AnswerLocate(ticket, std::nullopt);
    }
}

// A zero ticket: the locate is still running, and makes itself a pending one to wait.
std::optional<qint64> TTable::WithinRecordsOrAwait(quint64 ticket, std::optional<qint64> found)
{
    if (!found || *found < open_->NumberedFromStart() || open_->CountKnown())
        return WithinRecords(found);
    beyondCount_ = std::pair(ticket ? ticket : PendLocate(), *found);
    return std::nullopt;
}

// The pending search's answer, on this thread, while it is still the latest.
void TTable::LandPending(quint64 ticket, std::optional<qint64> found, const QString& error,
                         bool wentRound)
{
    if (ticket != pendingTicket_ || !Active())
        return;
    EndPending();
    pendingTicket_ = 0;
    if (wentRound)
        NoteLocateWentRound(ticket);
    if (!error.isEmpty()) {
        SetLastError(error);
        found.reset();
    } else if (const TField* field = Field(pendingKey_.Field)) {
        const KeyMatcher matcher(field->Kind(), field->FieldName(), pendingKey_.Key,
                                 pendingKey_.Options);
        if (found && ConfirmsLater(*found, ticket))
            return;
        // What the search read is older than the database when it does not confirm the record
        // found: the table is read again, which gives the search up.
        if (found && *found < open_->NumberedFromStart() &&
            !StillMatches(pendingKey_.Field, matcher, *found)) {
            watch_->RefreshNow();
            return;
        }
        if (!pendingKey_.Next)
            search_->Answered(pendingKey_.Field, matcher, found);
    }
    try {
        found = WithinRecordsOrAwait(ticket, found);
    } catch (const Exception& failed) {
        SetLastError(failed.Message());
        found.reset();
    }
    if (!beyondCount_)
        AnswerLocate(ticket, found);
}

// Its thread may not have run to its end yet: the reaper joins it, so that the window never
// waits for one.
void TTable::EndPending()
{
    if (pending_) {
        pending_->Cancel();
        WorkerReaper::Instance().Bury(std::move(pending_), WorkerReaper::Holds::Little);
    }
}

std::optional<qint64> TTable::LocateReached() const
{
    return pending_ ? std::optional(pending_->Reached()) : std::nullopt;
}

// A search under way is interrupted and left to wind down off this thread.
void TTable::InternalCancelLocate()
{
    EndPending();
    pendingTicket_ = 0;
    beyondCount_.reset();
    refreshTicket_ = 0;
    nextAfterCount_.reset();
}

std::optional<qint64> TTable::AwaitRefresh(const TField& field, const QVariant& keyValue,
                                           TLocateOptions options,
                                           std::optional<TLocateDirection> next)
{
    pendingKey_ = {field.Index(), keyValue, options, next.has_value(),
                   next.value_or(TLocateDirection::Forward)};
    refreshTicket_ = PendLocate();
    return std::nullopt;
}

void TTable::RefreshBegins()
{
    CancelLocate();
}

void TTable::ReloadAfterRefresh(qint64 recordCount, qint64 current)
{
    currentAfterCount_.reset();
    if (current >= recordCount && recordCount > 0 && !open_->CountKnown())
        currentAfterCount_ = std::pair(current, recordCount - 1);
    if (refreshTicket_)
        ReplaceRows(recordCount, current);
    else
        ReloadRows(recordCount, current);
}

// From the event loop, where no error may pass: it is kept as the reason. The search may go
// pending again, with a ticket of its own, or wait for another refresh begun meanwhile. It
// searches the rows as the refresh left them, without looking for a change again: a refresh
// that met a writer's lock has kept the rows, and tries again later rather than at once.
void TTable::LocateAfterRefresh()
{
    const quint64 ticket = std::exchange(refreshTicket_, 0);
    const TField* field = Field(pendingKey_.Field);
    if (!ticket || !Active())
        return;
    if (!field) {
        AnswerLocate(ticket, std::nullopt);
        return;
    }
    if (watch_->Refreshing()) {
        refreshTicket_ = ticket;
        return;
    }
    std::optional<qint64> found;
    try {
        if (!watch_->FinishRefresh()) {
            AnswerLocate(ticket, std::nullopt);
            return;
        }
        if (pendingKey_.Next && currentAfterCount_) {
            // The current record is past the rows counted so far: F3 goes on from it once the
            // count has reached it.
            nextAfterCount_ = NextAfterCount{ticket, pendingKey_.Field, pendingKey_.Key,
                                             pendingKey_.Options, pendingKey_.Direction};
            return;
        }
        if (pendingKey_.Next) {
            // From the current record, which the refresh found again by its key.
            ResumeLocateNext(ticket, *field, pendingKey_.Key, pendingKey_.Options,
                             pendingKey_.Direction);
            return;
        }
        found = Answering<std::optional<qint64>>([&] {
            const KeyMatcher matcher(field->Kind(), field->FieldName(), pendingKey_.Key,
                                     pendingKey_.Options);
            if (MaySearchAfterCall())
                return LocateOrPend(*field, matcher, pendingKey_.Key);
            return Confirmed(field->Index(), matcher, [&] {
                return WithinRecords(search_->Locate(field->Index(), matcher));
            });
        });
    } catch (const EAbort&) {
        // Silent, as a search that meets a lost connection is.
        CancelLocate();
        return;
    } catch (const Exception& error) {
        SetLastError(error.Message());
    }
    if (!pending_ && !beyondCount_)
        AnswerLocate(ticket, found);
}

// The count has reached the pending answer, or shown it past the end.
void TTable::LandBeyondCount()
{
    const auto [ticket, found] = *std::exchange(beyondCount_, std::nullopt);
    if (found >= RecordCount()) {
        AnswerLocate(ticket, std::nullopt);
        return;
    }
    if (const TField* field = Field(pendingKey_.Field)) {
        const KeyMatcher matcher(field->Kind(), field->FieldName(), pendingKey_.Key,
                                 pendingKey_.Options);
        if (!StillMatches(pendingKey_.Field, matcher, found)) {
            watch_->RefreshNow();
            return;
        }
    }
    AnswerLocate(ticket, found);
}

// The callbacks queue into this thread and do nothing for an opening that has since closed.
// PageFailed comes on this thread only, from the open table's own reads.
std::unique_ptr<OpenTable> TTable::NewOpenTable(const Driver& driver,
                                                const DatabaseAddress& database,
                                                std::unique_ptr<EngineConnection> connection,
                                                std::shared_ptr<const RecordOrder> order)
{
    OpenTable::Callbacks callbacks;
    callbacks.CountChanged = CallbackGate::Guard(gate_, [this, opening = openings_] {
        countNoticed_.store(opening, std::memory_order_release);
        QMetaObject::invokeMethod(this, "TakeCountNotice", Qt::QueuedConnection);
    });
    callbacks.PageFailed = [this](const QString& message) {
        if (LastError() != message)
            qWarning().noquote() << message;
        SetLastError(message);
    };
    return std::make_unique<OpenTable>(driver, database, std::move(connection), std::move(order),
                                       std::move(callbacks));
}

// The search builds again the indexes it held or was building, once control is back in the
// event loop, so that their reading does not slow the search that found the change; without
// an event loop the next search on a field asks for it, as after a field's first search.
void TTable::Reopen(std::shared_ptr<const RecordOrder> order)
{
    const std::vector<int> indexed = search_->IndexedFields();
    const Driver& driver = open_->Source();
    const DatabaseAddress database = open_->Database();
    // The watch goes on: it watches the connection, which stays. A search under way read the
    // table as it was, and was given up as the refresh began.
    std::unique_ptr<EngineConnection> connection = open_->TakeConnection();
    HandOverWorkers();
    open_ = NewOpenTable(driver, database, std::move(connection), std::move(order));
    source_ = std::make_unique<OpenTableSource>(*open_);
    StartSearch();
    QMetaObject::invokeMethod(
        this,
        [this, indexed, opening = openings_] {
            if (!Active() || openings_ != opening)
                return;
            for (const int field : indexed)
                search_->Prepare(field);
        },
        Qt::QueuedConnection);
}

void TTable::TakeCountNotice()
{
    if (Active() && countNoticed_.exchange(0, std::memory_order_acquire) == openings_)
        FollowCount();
}

// A table opened on an estimate can hold records past the count shown, and its last pages may
// be numbered back from the estimate; a search that finds a record there waits for the exact
// count first.
std::optional<qint64> TTable::WithinRecords(std::optional<qint64> found)
{
    if (!found || *found < open_->NumberedFromStart())
        return found;
    WaitForRecordCount();
    return *found < RecordCount() ? found : std::nullopt;
}

// Shows what the open table learned since opening: the counter's count, or an end that a
// read came upon.
void TTable::FollowCount()
{
    const qint64 count = open_->FollowCount();
    qint64 current = CurrentRecord();
    // A record reached from the end before the count keeps its place from the end.
    if (const std::optional<RecordPositions::Renumbering> moved = open_->TakeRenumbering();
        moved && current >= moved->From)
        current += moved->By;
    if (currentAfterCount_ && open_->CountKnown()) {
        const auto [wanted, shown] = *std::exchange(currentAfterCount_, std::nullopt);
        if (current == shown)
            current = wanted;
    }
    if (count != RecordCount()) {
        open_->RestartPages();
        ChangeRecordCount(count, current);
    }
    if (beyondCount_ && open_->CountKnown()) {
        const quint64 ticket = beyondCount_->first;
        try {
            LandBeyondCount();
        } catch (const Exception& error) {
            SetLastError(error.Message());
            AnswerLocate(ticket, std::nullopt);
        }
    }
    if (nextAfterCount_ && open_->CountKnown())
        LocateNextAfterCount();
}

// From the event loop, where no error may pass: it is kept as the reason.
void TTable::LocateNextAfterCount()
{
    const NextAfterCount next = *std::exchange(nextAfterCount_, std::nullopt);
    const TField* field = Field(next.Field);
    if (!field) {
        AnswerLocate(next.Ticket, std::nullopt);
        return;
    }
    try {
        ResumeLocateNext(next.Ticket, *field, next.Key, next.Options, next.Direction);
    } catch (const EAbort&) {
        // Silent, as a search that meets a lost connection is.
    } catch (const Exception& error) {
        SetLastError(error.Message());
    }
}

void TTable::RequireClosed(const char* property) const
{
    // An opening uses the names it began with.
    if (State() != TDataSetState::Inactive)
        throw Exception(tr("%1: cannot change %2 while the table is open")
                            .arg(NameForMessages(), QString::fromLatin1(property)));
}

QString TTable::NameForMessages() const
{
    const QString name = objectName().isEmpty() ? QStringLiteral("Table") : objectName();
    return tableName_.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, tableName_);
}
