#include "data/locate/TableSearch.h"

#include "data/engine/EngineError.h"
#include "data/engine/RowCursor.h"
#include "data/locate/FoldedKey.h"
#include "data/locate/FoldedRead.h"
#include "data/locate/IndexBudget.h"
#include "data/locate/IndexBuilds.h"
#include "data/locate/KeyMatcher.h"
#include "data/locate/LocateSource.h"

#include <QScopeGuard>

#include <algorithm>
#include <ranges>

namespace {
// The entries that match `key`, or, for a key longer than the values the index holds, the
// candidates that hold its first bytes.
LocateIndex::Range matchRange(const LocateIndex& index, const FoldedKey& key)
{
    const QByteArrayView searched(key.Searched().data(), qsizetype(key.Searched().size()));
    return key.IsPrefix() && !key.NeedsConfirm() ? index.PrefixRange(searched, index.All())
                                                 : index.EqualRange(searched, index.All());
}

// Confirming means a read for each candidate that the records held do not answer; beyond this
// many candidates a count is not worth holding the window for.
constexpr qint64 mostConfirmedForCount = 64;
} // namespace

TableSearch::TableSearch()
    : budget_(IndexBudget::Default())
{
}

TableSearch::~TableSearch()
{
    Stop();
}

void TableSearch::Start(LocateSource& source)
{
    Stop();
    source_ = &source;
    if (indexing_ && IndexBuilds::LastKeptField(source))
        Builds();
}

void TableSearch::Stop()
{
    if (builds_)
        builds_->Stop();
    GiveUp();
}

std::unique_ptr<IndexBuilds> TableSearch::GiveUp()
{
    if (builds_)
        builds_->AskToStop();
    source_ = nullptr;
    previous_ = {};
    return std::move(builds_);
}

namespace {
// A key scans about this many of the values read so far itself (a few milliseconds on a few
// threads); a search that needs more goes on after the key.
constexpr qint64 scannedWithinKey = 1'000'000;
} // namespace

std::optional<qint64> TableSearch::Locate(int field, const KeyMatcher& matcher)
{
    return matcher.IsText() ? LocateText(field, matcher) : Scan(field, matcher, 0);
}

TableSearch::Outcome TableSearch::LocateOrPend(int field, const KeyMatcher& matcher,
                                               const QVariant& key)
{
    pendable_ = Pendable{&key, std::nullopt};
    Outcome outcome;
    try {
        outcome.Found = Locate(field, matcher);
    } catch (...) {
        pendable_.reset();
        throw;
    }
    outcome.Pending = std::move(pendable_->Work);
    pendable_.reset();
    return outcome;
}

void TableSearch::Answered(int field, const KeyMatcher& matcher, std::optional<qint64> found)
{
    if (matcher.IsText())
        previous_ = {field, matcher.Options(), matcher.TextKey(), found, std::nullopt, {}};
}

std::optional<qint64> TableSearch::LocateNext(int field, const KeyMatcher& matcher, qint64 record,
                                              TLocateDirection direction)
{
    // Until the ranks are built after the index, a scan answers.
    const std::shared_ptr<const LocateIndex> index = IndexFor(field, matcher);
    if (index && index->Ranked())
        return NextIndexed(field, matcher, *index, record, direction);
    if (direction == TLocateDirection::Backward)
        return LastScanned(field, matcher, record);
    const qint64 from = std::max<qint64>(record + 1, 0);
    return matcher.IsText() && matcher.IsFolded() ? ScanFolded(field, matcher, from)
                                                  : Scan(field, matcher, from);
}

