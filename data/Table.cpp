#include "data/Table.h"

#include "core/EAbort.h"
#include "core/Exception.h"
#include "data/DatabaseRegistry.h"
#include "data/Drivers.h"
#include "data/Field.h"
#include "data/TableChooser.h"
#include "data/engine/Driver.h"
#include "data/engine/EConnectionLost.h"
#include "data/engine/EngineConnection.h"
#include "data/engine/EngineError.h"
#include "data/engine/RowCursor.h"
#include "data/locate/FoldedKey.h"
#include "data/locate/FoldedRead.h"
#include "data/locate/KeyMatcher.h"
#include "data/locate/LocateIndex.h"
#include "data/locate/LocateIndexWorker.h"
#include "data/records/CellValue.h"
#include "data/records/PositionsWorker.h"
#include "data/records/RecordPageCache.h"
#include "data/records/RecordPositions.h"

#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <functional>
#include <ranges>
#include <set>
#include <utility>

namespace {
// What the previous text search asked and answered, so that a key extending it can start
// where it left off.
struct LastSearch {
    int Field = -1;
    TLocateOptions Options;
    QByteArray Key;
    std::optional<qint64> Found;
    // The index entries that matched, when the index answered, and that index.
    std::optional<LocateIndex::Range> Range;
    std::weak_ptr<const LocateIndex> Index;
};
} // namespace

namespace {
// Whether a table read again has the columns and the record order it was opened with.
bool SameShape(const TableDescription& now, const TableDescription& was)
{
    const auto sameColumn = [](const TableDescription::Column& a,
                               const TableDescription::Column& b) {
        return a.Name == b.Name && a.Kind == b.Kind;
    };
    return std::equal(now.Columns.begin(), now.Columns.end(), was.Columns.begin(),
                      was.Columns.end(), sameColumn) &&
           now.RecordOrder == was.RecordOrder && now.KeyColumns == was.KeyColumns &&
           now.IntegerKey == was.IntegerKey;
}

std::shared_ptr<const RecordOrder> readOrder(EngineConnection& connection,
                                             const TableAddress& address)
{
    const EngineConnection::CatalogEntry entry =
        TableChooser::Choose(connection.Catalog(), address, connection.Location());
    return RecordOrder::Read(connection, connection.Describe(entry));
}

// The span of the keys of a table in the order of one integer key, which the locate worker
// splits to read in parallel and the count shows dense or not.
std::optional<EngineConnection::IntegerRange> keysOf(EngineConnection& connection,
                                                     const TableDescription& table)
{
    if (table.RecordOrder != TableDescription::Order::ByKey || !table.IntegerKey)
        return std::nullopt;
    return connection.KeyRange(table);
}
} // namespace

struct TTable::Engine {
    // `positionsChanged` is called, on any thread, when the positions learned something that
    // the data set should show: a worker's count, or an end that a read came upon.
    Engine(const Driver& driver, const TableAddress& address,
           std::function<void()> positionsChanged)
        : Engine(driver, address, driver.Connect(address.Database), nullptr,
                 std::move(positionsChanged))
    {
    }
    // Over a connection already open and, when given, a record order already read, as a
    // refresh has them.
    Engine(const Driver& driver, TableAddress address, std::unique_ptr<EngineConnection> connection,
           std::shared_ptr<const RecordOrder> order, std::function<void()> positionsChanged)
        : Source(driver)
        , Address(std::move(address))
        , Connection(std::move(connection))
        , Positions(order ? std::move(order) : readOrder(*Connection, Address))
        , Keys(keysOf(*Connection, Positions.Table()))
        , Pages(NewPages())
        , PositionsChanged(std::move(positionsChanged))
        , IndexesCount(Positions.Order().CountIsEstimate() && Connection->ReadsKeyRanges() &&
                       Keys.has_value())
        , Learner(Positions.Order().CountIsEstimate() && !IndexesCount
                      ? std::make_unique<PositionsWorker>(driver, Address.Database,
                                                          Positions.SharedOrder(), PositionsChanged)
                      : nullptr)
        , Indexes(driver, Address.Database, Positions.Table(),
                  Connection->ReadsKeyRanges() ? Keys : std::nullopt,
                  IndexesCount ? std::nullopt : std::optional(Positions.Count()), PositionsChanged)
    {
    }

