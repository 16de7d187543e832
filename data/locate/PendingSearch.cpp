/*
 * Finishes one search on its own thread, going from the quickest source to the slowest. Run asks
 * the field's index first; without one that can answer, the search goes through the build's folded
 * values, and then reads the table for what these leave undecided. A step to the next or previous
 * match does this on its side of the current record, then once more round the end if nothing was
 * found. A stop cuts these stages short, and Run then hands over no answer.
 */
#include "data/locate/PendingSearch.h"

#include "core/Exception.h"
#include "data/engine/RowCursor.h"
#include "data/locate/FoldedKey.h"
#include "data/locate/FoldedRead.h"
#include "data/locate/KeyMatcher.h"
#include "data/locate/LocateIndex.h"

#include <algorithm>
#include <limits>

// The thread starts in the last initialiser, once the work, the callback and the progress figure
// that Run uses are set.
PendingSearch::PendingSearch(Work work, Answered answered)
    : work_(std::move(work))
    , answered_(std::move(answered))
    , scanned_(work_.Reached)
    , thread_([this](const std::stop_token& stop) { Run(stop); })
{
}

PendingSearch::~PendingSearch()
{
    // This only asks for the end; the wait is the join in thread_'s own destructor.
    Cancel();
}

void PendingSearch::Cancel()
{
    // The stop must come before the interruption: if the broken read raises, Run already sees the
    // stop and does not report it as a failed search.
    thread_.request_stop();
    work_.Reader->Interrupt();
}

qint64 PendingSearch::Reached() const
{
    const qint64 scanned = scanned_;
    // The build may be ahead of the search's own reading: with 4096 scanned here and 10000 leading
    // records read by the build, this gives 10000.
    return work_.Read ? std::max(scanned, work_.Read->LeadingRecords()) : scanned;
}

void PendingSearch::Run(const std::stop_token& stop)
{
    Answer answer;
    try {
        const KeyMatcher matcher(work_.Kind, work_.FieldName, work_.Key, work_.Options);
        if (!AnswerFromIndex(matcher, stop, answer)) {
            if (work_.Next)
                AnswerNext(matcher, stop, answer);
            else
                answer.Found = First(matcher, work_.From, work_.Reached, work_.Scan, stop);
        }
    } catch (const Exception& error) {
        answer.Error = error.Message();
    }
    if (!stop.stop_requested())
        answered_(answer);
    // Set after the callback has returned, so Ended does not turn true while the answer is still
    // being handed over.
    ended_ = true;
}

bool PendingSearch::AnswerFromIndex(const KeyMatcher& matcher, const std::stop_token& stop,
                                    Answer& answer)
{
    const std::shared_ptr<const LocateIndex> index = work_.Index ? work_.Index(stop) : nullptr;
    // An index without ranks can still give a key's first match, but a step to a neighbouring
    // match needs them and falls back to scanning.
    if (!index || (work_.Next && !index->Ranked()) || stop.stop_requested())
        return false;
    const FoldedKey key(matcher.TextKey(), matcher.IsPrefix());
    const QByteArrayView searched(key.Searched().data(), qsizetype(key.Searched().size()));
    const LocateIndex::Range range = key.IsPrefix() ? index->PrefixRange(searched, index->All())
                                                    : index->EqualRange(searched, index->All());
    if (!work_.Next) {
        answer.Found = index->FirstRecord(range);
        return true;
    }
    const Step& step = *work_.Next;
    const bool forward = step.Direction == TLocateDirection::Forward;
    answer.Found = forward ? index->NextRecord(range, step.Current)
                           : index->PreviousRecord(range, step.Current);
    // RoundFrom serves only as a yes or no here, as the range covers the whole index. With matches
    // at 3, 8 and 20, going forward from 20 finds nothing and goes round to 3; going backward from
    // 3 gives 20.
    if (!answer.Found && step.RoundFrom) {
        answer.Found = forward ? index->FirstRecord(range) : index->LastRecord(range);
        answer.WentRound = answer.Found.has_value();
    }
    return true;
}