TableSearch::Outcome TableSearch::LocateNextOrPend(int field, const KeyMatcher& matcher,
                                                   const QVariant& key, qint64 record,
                                                   TLocateDirection direction)
{
    const std::shared_ptr<const LocateIndex> index = IndexFor(field, matcher);
    const bool folded = matcher.IsText() && matcher.IsFolded();
    // A candidate to confirm needs a read of its record, which a pending search cannot make.
    if ((index && index->Ranked()) ||
        (folded && indexing_ && FoldedKey(matcher.TextKey(), matcher.IsPrefix()).NeedsConfirm()))
        return {LocateNext(field, matcher, record, direction), std::nullopt};
    const bool forward = direction == TLocateDirection::Forward;
    std::optional<qint64> found;
    const qint64 from =
        forward ? ScanCached(field, matcher, std::max<qint64>(record + 1, 0), found) : 0;
    const qint64 until = forward ? 0 : ScanCachedBack(field, matcher, record, found);
    if (found)
        return {found, std::nullopt};
    if (folded && indexing_)
        Builds().Request(field);
    const std::shared_ptr<const FoldedRead> read =
        folded && indexing_ ? builds_->Reading(field) : nullptr;
    std::optional<PendingSearch::Work> work;
    {
        pendable_ = Pendable{&key, std::nullopt};
        const auto pendableNoMore = qScopeGuard([this] { pendable_.reset(); });
        if (Pend(field, matcher, read, from, from))
            work = std::move(pendable_->Work);
    }
    // Going forward from before the first record, the search covers the whole table.
    const std::optional<qint64> round = forward
                                            ? (record < 0 ? std::nullopt : std::optional<qint64>(0))
                                            : std::optional(std::max<qint64>(record, 0));
    std::optional<ReadRequest> roundScan =
        round ? source_->FieldRequest(field, *round) : std::optional<ReadRequest>(ReadRequest());
    if (!work || !roundScan)
        return {LocateNext(field, matcher, record, direction), std::nullopt};
    work->Next = PendingSearch::Step{direction, record, until, round, std::move(*roundScan)};
    return {std::nullopt, std::move(work)};
}

std::optional<TMatchPosition> TableSearch::Position(int field, const KeyMatcher& matcher,
                                                    qint64 record)
{
    const std::shared_ptr<const LocateIndex> index = IndexFor(field, matcher);
    if (!index || !index->Ranked())
        return std::nullopt;
    const FoldedKey key(matcher.TextKey(), matcher.IsPrefix());
    // Asked right after a search that found the same key, as after every key typed: the range
    // it found stands.
    const bool searched =
        previous_.Found && previous_.Field == field && previous_.Key == matcher.TextKey() &&
        previous_.Options.testFlag(TLocateOption::PartialKey) == matcher.IsPrefix() &&
        previous_.Range && previous_.Index.lock() == index;
    const LocateIndex::Range range = searched ? *previous_.Range : matchRange(*index, key);
    if (!key.NeedsConfirm())
        return TMatchPosition{index->CountBelow(range, record + 1), range.End - range.Begin};
    return ConfirmedPosition(field, matcher, *index, range, record);
}

void TableSearch::OnIndexReady(std::function<void(int field)> ready)
{
    ready_ = std::move(ready);
    if (builds_)
        builds_->OnIndexReady(ready_);
}

// The index that answers a case-folded text key on `field`, once it is ready.
std::shared_ptr<const LocateIndex> TableSearch::IndexFor(int field, const KeyMatcher& matcher) const
{
    return matcher.IsText() && matcher.IsFolded() ? ReadyIndex(field) : nullptr;
}

std::optional<qint64> TableSearch::NextIndexed(int field, const KeyMatcher& matcher,
                                               const LocateIndex& index, qint64 record,
                                               TLocateDirection direction)
{
    const FoldedKey key(matcher.TextKey(), matcher.IsPrefix());
    const LocateIndex::Range range = matchRange(index, key);
    const auto step = [&](qint64 from) {
        return direction == TLocateDirection::Forward ? index.NextRecord(range, from)
                                                      : index.PreviousRecord(range, from);
    };
    std::optional<qint64> next = step(record);
    if (key.NeedsConfirm()) {
        while (next && !Confirm(field, matcher, *next))
            next = step(*next);
    }
    return next;
}

