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

// A search that could not be answered at once, finished on a thread of its own so that the
// window does not wait for it. It goes on through the values a build is reading, waiting for
// the ranges it needs, and where there are none to wait for (no build, or one that ended
// without them) it reads the field from the table through a reader of its own. Its answer is
// what the search on the owner's thread would have given: the first record from Reached on, in
// record order, whose value matches.
//
// Destroying it cancels it: a wait ends, a read in flight is interrupted (sqlite3_interrupt,
// PQcancel), and Answered is not called once the destructor has begun.
class PendingSearch {
public:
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
    };
    struct Answer {
        std::optional<qint64> Found;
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

private:
    void Run(const std::stop_token& stop);
    std::optional<qint64> ScanTable(const KeyMatcher& matcher, qint64 reached,
                                    const std::stop_token& stop);

    const Work work_;
    const Answered answered_;
    std::atomic<qint64> scanned_;
    // Last, so that it is joined before the members it uses go.
    std::jthread thread_;
};
