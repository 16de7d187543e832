#pragma once

#include "data/engine/FieldKind.h"
#include "data/engine/ReadRequest.h"
#include "data/locate/LocateOptions.h"
#include "data/locate/LocateSource.h"

#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

class FoldedRead;
class KeyMatcher;
class LocateIndex;

// A search that could not be answered at once, finished on a thread of its own so that the
// window does not wait for it. It goes on through the values a build is reading, waiting for
// the ranges it needs, and where there are none to wait for (no build, or one that ended
// without them) it reads the field from the table through a reader of its own. Its answer is
// what the search on the owner's thread would have given: the first record from Reached on, in
// record order, whose value matches; for F3's searches (Next), the next match after a record or
// the last before it, going round the end when there is none.
//
// Cancel asks it to end without waiting for it: a wait ends, a read in flight is interrupted
// (sqlite3_interrupt, PQcancel), and Answered is not called once Cancel has begun. Destroying it
// cancels it and waits for its thread.
class PendingSearch {
public:
    // What an F3 search asks beyond a key's: the next match after record Current going forward,
    // else the first from RoundFrom on (round the end); going backward the last match before
    // record Until (From is then where the records looked at begin), else the last from
    // RoundFrom on.
    struct Step {
        TLocateDirection Direction = TLocateDirection::Forward;
        qint64 Current = 0;
        qint64 Until = 0;
        // None when the search already covers the whole table.
        std::optional<qint64> RoundFrom;
        ReadRequest RoundScan;
    };
    struct Work {
        // The key as KeyMatcher takes it; for a text key, one that stored folded values can
        // answer alone (FoldedKey::NeedsConfirm is false).
        TFieldKind Kind = TFieldKind::Text;
        QString FieldName;
        QVariant Key;
        TLocateOptions Options;
        // What the field's build has read, or null.
        std::shared_ptr<const FoldedRead> Read;
        // The search goes on from record Reached; the records from From to it are known not to
        // match.
        qint64 From = 0;
        qint64 Reached = 0;
        // The field's values from record From on, read by Reader when Read cannot tell.
        ReadRequest Scan;
        std::unique_ptr<LocateSource::Reader> Reader;
        // Waits, stoppably, while the field's kept index is read back, then gives the field's
        // index, which answers when it is there (with its ranks, for Next); null when unset.
        std::function<std::shared_ptr<const LocateIndex>(const std::stop_token&)> Index;
        std::optional<Step> Next;
    };
    struct Answer {
        std::optional<qint64> Found;
        // Next's answer went round the end.
        bool WentRound = false;
        // Why the search failed, as a user can act on it; empty when it answered.
        QString Error;
    };
    using Answered = std::function<void(const Answer&)>;

    // Starts at once; `answered` is called once, on the search's thread.
    PendingSearch(Work work, Answered answered);
    ~PendingSearch();
    PendingSearch(const PendingSearch&) = delete;
    PendingSearch& operator=(const PendingSearch&) = delete;

    // How far it has got: the records it has looked through, or that the build has read for
    // it to look through; any thread.
    qint64 Reached() const;
    void Cancel();
    // Its thread has answered or given up, and is ending; any thread.
    bool Ended() const { return ended_; }

private:
    void Run(const std::stop_token& stop);
    // Answers from the field's index once a read-back under way has ended; false when there is
    // no index that can.
    bool AnswerFromIndex(const KeyMatcher& matcher, const std::stop_token& stop, Answer& answer);
    void AnswerNext(const KeyMatcher& matcher, const std::stop_token& stop, Answer& answer);
    // The first match from record `reached` on, through the build's read, then the table read
    // through `scan` from record `from` on where the read cannot tell.
    std::optional<qint64> First(const KeyMatcher& matcher, qint64 from, qint64 reached,
                                const ReadRequest& scan, const std::stop_token& stop);
    // The last match from record `from` on and before `until`, read the same way.
    std::optional<qint64> Last(const KeyMatcher& matcher, qint64 from, qint64 until,
                               const ReadRequest& scan, const std::stop_token& stop);
    std::optional<qint64> ScanTable(const KeyMatcher& matcher, qint64 from, qint64 reached,
                                    const ReadRequest& scan, const std::stop_token& stop);

    const Work work_;
    const Answered answered_;
    std::atomic<qint64> scanned_;
    std::atomic<bool> ended_ = false;
    // Last, so that it is joined before the members it uses go.
    std::jthread thread_;
};