std::optional<TMatchPosition> TableSearch::ConfirmedPosition(int field, const KeyMatcher& matcher,
                                                             const LocateIndex& index,
                                                             LocateIndex::Range candidates,
                                                             qint64 record)
{
    if (candidates.End - candidates.Begin > mostConfirmedForCount)
        return std::nullopt;
    TMatchPosition position;
    for (qint64 entry = candidates.Begin; entry < candidates.End; ++entry) {
        const qint64 candidate = index.RecordAt(entry);
        if (Confirm(field, matcher, candidate)) {
            ++position.Count;
            position.Number += candidate <= record;
        }
    }
    return position;
}

// Before the index is ready, the last match before `before` is looked for back through the
// records held (the grid's, around the current record), and where they run out by reading the
// field from the first record up to there.
std::optional<qint64> TableSearch::LastScanned(int field, const KeyMatcher& matcher, qint64 before)
{
    std::optional<qint64> last;
    before = ScanCachedBack(field, matcher, before, last);
    if (last || before == 0)
        return last;
    const std::unique_ptr<RowCursor> cursor = source_->ReadField(field, 0);
    for (qint64 record = 0; record < before && cursor->Next(); ++record) {
        if (matcher.Matches(cursor->Value(0)))
            last = record;
    }
    return last;
}

void TableSearch::Prepare(int field)
{
    if (source_ && indexing_)
        Builds().Request(field);
}

std::vector<int> TableSearch::IndexedFields() const
{
    return builds_ ? builds_->Fields() : std::vector<int>();
}

bool TableSearch::WaitForIndex(const QString& fieldName)
{
    const int field = TextField(fieldName);
    if (field < 0)
        return false;
    Builds().Request(field);
    return builds_->Wait(field, true);
}

bool TableSearch::WaitForKeys(const QString& fieldName)
{
    const int field = TextField(fieldName);
    if (field < 0)
        return false;
    Builds().Request(field);
    return builds_->Wait(field, false);
}

void TableSearch::WaitForKeptIndexes() const
{
    if (builds_)
        builds_->WaitForKept();
}

std::size_t TableSearch::IndexBytes(const QString& fieldName) const
{
    const int field = TextField(fieldName);
    const std::shared_ptr<const LocateIndex> index =
        field >= 0 && builds_ ? builds_->Index(field) : nullptr;
    return index ? index->MemoryBytes() : 0;
}

QString TableSearch::IndexFailure(const QString& fieldName) const
{
    const int field = TextField(fieldName);
    return field >= 0 && builds_ ? builds_->Failure(field) : QString();
}

void TableSearch::SetIndexBudget(std::size_t bytes)
{
    budget_ = bytes;
    if (builds_)
        builds_->SetBudget(bytes);
}

int TableSearch::TextField(const QString& fieldName) const
{
    if (!source_)
        return -1;
    const std::vector<TableDescription::Column>& columns = source_->Table().Columns;
    const auto column = std::ranges::find_if(columns, [&](const TableDescription::Column& c) {
        return c.Name.compare(fieldName, Qt::CaseInsensitive) == 0;
    });
    if (column == columns.end() || column->Kind != TFieldKind::Text)
        return -1;
    return int(column - columns.begin());
}

// A key that extends the previous partial key can only match records that the previous key
// matched: none when it matched none, and never one before its first match.
std::optional<qint64> TableSearch::LocateText(int field, const KeyMatcher& matcher)
{
    const TLocateOptions options = matcher.Options();
    PreviousSearch& last = previous_;
    const bool extends = matcher.IsPrefix() && last.Field == field && last.Options == options &&
                         matcher.TextKey().startsWith(last.Key);
    PreviousSearch next{field, options, matcher.TextKey(), std::nullopt, std::nullopt, {}};
    const std::shared_ptr<const LocateIndex> index =
        matcher.IsFolded() ? ReadyIndex(field) : nullptr;
    if (extends && !last.Found) {
        next.Range = last.Range;
        next.Index = last.Index;
    } else if (index) {
        const bool narrows = extends && last.Range && last.Index.lock() == index;
        next.Index = index;
        next.Range = narrows ? *last.Range : index->All();
        next.Found = FirstInIndex(field, matcher, *index, *next.Range, extends ? *last.Found : 0);
    } else {
        const qint64 from = extends ? *last.Found : 0;
        next.Found =
            matcher.IsFolded() ? ScanFolded(field, matcher, from) : Scan(field, matcher, from);
    }
    // A search that goes on after the key has no answer yet for the next key to start from.
    last = pendable_ && pendable_->Work ? PreviousSearch{} : next;
    return next.Found;
}