    RecordPageCache NewPages()
    {
        return RecordPageCache(
            int(Positions.Table().Columns.size()), Positions.Count(),
            [this](qint64 first, qint64 count) { return ReadPage(first, count); });
    }
    RecordPageCache::Page ReadPage(qint64 first, qint64 count);
    qint64 ReadPageFrom(RecordPageCache::Page& page, qint64 first, qint64& from, qint64 count);
    // A cursor over `field`'s values from record `first` on.
    std::unique_ptr<RowCursor> ReadField(const TField& field, qint64 first);
    // The key of `record` as read before any change: by arithmetic, or from the page holding it.
    std::optional<RecordKey> KeyOf(qint64 record) const;
    // A request for the records from `first` on; says when finding it showed the table's end.
    ReadRequest From(qint64 first);
    // Takes what the positions worker learned; returns why counting failed, if it did.
    std::optional<QString> Adopt(PositionsWorker::Learned learned);

    const Driver& Source;
    const TableAddress Address;
    std::unique_ptr<EngineConnection> Connection;
    RecordPositions Positions;
    std::optional<EngineConnection::IntegerRange> Keys;
    RecordPageCache Pages;
    LastSearch Last;
    // Told why records of a page could not be read; the page is kept all the same.
    std::function<void(const QString&)> PageFailed;
    const std::function<void()> PositionsChanged;
    // A table opened on an estimate is counted by the locate worker, in parallel, when it reads
    // key ranges, else by the positions worker, which learns the checkpoints as well.
    const bool IndexesCount;
    // Declared after Positions, whose record order the workers share: they are stopped first.
    std::unique_ptr<PositionsWorker> Learner;
    LocateIndexWorker Indexes;
};

ReadRequest TTable::Engine::From(qint64 first)
{
    const qint64 count = Positions.Count();
    ReadRequest request = Positions.From(*Connection, first);
    if (Positions.Count() != count)
        PositionsChanged();
    return request;
}

// When the worker could not count, the table's own connection does.
std::optional<QString> TTable::Engine::Adopt(PositionsWorker::Learned learned)
{
    if (learned.Error.isEmpty()) {
        Positions.Adopt(learned.Count, std::move(learned.Checkpoints));
        return std::nullopt;
    }
    try {
        Positions.Adopt(Connection->CountRecords(Positions.Table()), {});
        return std::nullopt;
    } catch (const Exception& error) {
        qWarning().noquote() << error.Message();
        return error.Message();
    }
}

// A record that cannot be read (damaged) reads as NULLs; the records after it are read from
// the next one on, which a read by key or position reaches without decoding the damaged one.
RecordPageCache::Page TTable::Engine::ReadPage(qint64 first, qint64 count)
{
    const int columns = int(Positions.Table().Columns.size());
    RecordPageCache::Page page;
    page.Values.resize(std::size_t(count * columns));
    page.Keys.resize(std::size_t(count));
    qint64 end = 0;
    for (qint64 from = 0; from < count;) {
        try {
            end = ReadPageFrom(page, first, from, count);
        } catch (const EngineError& error) {
            if (error.Reason() != EngineError::Cause::Damaged)
                throw;
            if (PageFailed)
                PageFailed(error.Message());
            end = ++from;
        }
    }
    // A short page is the table's end, sooner than an estimate said.
    if (end < count && first + end < Positions.Count()) {
        Positions.EndsAt(first + end);
        PositionsChanged();
    }
    return page;
}

// Reads records first + from onward into `page`, moving `from` past each record read: to the
// record that failed when it raises, to the page's end when done. Returns where the records
// ended, before the page's end when the table ends there.
qint64 TTable::Engine::ReadPageFrom(RecordPageCache::Page& page, qint64 first, qint64& from,
                                    qint64 count)
{
    const TableDescription& table = Positions.Table();
    const int columns = int(table.Columns.size());
    ReadRequest request = From(first + from);
    for (int column = 0; column < columns; ++column)
        request.Columns.push_back(column);
    request.WithKey = table.RecordOrder == TableDescription::Order::ByKey;
    request.Limit = count - from;
    request.Action = tr("read records of table \"%1\"").arg(table.Name);
    const std::unique_ptr<RowCursor> cursor = Connection->Read(table, request);
    for (; from < count && cursor->Next(); ++from) {
        for (int column = 0; column < columns; ++column)
            page.Values[std::size_t(from * columns + column)] =
                CellValue::ToHeld(cursor->Value(column));
        if (request.WithKey)
            page.Keys[std::size_t(from)] = cursor->Key();
    }
    const qint64 end = from;
    from = count;
    return end;
}

