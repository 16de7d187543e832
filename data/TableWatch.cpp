#include "data/TableWatch.h"

#include "core/Exception.h"
#include "data/Table.h"
#include "data/engine/EConnectionLost.h"
#include "data/engine/EngineConnection.h"
#include "data/engine/EngineError.h"
#include "data/records/CallbackGate.h"
#include "data/records/OpenTable.h"
#include "data/records/RecordOrder.h"
#include "data/records/WorkerReaper.h"

#include <QTimer>

#include <algorithm>
#include <ranges>

namespace {
// How often an idle table looks for changes when no notice came: the driver may not see
// every change (a file system without notifications), and a lock may have kept a change
// from being read.
constexpr int pollIntervalMs = 1000;
// An idle refresh waits this many times as long as the last one took.
constexpr int refreshSpacingFactor = 4;

// Whether a table read again has the columns and the record order it was opened with, and
// perhaps more columns after them (another program added some): the fields shown stay.
bool keepsShape(const TableDescription& now, const TableDescription& was)
{
    const auto sameColumn = [](const TableDescription::Column& a,
                               const TableDescription::Column& b) {
        return a.Name == b.Name && a.Kind == b.Kind;
    };
    return now.Columns.size() >= was.Columns.size() &&
           std::equal(was.Columns.begin(), was.Columns.end(), now.Columns.begin(), sameColumn) &&
           now.RecordOrder == was.RecordOrder && now.KeyColumns == was.KeyColumns &&
           now.IntegerKey == was.IntegerKey;
}
} // namespace

TableWatch::TableWatch(TTable& table)
    : QObject(&table)
    , table_(table)
    , noticeTimer_(new QTimer(this))
    , pollTimer_(new QTimer(this))
{
    noticeTimer_->setSingleShot(true);
    connect(noticeTimer_, &QTimer::timeout, this, &TableWatch::RefreshIfChanged);
    pollTimer_->setInterval(pollIntervalMs);
    connect(pollTimer_, &QTimer::timeout, this, &TableWatch::RefreshIfChanged);
}

// The driver's notice comes from its own thread; the table looks on its own, from the event
// loop, once the spacing after its last refresh has passed. The driver's thread stores which
// start its notice is for and asks the event loop, by name, to take it: Qt's event queue, which
// ThreadSanitizer does not see, carries nothing of ours between the threads.
void TableWatch::Start()
{
    watching_ = true;
    table_.open_->Connection().WatchChanges(
        table_.open_->Table(), CallbackGate::Guard(table_.gate_, [this, start = ++starts_] {
            noticed_.store(start, std::memory_order_release);
            QMetaObject::invokeMethod(this, "TakeNotice", Qt::QueuedConnection);
        }));
    nextIdleRefresh_ = std::chrono::steady_clock::now();
    pollTimer_->start();
    FollowPolling();
}

void TableWatch::Stop()
{
    watching_ = false;
    ++starts_;
    noticeTimer_->stop();
    pollTimer_->stop();
    WorkerReaper::Instance().Bury(std::move(refresh_));
    pending_ = false;
    gone_ = false;
    delayed_ = false;
    FollowPolling();
}

void TableWatch::TakeNotice()
{
    if (watching_ && noticed_.exchange(0, std::memory_order_acquire) == starts_)
        Notice();
}

void TableWatch::FollowPolling()
{
    const bool polled = watching_ && table_.open_ && table_.open_->Connection().ChangesPolled();
    if (polled != std::exchange(polled_, polled))
        emit table_.ChangesPolledChanged(polled);
}

bool TableWatch::Refreshed()
{
    RefreshIfChanged();
    return !gone_;
}

bool TableWatch::FinishRefresh()
{
    if (refresh_)
        Refresh();
    return !gone_;
}

bool TableWatch::RefreshNow()
{
    return watching_ && Refresh() && !gone_;
}

void TableWatch::Notice()
{
    if (noticeTimer_->isActive())
        return;
    const auto wait = nextIdleRefresh_ - std::chrono::steady_clock::now();
    noticeTimer_->start(
        int(std::max<qint64>(0, std::chrono::ceil<std::chrono::milliseconds>(wait).count())));
}

void TableWatch::RefreshIfChanged()
{
    if (!watching_)
        return;
    FollowPolling();
    try {
        // Connecting again reads the table again: it may have changed meanwhile.
        pending_ = table_.open_->Connection().Changed() || pending_ || !table_.Notice().isEmpty();
    } catch (const Exception& error) {
        table_.SetLastError(error.Message());
        return;
    }
    // A change seen while a refresh reads is read by the next one, once this one is in.
    if (!pending_ || refresh_)
        return;
    if (table_.Notice().isEmpty())
        BeginRefresh();
    else
        Refresh();
}

// The refresh's ending reaches the watch as the driver's notice does: by name, through the
// table's gate, and only for the refresh still under way.
void TableWatch::BeginRefresh()
{
    RefreshBegins();
    refresh_ = std::make_unique<TableRefresh>(
        table_.open_->Source(), table_.open_->Database(), ReaderOfCurrent(),
        CallbackGate::Guard(table_.gate_, [this] {
            QMetaObject::invokeMethod(this, "TakeRefresh", Qt::QueuedConnection);
        }));
}

// The change seen is being read; the search under way read the rows before it.
void TableWatch::RefreshBegins()
{
    pending_ = false;
    refreshedFrom_ = table_.CurrentRecord();
    refreshBegan_ = std::chrono::steady_clock::now();
    table_.RefreshBegins();
}