// The first record from `from` on that `matcher` accepts, by the index's entries within
// `range`, which becomes the entries the key matched.
std::optional<qint64> TableSearch::FirstInIndex(int field, const KeyMatcher& matcher,
                                                const LocateIndex& index, LocateIndex::Range& range,
                                                qint64 from)
{
    const FoldedKey key(matcher.TextKey(), matcher.IsPrefix());
    const QByteArrayView searched(key.Searched().data(), qsizetype(key.Searched().size()));
    if (!key.NeedsConfirm()) {
        range =
            key.IsPrefix() ? index.PrefixRange(searched, range) : index.EqualRange(searched, range);
        return index.FirstRecord(range);
    }
    // The candidates hold the key's first bytes and nothing more, in record order.
    range = index.EqualRange(searched, range);
    return FirstConfirmed(field, matcher, index, range, from);
}

// The candidates are in record order: the first from record `from` on that the record itself
// confirms.
std::optional<qint64> TableSearch::FirstConfirmed(int field, const KeyMatcher& matcher,
                                                  const LocateIndex& index,
                                                  LocateIndex::Range candidates, qint64 from)
{
    const auto entries = std::views::iota(candidates.Begin, candidates.End);
    const auto first = std::ranges::partition_point(
        entries, [&](qint64 entry) { return index.RecordAt(entry) < from; });
    for (auto entry = first; entry != entries.end(); ++entry) {
        if (Confirm(field, matcher, index.RecordAt(*entry)))
            return index.RecordAt(*entry);
    }
    return std::nullopt;
}

// While the field's index is being built, the search goes through the values read for it, which
// answer at once where they have been read and are waited for where not; it reads the table
// only where the build ended without them. A search answered from the records held asks for
// the index too, so that the keys after it find the build under way: asking costs a few
// microseconds, a queued call would cost more.
std::optional<qint64> TableSearch::ScanFolded(int field, const KeyMatcher& matcher, qint64 from)
{
    std::optional<qint64> found;
    from = ScanCached(field, matcher, from, found);
    if (!indexing_)
        return found ? found : ScanTableOrPend(field, matcher, from);
    Builds().Request(field);
    if (found)
        return found;
    const FoldedKey key(matcher.TextKey(), matcher.IsPrefix());
    // The kept index being read back answers a search gone on after the key once it is there.
    if (pendable_ && !key.NeedsConfirm() && builds_->ReadingBack(field) &&
        Pend(field, matcher, builds_->Reading(field), from, from))
        return std::nullopt;
    if (const std::shared_ptr<const LocateIndex> index = builds_->WaitForReadBack(field)) {
        LocateIndex::Range all = index->All();
        return FirstInIndex(field, matcher, *index, all, from);
    }
    if (const std::shared_ptr<const FoldedRead> read = builds_->Reading(field)) {
        const auto confirm = [&](qint64 record) {
            return Confirm(field, matcher, record);
        };
        // A pending search cannot read a candidate's record to confirm it; such a key (longer
        // than the values read hold) waits for the build here.
        if (pendable_ && !key.NeedsConfirm()) {
            const FoldedRead::ScanResult soFar =
                read->ScanRead(key, from, confirm, scannedWithinKey);
            if (soFar.Decided || Pend(field, matcher, read, from, soFar.Reached))
                return soFar.Found;
        }
        const FoldedRead::ScanResult result = read->Scan(key, from, confirm);
        if (result.Decided)
            return result.Found;
        from = result.Reached;
    }
    return ScanTable(field, matcher, from);
}

std::optional<qint64> TableSearch::Scan(int field, const KeyMatcher& matcher, qint64 from)
{
    std::optional<qint64> found;
    from = ScanCached(field, matcher, from, found);
    return found ? found : ScanTableOrPend(field, matcher, from);
}

