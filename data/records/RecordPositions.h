#pragma once

#include "data/records/RecordOrder.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class EngineConnection;

// Where each record number lies in a table, so any record is reached without reading the
// records before it. With dense keys or in a positional order the record order says so by
// itself; otherwise the key of every CheckpointSpacing-th record is kept (a 10-million-row table
// keeps about 39,000) and a read starts at the nearest checkpoint below it. Checkpoints are
// found the first time a read goes past the last one known, so opening costs a count and nothing
// more; for a table opened on an estimate, the RecordCounter finds them all in one pass and
// hands them over with the exact count.
//
// A table in key order whose count is still an estimate is reached from its end as well: the
// last records are the ones before no key, one backward read away, so the last page needs no
// count. Their numbers then count back from the estimate, and the page starts found reading
// backward are kept as the checkpoints from the start are; the page below the last of them is
// reached from there too, so that scrolling up from the end reads on backward, while a jump
// anywhere else goes from the start. Once the count is in, every record is numbered from the
// start again (Adopt).
//
// The checkpoints grow as the grid reads, so a RecordPositions belongs to the thread that reads
// the grid's records; other threads share only the immutable RecordOrder.
class RecordPositions {
public:
    static constexpr qint64 CheckpointSpacing = 256;

    explicit RecordPositions(std::shared_ptr<const RecordOrder> order);

    const RecordOrder& Order() const { return *order_; }
    const std::shared_ptr<const RecordOrder>& SharedOrder() const { return order_; }
    // The records the table holds as far as is known: the order's count until a read or a
    // count since says otherwise.
    qint64 Count() const { return count_; }
    const TableDescription& Table() const { return order_->Table(); }

    // A request for the records from `first` on: its From and Skip are set, the rest is the
    // caller's. Finds the checkpoints up to `first` through `connection` when it must.
    ReadRequest From(EngineConnection& connection, qint64 first);
    // The same, `first` being the record's own number whatever the last pages' are: the
    // records are reached from the start.
    ReadRequest FromStart(EngineConnection& connection, qint64 first);

    // Whether the records from `first` on, `count` of them, are the last page, to be reached
    // from the end, and nothing is known of it yet: one backward read then gives the page,
    // whose first key the reader tells (LastPageStartsAt).
    bool LastPageUnread(qint64 first, qint64 count) const;
    void LastPageStartsAt(RecordKey key);

    // A read found the table's last record to be record `end` - 1: an estimate was too large,
    // or the table shrank. A larger `end` than the count says nothing.
    void EndsAt(qint64 end);
    // What one pass over every key found: the exact count and, when the pass kept them, the
    // checkpoints, which replace the ones found so far when there are more of them.
    void Adopt(qint64 count, std::vector<RecordKey> checkpoints);

    // The first record that a read may have numbered from the end, back from the estimate;
    // none when no read went that way.
    std::optional<qint64> NumberedFromEnd() const;
    // The records below it are numbered from the start, and will be whatever is read: the
    // number of a record found by reading from the start is its own below it, and past it only
    // once the count is in.
    qint64 NumberedFromStart() const;
    // Reads every record from the start from now on, for a record that the caller knows by its
    // own number (found again by its key) and that may lie past NumberedFromStart.
    void NumberOnlyFromStart();
    // What learning the count (Adopt, EndsAt) did to the records numbered from the end, from
    // From on: their numbers moved By. Handed over once.
    struct Renumbering {
        qint64 From = 0;
        qint64 By = 0;
    };
    std::optional<Renumbering> TakeRenumbering() { return std::exchange(renumbering_, {}); }

private:
    // Whether `page` is reached from the end: it lies past the pages known from the start, and
    // is the last page or the one below those found from the end.
    bool ReachedFromEnd(qint64 page) const;
    ReadRequest FromEnd(EngineConnection& connection, qint64 first);
    // Finds, reading backward, the start keys of the pages from the last one down to `page`;
    // false when the table's first record came first (the estimate was too large).
    bool ReachPageFromEnd(EngineConnection& connection, qint64 page);
    qint64 LastPage() const { return (count_ - 1) / CheckpointSpacing; }
    qint64 PageOf(qint64 record) const;
    // The count is `count` now, whatever the estimate said.
    void Recount(qint64 count);

    // Finds the checkpoints up to `checkpoint` (record checkpoint * CheckpointSpacing) and
    // returns the last one found, `checkpoint` unless the table has shrunk.
    qint64 ReachCheckpoint(EngineConnection& connection, qint64 checkpoint);

    std::shared_ptr<const RecordOrder> order_;
    // Checkpoint i + 1's key, for the checkpoints found so far; checkpoint 0 is the start.
    std::vector<RecordKey> checkpoints_;
    // The start key of page LastPage() - i, for the pages found reading backward from the end.
    std::vector<RecordKey> fromEnd_;
    // True while the count is the estimate the record order opened on, nothing since having
    // lowered or replaced it: records may be numbered back from it.
    bool endAnchored_;
    qint64 count_;
    std::optional<Renumbering> renumbering_;
};
