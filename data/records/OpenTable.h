#pragma once

#include "data/engine/DatabaseAddress.h"
#include "data/engine/EngineConnection.h"
#include "data/engine/ReadRequest.h"
#include "data/records/RecordCounter.h"
#include "data/records/RecordPageCache.h"
#include "data/records/RecordPositions.h"

#include <QCoreApplication>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class Driver;
class RowCursor;

// An open table's state: its connection, its record order and the positions of its records,
// the pages of records read lately, and the one counter of its records when it opened on an
// estimate. Records are read by page (Value) and by field (ReadField) through it.
//
// It belongs to the thread that opened it, except for what is marked for any thread: the
// immutable description and ranges, and the counter, which the workers that read the whole
// table share.
class OpenTable {
    Q_DECLARE_TR_FUNCTIONS(OpenTable)

public:
    struct Callbacks {
        // Called, on any thread, when the count known changed: the counter's count arrived,
        // or a read came upon the table's end sooner than the count said.
        std::function<void()> CountChanged;
        // Told, on the owner's thread, why records of a page could not be read; the page is
        // kept all the same, their values NULL.
        std::function<void(const QString&)> PageFailed;
    };

    // Over `connection` to `database`, through `driver`, which must outlive the table, and
    // the record order read through it. CountChanged may capture only what outlives the table
    // (its destructor waits for the counter, on whichever thread destroys it) or what it reaches
    // through a CallbackGate; the owner destroys the builds that read through the table first.
    OpenTable(const Driver& driver, DatabaseAddress database,
              std::unique_ptr<EngineConnection> connection,
              std::shared_ptr<const RecordOrder> order, Callbacks callbacks);
    ~OpenTable();
    OpenTable(const OpenTable&) = delete;
    OpenTable& operator=(const OpenTable&) = delete;

    // Stops the counter and waits for its thread, after which no callback comes from it.
    void Stop();
    // The table is closing: a connect under way for it on another thread (a build's, a
    // search's) gives up, and so does any later one. Any thread.
    void StopConnects() { connects_.request_stop(); }
    // What a connect for the table on another thread gives up on. Any thread.
    std::stop_token ConnectStop() const { return connects_.get_token(); }
    // Asks the counter to stop without waiting for it, and gives up the connection for the
    // table opened again over it. The counter may still call back until the table is destroyed.
    std::unique_ptr<EngineConnection> TakeConnection();
    // Asks the counter to stop without waiting for it; the destructor waits.
    void AskToStop();

    // Any thread.
    const TableDescription& Table() const { return table_; }
    const Driver& Source() const { return driver_; }
    const DatabaseAddress& Database() const { return database_; }
    // The reads that together give every record once, in record order; any thread.
    const std::vector<ReadRequest>& Ranges() const { return ranges_; }
    // Null unless the table opened on an estimate; any thread.
    RecordCounter* Counter() const { return counter_.get(); }

    EngineConnection& Connection() const { return *connection_; }
    // The records as known now.
    qint64 Count() const { return positions_.Count(); }
    // The records whose numbers are their own, as a search that reads from the first record
    // numbers them: all but those the last pages may number back from an estimate.
    qint64 NumberedFromStart() const { return positions_.NumberedFromStart(); }
    // For a record known by its own number past NumberedFromStart: every record is read from
    // the start from now on.
    void NumberOnlyFromStart() { positions_.NumberOnlyFromStart(); }
    // True when a record anywhere is one page read away: its key follows from its number, or
    // the table was counted at open, so the checkpoints on the way to it are few.
    bool ReachesEveryRecordAtOnce() const
    {
        return positions_.Order().Dense() || !positions_.Order().CountIsEstimate();
    }

    // The value of `field` in `record`, reading its page when it is not held. Raises
    // Exception when the page cannot be read.
    const QVariant& Value(qint64 record, int field) { return pages_.Value(record, field); }
    // The value when its page is held, else null.
    const QVariant* Cached(qint64 record, int field) const { return pages_.Cached(record, field); }
    // The same for a search, which numbers records from the start: null too for a record whose
    // page may be numbered from the end.
    const QVariant* CachedFromStart(qint64 record, int field) const
    {
        return record < NumberedFromStart() ? Cached(record, field) : nullptr;
    }
    // A cursor over `field`'s values from record `first` on, and the request it reads, which
    // another connection to the table can read as well.
    std::unique_ptr<RowCursor> ReadField(int field, qint64 first);
    ReadRequest FieldRequest(int field, qint64 first);
    // Tells the owner, as a failed page read does, why a read by field failed.
    void TellReadFailure(const QString& message) const;
    // The key of `record` as read before any change: by arithmetic, or from the page holding
    // it.
    std::optional<RecordKey> KeyOf(qint64 record) const;

    // True once the count shown is the table's own: counted at open, or the counter's taken.
    bool CountKnown() const { return !counter_ || countTaken_; }
    // Takes the counter's count once it has arrived; returns the records known now. The
    // caller shows a changed count with RestartPages.
    qint64 FollowCount();
    // Blocks until the counter has counted and takes the count; raises Exception when
    // counting failed again.
    qint64 WaitForCount();
    // What learning the count did to the records that were numbered back from the estimate;
    // handed over once.
    std::optional<RecordPositions::Renumbering> TakeRenumbering();
    // Pages start afresh over the records known now, since the last page was cut at the old
    // count.
    void RestartPages();

private:
    RecordPageCache NewPages();
    RecordPageCache::Page ReadPage(qint64 first, qint64 count);
    std::optional<RecordPageCache::Page> ReadLastPageBackward(qint64 count);
    qint64 ReadPageFrom(RecordPageCache::Page& page, qint64 first, qint64& from, qint64 count);
    void ReadRecordByValues(RecordPageCache::Page& page, qint64 first, qint64 from);
    ReadRequest From(qint64 first);
    ReadRequest FromStart(qint64 first);
    ReadRequest CountingWhile(ReadRequest (RecordPositions::*request)(EngineConnection&, qint64),
                              qint64 first);
    void Adopt(std::optional<RecordCounter::Counted> counted);

    const Driver& driver_;
    const DatabaseAddress database_;
    std::unique_ptr<EngineConnection> connection_;
    const TableDescription table_;
    // The span of the keys of a table in the order of one integer key, as the order read it:
    // the workers split it to read in parallel, and the count shows the keys dense or not.
    const std::optional<EngineConnection::IntegerRange> keys_;
    const std::vector<ReadRequest> ranges_;
    const Callbacks callbacks_;
    RecordPositions positions_;
    RecordPageCache pages_;
    std::stop_source connects_;
    std::unique_ptr<RecordCounter> counter_;
    bool countTaken_ = false;
    // A count by ranges starts the positions afresh; what that did is kept here.
    std::optional<RecordPositions::Renumbering> renumbering_;
};