std::optional<RecordKey> TTable::Engine::KeyOf(qint64 record) const
{
    if (record < 0)
        return std::nullopt;
    if (const std::optional<ReadRequest> direct = Positions.Order().DirectRequest(record, 0);
        direct && direct->From)
        return direct->From;
    if (const RecordKey* key = Pages.CachedKey(record))
        return *key;
    return std::nullopt;
}

std::unique_ptr<RowCursor> TTable::Engine::ReadField(const TField& field, qint64 first)
{
    ReadRequest request = From(first);
    request.Columns = {field.Index()};
    request.Action =
        tr("search field \"%1\" of table \"%2\"").arg(field.FieldName(), Positions.Table().Name);
    return Connection->Read(Positions.Table(), request);
}

namespace {
// How often an idle table looks for changes when no notice came: the driver may not see
// every change (a file system without notifications), and a lock may have kept a change
// from being read.
constexpr int pollIntervalMs = 1000;
// An idle refresh waits this many times as long as the last one took.
constexpr int refreshSpacingFactor = 4;
} // namespace

TTable::TTable(QObject* parent)
    : TDataSet(parent)
    , noticeTimer_(new QTimer(this))
    , pollTimer_(new QTimer(this))
{
    noticeTimer_->setSingleShot(true);
    connect(noticeTimer_, &QTimer::timeout, this, &TTable::RefreshIfChanged);
    pollTimer_->setInterval(pollIntervalMs);
    connect(pollTimer_, &QTimer::timeout, this, &TTable::RefreshIfChanged);
}

TTable::~TTable()
{
    Close();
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
    return engine_ ? engine_->Connection->Location() : QString();
}

QString TTable::OpenTableName() const
{
    return engine_ ? engine_->Positions.Table().Name : QString();
}

bool TTable::WaitForLocateIndex(const QString& fieldName)
{
    if (!Active())
        return false;
    const TField* field = FieldByName(fieldName);
    if (field->Kind() != TFieldKind::Text)
        return false;
    engine_->Indexes.Request(field->Index());
    return engine_->Indexes.Wait(field->Index());
}

std::size_t TTable::LocateIndexBytes(const QString& fieldName) const
{
    if (!Active())
        return 0;
    const std::shared_ptr<const LocateIndex> index =
        engine_->Indexes.Index(FieldByName(fieldName)->Index());
    return index ? index->MemoryBytes() : 0;
}

std::size_t TTable::LocateIndexBudget() const
{
    return Active() ? engine_->Indexes.Budget() : 0;
}

void TTable::SetLocateIndexBudget(std::size_t bytes)
{
    if (Active())
        engine_->Indexes.SetBudget(bytes);
}

void TTable::PrepareLocate(const QString& fieldName)
{
    const TField* field = Active() ? FindField(fieldName) : nullptr;
    if (field && field->Kind() == TFieldKind::Text && locateIndexing_)
        engine_->Indexes.Request(field->Index());
}

qint64 TTable::InternalOpen()
{
    if (databaseName_.isEmpty())
        throw Exception(tr("%1: no DatabaseName (alias) given").arg(Describe()));
    DatabaseRegistry& registry = DatabaseRegistry::Instance();
    const TableAddress address = registry.Resolve(databaseName_, tableName_);
    const Driver* driver = Drivers::Find(address.Database.Driver);
    if (!driver)
        throw Exception(tr("%1: the driver \"%2\" of database alias \"%3\" is not known")
                            .arg(Describe(), address.Database.Driver, databaseName_));
    engine_ = std::make_unique<Engine>(*driver, address, [this, opening = openings_ + 1] {
        QMetaObject::invokeMethod(
            this,
            [this, opening] {
                if (Active() && openings_ == opening)
                    FollowPositions();
            },
            Qt::QueuedConnection);
    });
    ++openings_;
    for (const TableDescription::Column& column : engine_->Positions.Table().Columns)
        AddField(column.Name, column.Kind);
    engine_->PageFailed = [this](const QString& message) {
        if (LastError() != message)
            qWarning().noquote() << message;
        SetLastError(message);
    };
    WatchForChanges();
    registry.Opened(this);
    return engine_->Positions.Count();
}