std::optional<qint64> TableSearch::ScanTableOrPend(int field, const KeyMatcher& matcher,
                                                   qint64 from)
{
    if (pendable_ && Pend(field, matcher, nullptr, from, from))
        return std::nullopt;
    return ScanTable(field, matcher, from);
}

bool TableSearch::Pend(int field, const KeyMatcher& matcher, std::shared_ptr<const FoldedRead> read,
                       qint64 from, qint64 reached)
{
    std::optional<ReadRequest> request = source_->FieldRequest(field, from);
    if (!request)
        return false;
    const TableDescription::Column& column = source_->Table().Columns[std::size_t(field)];
    // The builds outlive every pending search, which the table stops before them.
    std::function<std::shared_ptr<const LocateIndex>(const std::stop_token&)> index;
    if (indexing_ && builds_ && matcher.IsText() && matcher.IsFolded())
        index = [builds = builds_.get(), field](const std::stop_token& stop) {
            return builds->AfterReadBack(field, stop);
        };
    pendable_->Work = PendingSearch::Work{
        column.Kind, column.Name, *pendable_->Key,     matcher.Options(),    std::move(read),
        from,        reached,     std::move(*request), source_->NewReader(), std::move(index),
        std::nullopt};
    return true;
}

// Starts with the records held (those the grid has read), so that a key typed near what is
// shown is answered without reading.
qint64 TableSearch::ScanCached(int field, const KeyMatcher& matcher, qint64 from,
                               std::optional<qint64>& found) const
{
    for (const qint64 count = source_->Count(); from < count; ++from) {
        const QVariant* value = source_->Cached(from, field);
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

qint64 TableSearch::ScanCachedBack(int field, const KeyMatcher& matcher, qint64 before,
                                   std::optional<qint64>& found) const
{
    for (before = std::min(before, source_->Count()); before > 0; --before) {
        const QVariant* value = source_->Cached(before - 1, field);
        const std::optional<bool> match = value ? matcher.MatchesRead(*value) : std::nullopt;
        if (!match)
            break;
        if (*match) {
            found = before - 1;
            break;
        }
    }
    return before;
}

// A value too large to read matches nothing; the scan goes on after it.
std::optional<qint64> TableSearch::ScanTable(int field, const KeyMatcher& matcher, qint64 from)
{
    for (qint64 record = from;; ++record) {
        try {
            const std::unique_ptr<RowCursor> cursor = source_->ReadField(field, record);
            for (; cursor->Next(); ++record) {
                if (matcher.Matches(cursor->Value(0)))
                    return record;
            }
            return std::nullopt;
        } catch (const EngineError& error) {
            if (error.Reason() != EngineError::Cause::TooBig)
                throw;
            source_->Unreadable(error.Message());
        }
    }
}

// Whether the record's whole value matches, for a key longer than the values the index holds.
bool TableSearch::Confirm(int field, const KeyMatcher& matcher, qint64 record)
{
    if (const QVariant* value = source_->Cached(record, field)) {
        if (const std::optional<bool> match = matcher.MatchesRead(*value))
            return *match;
    }
    try {
        const std::unique_ptr<RowCursor> cursor = source_->ReadField(field, record);
        return cursor->Next() && matcher.Matches(cursor->Value(0));
    } catch (const EngineError& error) {
        if (error.Reason() != EngineError::Cause::TooBig)
            throw;
        source_->Unreadable(error.Message());
        return false;
    }
}

// The field's finished index, which counts as searched now; null until it is ready, or when
// indexing is off or the build failed (then searches keep scanning).
std::shared_ptr<const LocateIndex> TableSearch::ReadyIndex(int field) const
{
    return indexing_ && builds_ ? builds_->IndexForSearch(field) : nullptr;
}

IndexBuilds& TableSearch::Builds()
{
    if (!builds_) {
        builds_ = std::make_unique<IndexBuilds>(*source_, budget_);
        builds_->OnIndexReady(ready_);
    }
    return *builds_;
}