void PendingSearch::AnswerNext(const KeyMatcher& matcher, const std::stop_token& stop,
                               Answer& answer)
{
    const Step& step = *work_.Next;
    const bool forward = step.Direction == TLocateDirection::Forward;
    answer.Found = forward ? First(matcher, work_.From, work_.Reached, work_.Scan, stop)
                           : Last(matcher, work_.From, step.Until, work_.Scan, stop);
    // An empty result after a stop does not prove there is no match, so it must not start the
    // second pass.
    if (answer.Found || !step.RoundFrom || stop.stop_requested())
        return;
    const qint64 round = *step.RoundFrom;
    // Going backward, the second pass has no upper bound, as the last match may be the table's
    // last record.
    answer.Found =
        forward ? First(matcher, round, round, step.RoundScan, stop)
                : Last(matcher, round, std::numeric_limits<qint64>::max(), step.RoundScan, stop);
    answer.WentRound = answer.Found.has_value();
}

std::optional<qint64> PendingSearch::First(const KeyMatcher& matcher, qint64 from, qint64 reached,
                                           const ReadRequest& scan, const std::stop_token& stop)
{
    if (work_.Read) {
        // Only keys the stored values answer alone come here; a candidate to confirm would
        // need a read of its record.
        const FoldedRead::ScanResult result = work_.Read->Scan(
            FoldedKey(matcher.TextKey(), matcher.IsPrefix()), reached, [](qint64) { return false; },
            stop);
        // A decided result ends the search even when Found is empty: that means no match, and the
        // table need not be read.
        if (result.Decided)
            return result.Found;
        reached = result.Reached;
    }
    if (stop.stop_requested())
        return std::nullopt;
    return ScanTable(matcher, from, reached, scan, stop);
}

std::optional<qint64> PendingSearch::Last(const KeyMatcher& matcher, qint64 from, qint64 until,
                                          const ReadRequest& scan, const std::stop_token& stop)
{
    std::optional<qint64> last;
    qint64 reached = from;
    if (work_.Read) {
        const FoldedRead::ScanResult result = work_.Read->ScanLast(
            FoldedKey(matcher.TextKey(), matcher.IsPrefix()), from, until, stop);
        if (result.Decided)
            return result.Found;
        // What the build's values gave so far is kept as the answer to beat, and the table read
        // takes over from where they ended.
        last = result.Found;
        reached = result.Reached;
    }
    if (stop.stop_requested())
        return last;
    const std::unique_ptr<RowCursor> cursor = work_.Reader->ReadRequested(scan);
    // The bound is checked before Next, so no record is fetched at or past `until`. The scan
    // begins at `from`, so earlier records are stepped over uncompared: with from 0, reached 6,
    // until 10 and a match at 4 so far, only 6 to 9 are compared, and a match at 8 replaces 4.
    for (qint64 record = from; record < until && !stop.stop_requested() && cursor->Next();
         ++record) {
        if (record >= reached && matcher.Matches(cursor->Value(0)))
            last = record;
        if (record % 4096 == 0)
            scanned_ = record;
    }
    return last;
}

// Reads the field from record `from` on, answering only from `reached` on: the records before
// it were answered by the build's read already. None when given up.
std::optional<qint64> PendingSearch::ScanTable(const KeyMatcher& matcher, qint64 from,
                                               qint64 reached, const ReadRequest& scan,
                                               const std::stop_token& stop)
{
    const std::unique_ptr<RowCursor> cursor = work_.Reader->ReadRequested(scan);
    // Counting starts at `from` because the scan's first row is that record; starting at `reached`
    // would give wrong record numbers.
    for (qint64 record = from; cursor->Next() && !stop.stop_requested(); ++record) {
        if (record >= reached && matcher.Matches(cursor->Value(0)))
            return record;
        // Progress is stored only at multiples of 4096, so Reached can lag behind the cursor by up
        // to that many records.
        if (record % 4096 == 0)
            scanned_ = record;
    }
    return std::nullopt;
}