void TTable::InternalClose()
{
    DatabaseRegistry::Instance().Closed(this);
    noticeTimer_->stop();
    pollTimer_->stop();
    engine_.reset();
    refreshPending_ = false;
    gone_ = false;
}

QVariant TTable::InternalValue(qint64 record, int field) const
{
    // The grid reads values from inside Qt's painting, where no exception may pass: a failed
    // read shows as empty and is kept in LastError.
    try {
        return engine_->Pages.Value(record, field);
    } catch (const EConnectionLost& lost) {
        if (Notice().isEmpty())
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

// A lost connection is no error: the table says it is connecting again, the search is
// silent, and the next read or poll connects.
std::optional<qint64> TTable::InternalLocate(const TField& field, const QVariant& keyValue,
                                             TLocateOptions options)
{
    const KeyMatcher matcher(field.Kind(), field.FieldName(), keyValue, options);
    // No search answers from data older than the last change seen.
    RefreshIfChanged();
    if (gone_)
        return std::nullopt;
    try {
        std::optional<qint64> found = Find(field, matcher, options);
        if (!found || StillMatches(field, matcher, *found))
            return found;
        // What the table read is older than the server's data: read it again and answer
        // from that, moving nowhere that the server does not confirm.
        Refresh();
        found = gone_ ? std::nullopt : Find(field, matcher, options);
        if (!found || StillMatches(field, matcher, *found))
            return found;
        engine_->Last = {};
        return std::nullopt;
    } catch (const EConnectionLost& lost) {
        ShowReconnecting(lost);
        throw EAbort();
    }
}

std::optional<qint64> TTable::Find(const TField& field, const KeyMatcher& matcher,
                                   TLocateOptions options)
{
    return WithinRecords(matcher.IsText() ? LocateText(field, matcher, options)
                                          : Scan(field, matcher, 0));
}

// Whether the found record, read by its key now, still matches and is what the grid holds of
// it. A driver whose reads are never older than its Changed has nothing to confirm; nor has a
// view, which has no key.
bool TTable::StillMatches(const TField& field, const KeyMatcher& matcher, qint64 record)
{
    std::optional<RecordKey> key = engine_->KeyOf(record);
    if (!key) {
        // The grid is about to show the record's page anyway; a page that ends before the
        // record shows the table shorter now.
        engine_->Pages.Value(record, field.Index());
        if (record >= engine_->Positions.Count())
            return false;
        key = engine_->KeyOf(record);
    }
    if (!key || key->empty())
        return true;
    const std::unique_ptr<RowCursor> now = engine_->Connection->ReadKey(
        engine_->Positions.Table(), *key, {field.Index()},
        tr("confirm a record of table \"%1\"").arg(engine_->Positions.Table().Name));
    if (!now)
        return true;
    if (!now->Next() || !matcher.Matches(now->Value(0)))
        return false;
    const QVariant* held = engine_->Pages.Cached(record, field.Index());
    return !held || held->userType() == qMetaTypeId<TCutValue>() ||
           *held == CellValue::ToHeld(now->Value(0));
}

void TTable::ShowReconnecting(const EConnectionLost& lost) const
{
    qWarning().noquote() << lost.Message();
    SetNotice(tr("Connecting again to \"%1\"…").arg(engine_->Connection->Location()));
}

// A table opened on an estimate can hold records past the count shown; a search that finds
// one waits for the exact count first.
std::optional<qint64> TTable::WithinRecords(std::optional<qint64> found)
{
    if (!found || *found < RecordCount())
        return found;
    WaitForRecordCount();
    FollowPositions();
    return *found < RecordCount() ? found : std::nullopt;
}

void TTable::WaitForRecordCount()
{
    if (!Active())
        return;
    if (engine_->Learner)
        engine_->Learner->Wait();
    else if (engine_->IndexesCount)
        engine_->Indexes.WaitForCount();
    FollowPositions();
}

// Shows what the positions learned since opening: a worker's exact count (and checkpoints), or
// an end that a read came upon. The locate worker's count comes with the keys' span, so the
// positions start again from an order that knows whether its keys are dense. The page cache
// starts afresh, since its last page was cut at the old count.
void TTable::FollowPositions()
{
    if (engine_->Learner) {
        if (std::optional<PositionsWorker::Learned> learned = engine_->Learner->Take()) {
            if (const std::optional<QString> error = engine_->Adopt(std::move(*learned)))
                SetLastError(*error);
        }
    } else if (engine_->IndexesCount && engine_->Positions.Order().CountIsEstimate()) {
        if (const std::optional<qint64> counted = engine_->Indexes.Count())
            engine_->Positions = RecordPositions(
                RecordOrder::Counted(engine_->Positions.Table(), *counted, engine_->Keys));
    }
    const qint64 count = engine_->Positions.Count();
    if (count == RecordCount())
        return;
    engine_->Pages = engine_->NewPages();
    ChangeRecordCount(count);
}

// A key that extends the previous partial key can only match records that the previous key
// matched: none when it matched none, and never one before its first match.
std::optional<qint64> TTable::LocateText(const TField& field, const KeyMatcher& matcher,
                                         TLocateOptions options)
{
    LastSearch& last = engine_->Last;
    const bool extends = matcher.IsPrefix() && last.Field == field.Index() &&
                         last.Options == options && matcher.TextKey().startsWith(last.Key);
    LastSearch next{field.Index(), options, matcher.TextKey(), std::nullopt, std::nullopt, {}};
    const std::shared_ptr<const LocateIndex> index =
        matcher.IsFolded() ? ReadyIndex(field) : nullptr;
    if (extends && !last.Found) {
        next.Range = last.Range;
        next.Index = last.Index;
    } else if (index) {
        const FoldedKey key(matcher.TextKey(), matcher.IsPrefix());
        const bool narrows = extends && last.Range && last.Index.lock() == index;
        const LocateIndex::Range within = narrows ? *last.Range : index->All();
        const QByteArrayView searched(key.Searched().data(), qsizetype(key.Searched().size()));
        next.Index = index;
        if (!key.NeedsConfirm()) {
            next.Range = key.IsPrefix() ? index->PrefixRange(searched, within)
                                        : index->EqualRange(searched, within);
            next.Found = index->FirstRecord(*next.Range);
        } else {
            // The candidates hold the key's first bytes and nothing more, in record order.
            next.Range = index->EqualRange(searched, within);
            next.Found = FirstConfirmed(field, matcher, *index, next.Range->Begin, next.Range->End,
                                        extends ? *last.Found : 0);
        }
    } else {
        const qint64 from = extends ? *last.Found : 0;
        next.Found =
            matcher.IsFolded() ? ScanFolded(field, matcher, from) : Scan(field, matcher, from);
    }
    last = next;
    return next.Found;
}

// The index's entries [begin, end) are candidates in record order: the first from record `from`
// on that the record itself confirms.
std::optional<qint64> TTable::FirstConfirmed(const TField& field, const KeyMatcher& matcher,
                                             const LocateIndex& index, qint64 begin, qint64 end,
                                             qint64 from)
{
    const auto entries = std::views::iota(begin, end);
    const auto first = std::ranges::partition_point(
        entries, [&](qint64 entry) { return index.RecordAt(entry) < from; });
    for (auto entry = first; entry != entries.end(); ++entry) {
        if (Confirm(field, matcher, index.RecordAt(*entry)))
            return index.RecordAt(*entry);
    }
    return std::nullopt;
}

// While the field's index is being built, the search goes through the values read for it, which
// answer at once where they have been read and are waited for where not; it scans through the
// engine only where the build ended without them.
std::optional<qint64> TTable::ScanFolded(const TField& field, const KeyMatcher& matcher,
                                         qint64 from)
{
    std::optional<qint64> found;
    from = ScanCached(field, matcher, from, found);
    if (found) {
        StartIndex(field);
        return found;
    }
    if (!locateIndexing_)
        return ScanEngine(field, matcher, from);
    engine_->Indexes.Request(field.Index());
    if (const std::shared_ptr<const FoldedRead> read = engine_->Indexes.Reading(field.Index())) {
        const FoldedRead::ScanResult result =
            read->Scan(FoldedKey(matcher.TextKey(), matcher.IsPrefix()), from,
                       [&](qint64 record) { return Confirm(field, matcher, record); });
        if (result.Decided)
            return result.Found;
        from = result.Reached;
    }
    return ScanEngine(field, matcher, from);
}

std::optional<qint64> TTable::Scan(const TField& field, const KeyMatcher& matcher, qint64 from)
{
    std::optional<qint64> found;
    from = ScanCached(field, matcher, from, found);
    return found ? found : ScanEngine(field, matcher, from);
}

// Starts with the records the grid has already read, so that a key typed near what is shown
// is answered without reading.
qint64 TTable::ScanCached(const TField& field, const KeyMatcher& matcher, qint64 from,
                          std::optional<qint64>& found) const
{
    for (; from < engine_->Positions.Count(); ++from) {
        const QVariant* value = engine_->Pages.Cached(from, field.Index());
        const std::optional<bool> match = value ? matcher.MatchesRead(*value) : std::nullopt;
        if (!match)
            break;
        if (*match) {
            found = from;
            break;
        }
    }
    return from;
}

std::optional<qint64> TTable::ScanEngine(const TField& field, const KeyMatcher& matcher,
                                         qint64 from)
{
    const std::unique_ptr<RowCursor> cursor = engine_->ReadField(field, from);
    for (qint64 record = from; cursor->Next(); ++record) {
        if (matcher.Matches(cursor->Value(0)))
            return record;
    }
    return std::nullopt;
}

// Whether the record's whole value matches, for a key longer than the values the index holds.
bool TTable::Confirm(const TField& field, const KeyMatcher& matcher, qint64 record)
{
    if (const QVariant* value = engine_->Pages.Cached(record, field.Index())) {
        if (const std::optional<bool> match = matcher.MatchesRead(*value))
            return *match;
    }
    const std::unique_ptr<RowCursor> cursor = engine_->ReadField(field, record);
    return cursor->Next() && matcher.Matches(cursor->Value(0));
}

// The field's finished index, which counts as searched now; null until it is ready, or when
// indexing is off or the build failed (then searches keep scanning).
std::shared_ptr<const LocateIndex> TTable::ReadyIndex(const TField& field) const
{
    return locateIndexing_ ? engine_->Indexes.IndexForSearch(field.Index()) : nullptr;
}

// A search answered from the records on screen asks for the field's index too, so that the keys
// after it find the build under way. Asking costs a few microseconds; a queued call would cost
// more than that.
void TTable::StartIndex(const TField& field)
{
    if (locateIndexing_)
        engine_->Indexes.Request(field.Index());
}

// The driver's notice comes from its own thread; the table looks on its own, from the event
// loop, once the spacing after its last refresh has passed.
void TTable::WatchForChanges()
{
    engine_->Connection->WatchChanges(engine_->Positions.Table(), [this, opening = openings_] {
        QMetaObject::invokeMethod(
            this,
            [this, opening] {
                if (Active() && openings_ == opening)
                    NoticeChange();
            },
            Qt::QueuedConnection);
    });
    nextIdleRefresh_ = std::chrono::steady_clock::now();
    pollTimer_->start();
}

void TTable::NoticeChange()
{
    if (noticeTimer_->isActive())
        return;
    const auto wait = nextIdleRefresh_ - std::chrono::steady_clock::now();
    noticeTimer_->start(
        int(std::max<qint64>(0, std::chrono::ceil<std::chrono::milliseconds>(wait).count())));
}

void TTable::RefreshIfChanged()
{
    if (!Active())
        return;
    try {
        // Connecting again reads the table again: it may have changed meanwhile.
        refreshPending_ = engine_->Connection->Changed() || refreshPending_ || !Notice().isEmpty();
    } catch (const Exception& error) {
        SetLastError(error.Message());
        return;
    }
    if (refreshPending_)
        Refresh();
}

// Everything read before the change goes: count, positions, pages, indexes, the last search.
// The connection stays; so do the fields, which the grid shows.
void TTable::Refresh()
{
    const auto started = std::chrono::steady_clock::now();
    try {
        const qint64 current = CurrentRecord();
        const std::optional<RecordKey> key = engine_->KeyOf(current);
        std::shared_ptr<const RecordOrder> order = ReadOrderAgain();
        std::optional<qint64> found = key ? order->DensePosition(*key) : std::nullopt;
        if (key && !found)
            found = engine_->Connection->CountRecordsBefore(order->Table(), *key);
        ReplaceEngine(std::move(order));
        refreshPending_ = false;
        if (std::exchange(gone_, false))
            SetLastError({});
        SetNotice({});
        ReloadRows(engine_->Positions.Count(), found.value_or(current));
    } catch (const EConnectionLost& lost) {
        ShowReconnecting(lost);
    } catch (const EngineError& error) {
        const EngineError::Cause cause = error.Reason();
        if (cause == EngineError::Cause::Locked || cause == EngineError::Cause::Changed)
            SetLastError(error.Message());
        else
            ShowNoRecords(error.Message());
    } catch (const Exception& error) {
        ShowNoRecords(error.Message());
    }
    nextIdleRefresh_ = std::chrono::steady_clock::now() +
                       refreshSpacingFactor * (std::chrono::steady_clock::now() - started);
}

// A new engine over the same connection; the old one stops its workers as it goes. The new
// index worker builds again the indexes the old one held or was building, once control is back
// in the event loop, so that its reading does not slow the search that found the change;
// without an event loop the next search on a field asks for it, as after a field's first
// search.
void TTable::ReplaceEngine(std::shared_ptr<const RecordOrder> order)
{
    std::vector<int> indexed;
    for (int field = 0; field < FieldCount(); ++field) {
        if (engine_->Indexes.Index(field) || engine_->Indexes.Reading(field))
            indexed.push_back(field);
    }
    auto next =
        std::make_unique<Engine>(engine_->Source, engine_->Address, std::move(engine_->Connection),
                                 std::move(order), engine_->PositionsChanged);
    next->PageFailed = std::move(engine_->PageFailed);
    engine_ = std::move(next);
    if (!locateIndexing_)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, indexed = std::move(indexed), opening = openings_] {
            if (!Active() || openings_ != opening)
                return;
            for (const int field : indexed)
                engine_->Indexes.Request(field);
        },
        Qt::QueuedConnection);
}