void TableWatch::TakeRefresh()
{
    if (!refresh_ || !refresh_->Ended())
        return;
    const std::unique_ptr<TableRefresh> refresh = std::move(refresh_);
    Land(refresh->Take());
}

bool TableWatch::Refresh()
{
    if (refresh_) {
        const std::unique_ptr<TableRefresh> refresh = std::move(refresh_);
        return Land(refresh->Take());
    }
    RefreshBegins();
    const TableRefresh::Reader read = ReaderOfCurrent();
    return Apply([&] { return read(table_.open_->Connection()); });
}

// A refresh that could not connect reads on the table's own connection, which may still read
// (or connects again, as any read of it does).
bool TableWatch::Land(TableRefresh::Result result)
{
    if (result.ConnectFailed) {
        const TableRefresh::Reader read = ReaderOfCurrent();
        return Apply([&] { return read(table_.open_->Connection()); });
    }
    return Apply([&] {
        if (result.Failure)
            std::rethrow_exception(result.Failure);
        return std::move(result.Read);
    });
}

// Everything read before the change goes: count, positions, pages, indexes, the last search.
// The connection stays; so do the fields, which the grid shows, and columns another program
// added become fields after them. False when the table could not be read again; a search that
// waited for the refresh then goes on over the rows as they are.
bool TableWatch::Apply(const std::function<TableRefresh::Reading()>& read)
{
    bool refreshed = false;
    try {
        TableRefresh::Reading reading = read();
        const qint64 current = table_.CurrentRecord();
        std::optional<qint64> found = reading.Position;
        // A move made while the refresh read is kept where its key says, when that is
        // arithmetic.
        if (current != refreshedFrom_) {
            const std::optional<RecordKey> key = table_.open_->KeyOf(current);
            found = key ? reading.Order->DensePosition(*key) : std::nullopt;
        }
        table_.Reopen(std::move(reading.Order));
        // The record found again has its own number, which the last pages need not.
        if (found && *found >= table_.open_->NumberedFromStart())
            table_.open_->NumberOnlyFromStart();
        for (const TableDescription::Column& column :
             table_.open_->Table().Columns | std::views::drop(table_.FieldCount()))
            table_.AddField(column.Name, column.Kind);
        const bool wasGone = std::exchange(gone_, false);
        if (std::exchange(delayed_, false) || wasGone)
            table_.SetLastError({});
        table_.SetNotice({});
        table_.ReloadAfterRefresh(table_.open_->Count(), found.value_or(current));
        refreshed = true;
    } catch (const EConnectionLost& lost) {
        pending_ = true;
        table_.ShowReconnecting(lost);
    } catch (const EngineError& error) {
        const EngineError::Cause cause = error.Reason();
        if (cause == EngineError::Cause::Locked || cause == EngineError::Cause::Changed) {
            pending_ = true;
            delayed_ = true;
            table_.SetLastError(error.Message());
        } else
            ShowNoRecords(error.Message());
    } catch (const Exception& error) {
        ShowNoRecords(error.Message());
    }
    nextIdleRefresh_ = std::chrono::steady_clock::now() +
                       refreshSpacingFactor * (std::chrono::steady_clock::now() - refreshBegan_);
    if (refreshed && pending_)
        Notice();
    table_.LocateAfterRefresh();
    return refreshed;
}

// Reads the open table as it is now, and where the current record's key stands in it, on any
// connection to the table: it holds copies, never the open table.
TableRefresh::Reader TableWatch::ReaderOfCurrent() const
{
    return [was = table_.open_->Table(),
            key = table_.open_->KeyOf(table_.CurrentRecord())](EngineConnection& connection) {
        return ReadAgain(connection, was, key);
    };
}

TableRefresh::Reading TableWatch::ReadAgain(EngineConnection& connection,
                                            const TableDescription& was,
                                            const std::optional<RecordKey>& current)
{
    TableRefresh::Reading reading;
    reading.Order = ReadOrderAgain(connection, was);
    if (current) {
        reading.Position = reading.Order->DensePosition(*current);
        if (!reading.Position)
            reading.Position = connection.CountRecordsBefore(reading.Order->Table(), *current);
    }
    return reading;
}

// The open table as it is now, found by its name, with the columns it was opened with.
std::shared_ptr<const RecordOrder> TableWatch::ReadOrderAgain(EngineConnection& connection,
                                                              const TableDescription& was)
{
    const std::vector<EngineConnection::CatalogEntry> catalog = connection.Catalog();
    const auto entry = std::find_if(catalog.begin(), catalog.end(), [&](const auto& candidate) {
        return candidate.Name == was.Name && candidate.Kind == was.TableKind;
    });
    if (entry == catalog.end())
        throw Exception(tr("The table \"%1\" is no longer in \"%2\": another program dropped "
                           "or renamed it")
                            .arg(was.Name, connection.Location()));
    TableDescription now = connection.Describe(*entry);
    if (!keepsShape(now, was))
        throw Exception(tr("The columns of table \"%1\" in \"%2\" were changed by another "
                           "program; open the table again to see them")
                            .arg(was.Name, connection.Location()));
    return RecordOrder::Read(connection, std::move(now));
}

void TableWatch::ShowNoRecords(const QString& reason)
{
    pending_ = false;
    gone_ = true;
    table_.SetLastError(reason);
    table_.ReloadRows(0, -1);
}
