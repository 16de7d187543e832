#include "data/locate/PendingSearch.h"

#include "core/Exception.h"
#include "data/engine/Driver.h"
#include "data/engine/EngineConnection.h"
#include "data/engine/RowCursor.h"
#include "data/locate/FoldedKey.h"
#include "data/locate/FoldedRead.h"
#include "data/locate/KeyMatcher.h"

namespace {
// Signals that the search was given up, from wherever it noticed.
struct Cancelled {};
} // namespace

PendingSearch::PendingSearch(Work work, Answered answered)
    : work_(std::move(work))
    , answered_(std::move(answered))
    , thread_([this](const std::stop_token& stop) { Run(stop); })
{
}

PendingSearch::~PendingSearch()
{
    thread_.request_stop();
    const std::lock_guard lock(mutex_);
    if (reading_)
        reading_->Interrupt();
}

void PendingSearch::Run(const std::stop_token& stop)
{
    Answer answer;
    try {
        const KeyMatcher matcher(work_.Kind, work_.FieldName, work_.Key, work_.Options);
        qint64 reached = work_.From;
        bool decided = false;
        if (work_.Read) {
            // Only keys the stored values answer alone come here; a candidate to confirm would
            // need a read of its record.
            const FoldedRead::ScanResult result = work_.Read->Scan(
                FoldedKey(matcher.TextKey(), matcher.IsPrefix()), work_.From,
                [](qint64) { return false; }, stop);
            decided = result.Decided;
            answer.Found = result.Found;
            reached = result.Reached;
        }
        if (stop.stop_requested())
            return;
        if (!decided)
            answer.Found = ScanTable(matcher, reached, stop);
    } catch (const Cancelled&) {
        return;
    } catch (const Exception& error) {
        if (stop.stop_requested())
            return;
        answer.Error = error.Message();
    }
    if (!stop.stop_requested())
        answered_(answer);
}

// Reads the field from record From on, answering only from `reached` on: the records before
// it were answered by the build's read already.
std::optional<qint64> PendingSearch::ScanTable(const KeyMatcher& matcher, qint64 reached,
                                               const std::stop_token& stop)
{
    const std::unique_ptr<EngineConnection> connection = work_.Source->Connect(work_.Database);
    {
        const std::lock_guard lock(mutex_);
        if (stop.stop_requested())
            throw Cancelled();
        reading_ = connection.get();
    }
    const auto stopReading = [this] {
        const std::lock_guard lock(mutex_);
        reading_ = nullptr;
    };
    try {
        const std::unique_ptr<RowCursor> cursor = connection->Read(work_.Table, work_.Scan);
        std::optional<qint64> found;
        for (qint64 record = work_.From; !found && cursor->Next(); ++record) {
            if (record >= reached && matcher.Matches(cursor->Value(0)))
                found = record;
            else if (stop.stop_requested())
                throw Cancelled();
        }
        stopReading();
        return found;
    } catch (...) {
        stopReading();
        throw;
    }
}