// The open table as it is now, found by its name, with the columns it was opened with.
std::shared_ptr<const RecordOrder> TTable::ReadOrderAgain() const
{
    EngineConnection& connection = *engine_->Connection;
    const TableDescription& was = engine_->Positions.Table();
    const std::vector<EngineConnection::CatalogEntry> catalog = connection.Catalog();
    const auto entry = std::find_if(catalog.begin(), catalog.end(), [&](const auto& candidate) {
        return candidate.Name == was.Name && candidate.Kind == was.TableKind;
    });
    if (entry == catalog.end())
        throw Exception(tr("The table \"%1\" is no longer in \"%2\": another program dropped "
                           "or renamed it")
                            .arg(was.Name, connection.Location()));
    TableDescription now = connection.Describe(*entry);
    if (!SameShape(now, was))
        throw Exception(tr("The columns of table \"%1\" in \"%2\" were changed by another "
                           "program; open the table again to see them")
                            .arg(was.Name, connection.Location()));
    return RecordOrder::Read(connection, std::move(now));
}

void TTable::ShowNoRecords(const QString& reason)
{
    refreshPending_ = false;
    gone_ = true;
    SetLastError(reason);
    ReloadRows(0, -1);
}

void TTable::RequireClosed(const char* property) const
{
    if (Active())
        throw Exception(tr("%1: cannot change %2 while the table is open")
                            .arg(Describe(), QString::fromLatin1(property)));
}

QString TTable::Describe() const
{
    const QString name = objectName().isEmpty() ? QStringLiteral("Table") : objectName();
    return tableName_.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, tableName_);
}
