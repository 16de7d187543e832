#include "data/locate/PendingSearch.h"

#include "core/Exception.h"
#include "data/engine/RowCursor.h"
#include "data/locate/FoldedKey.h"
#include "data/locate/FoldedRead.h"
#include "data/locate/KeyMatcher.h"

#include <algorithm>

PendingSearch::PendingSearch(Work work, Answered answered)
    : work_(std::move(work))
    , answered_(std::move(answered))
    , scanned_(work_.Reached)
    , thread_([this](const std::stop_token& stop) { Run(stop); })
{
}

PendingSearch::~PendingSearch()
{
    thread_.request_stop();
    work_.Reader->Interrupt();
}

qint64 PendingSearch::Reached() const
{
    const qint64 scanned = scanned_;
    return work_.Read ? std::max(scanned, work_.Read->LeadingRecords()) : scanned;
}

void PendingSearch::Run(const std::stop_token& stop)
{
    Answer answer;
    try {
        const KeyMatcher matcher(work_.Kind, work_.FieldName, work_.Key, work_.Options);
        qint64 reached = work_.Reached;
        bool decided = false;
        if (work_.Read) {
            // Only keys the stored values answer alone come here; a candidate to confirm would
            // need a read of its record.
            const FoldedRead::ScanResult result = work_.Read->Scan(
                FoldedKey(matcher.TextKey(), matcher.IsPrefix()), reached,
                [](qint64) { return false; }, stop);
            decided = result.Decided;
            answer.Found = result.Found;
            reached = result.Reached;
        }
        if (!decided && !stop.stop_requested())
            answer.Found = ScanTable(matcher, reached, stop);
    } catch (const Exception& error) {
        answer.Error = error.Message();
    }
    if (!stop.stop_requested())
        answered_(answer);
}

// Reads the field from record From on, answering only from `reached` on: the records before
// it were answered by the build's read already. None when given up.
std::optional<qint64> PendingSearch::ScanTable(const KeyMatcher& matcher, qint64 reached,
                                               const std::stop_token& stop)
{
    const std::unique_ptr<RowCursor> cursor = work_.Reader->ReadRequested(work_.Scan);
    for (qint64 record = work_.From; cursor->Next() && !stop.stop_requested(); ++record) {
        if (record >= reached && matcher.Matches(cursor->Value(0)))
            return record;
        if (record % 4096 == 0)
            scanned_ = record;
    }
    return std::nullopt;
}
