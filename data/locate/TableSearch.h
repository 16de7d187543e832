#pragma once

#include "data/locate/LocateIndex.h"
#include "data/locate/LocateOptions.h"
#include "data/locate/PendingSearch.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class IndexBuilds;
class KeyMatcher;
class LocateSource;

// Locate over one open table, the one way in: the first record, in record order, whose field
// matches a KeyMatcher, and the preparation of a field's locate index for the searches to come.
//
// A case-folded text key is answered by the field's locate index once it is built. While it is
// being built a search goes through the records held, then through the values the build has
// read, waiting for those it needs next; with no build it goes through the records held, then
// reads the field from the table. Either way a search resumes from the previous answer when
// the key extends the previous key. An index kept from an earlier run is being read back (see
// IndexBuilds) as soon as the search starts: a key that the records held cannot answer waits
// for it, a fraction of a second at most, rather than scanning; through LocateOrPend it goes on
// after the key and waits there.
//
// It reads through a LocateSource, given by Start and forgotten by Stop: Stop ends the builds
// and waits for their threads, so the source must outlive Stop (or the search's destruction).
// Indexing, on by default, and the budget of the indexes' bytes hold across Start and Stop.
class TableSearch {
public:
    TableSearch();
    ~TableSearch();
    TableSearch(const TableSearch&) = delete;
    TableSearch& operator=(const TableSearch&) = delete;

    void Start(LocateSource& source);
    void Stop();
    // As Stop, but the builds are asked to stop and handed over rather than waited for: the
    // caller destroys them (which waits for their threads) before the source goes, and whatever
    // their OnIndexReady callback reaches must outlive that.
    std::unique_ptr<IndexBuilds> GiveUp();

    // The first record from 0 on whose column `field` `matcher` accepts. Only between Start
    // and Stop, on the source's thread. Raises Exception when reading the table fails.
    std::optional<qint64> Locate(int field, const KeyMatcher& matcher);
    // What a search that may go on after the key gives: its answer, or the work of a
    // PendingSearch that finds it.
    struct Outcome {
        std::optional<qint64> Found;
        std::optional<PendingSearch::Work> Pending;
    };
    // As Locate, but an answer that neither the index, nor the records held, nor about a million
    // of the values read so far give is left to a pending search, when the source can hand its
    // reads over. `key` is the one `matcher` was made of.
    Outcome LocateOrPend(int field, const KeyMatcher& matcher, const QVariant& key);
    // A pending search of `matcher`'s key answered `found`: a key extending it starts there.
    void Answered(int field, const KeyMatcher& matcher, std::optional<qint64> found);
    // The first record after `record` (going forward; it may be -1) or the last before it
    // (going backward; it may be the count), in record order, whose column `field` `matcher`
    // accepts; none past the end. With the index by its rank structure; before it (or its ranks)
    // by a scan, on the caller's thread. Raises Exception when reading the table fails.
    std::optional<qint64> LocateNext(int field, const KeyMatcher& matcher, qint64 record,
                                     TLocateDirection direction);
    // As LocateNext, but an answer that neither the index with its ranks nor the records held
    // give is left to a pending search (Outcome::Pending, its Next set), which goes round the
    // end itself unless it searches from the start, when the source can hand its reads over.
    // `key` is the one `matcher` was made of.
    Outcome LocateNextOrPend(int field, const KeyMatcher& matcher, const QVariant& key,
                             qint64 record, TLocateDirection direction);
    // Where `record` stands among the records whose column `field` `matcher` accepts; none
    // while no index of the field with its ranks can tell it.
    std::optional<TMatchPosition> Position(int field, const KeyMatcher& matcher, qint64 record);
    // `ready` is called, on a worker thread, with each field whose index has been built, from
    // this start on.
    void OnIndexReady(std::function<void(int field)> ready);
    // Starts building the index of `field`, a text column, unless indexing is off or the
    // search is not started.
    void Prepare(int field);
    // The fields whose index is built or being built, so that a search started again over the
    // same table after a change can build them again.
    std::vector<int> IndexedFields() const;

    // With indexing off, every search scans and no index is built.
    bool Indexing() const { return indexing_; }
    void SetIndexing(bool enabled) { indexing_ = enabled; }
    // For benchmarks and tests that need the indexed path. The field is the text column named
    // `fieldName` (case-insensitive): starts building its index when it is not yet and blocks
    // until the build has ended; true when the index is ready. False while not started.
    bool WaitForIndex(const QString& fieldName);
    // As WaitForIndex, but ends once keys answer from the index, its ranks perhaps not built yet.
    bool WaitForKeys(const QString& fieldName);
    // Blocks until the indexes built so far are kept in the user's cache, or given up.
    void WaitForKeptIndexes() const;
    // The bytes that the field's finished index holds, its folded text included; 0 while it
    // is not ready.
    std::size_t IndexBytes(const QString& fieldName) const;
    // Why the field's last build failed; empty when it did not.
    QString IndexFailure(const QString& fieldName) const;
    // The bytes that the indexes may hold together (IndexBudget::Default unless set); the
    // least recently searched field's index goes first.
    std::size_t IndexBudget() const { return budget_; }
    void SetIndexBudget(std::size_t bytes);

private:
    // What the previous text search asked and answered, so that a key extending it can start
    // where it left off.
    struct PreviousSearch {
        int Field = -1;
        TLocateOptions Options;
        QByteArray Key;
        std::optional<qint64> Found;
        // The index entries that matched, when the index answered, and that index.
        std::optional<LocateIndex::Range> Range;
        std::weak_ptr<const LocateIndex> Index;
    };

    int TextField(const QString& fieldName) const;
    std::optional<qint64> LocateText(int field, const KeyMatcher& matcher);
    std::optional<qint64> FirstInIndex(int field, const KeyMatcher& matcher,
                                       const LocateIndex& index, LocateIndex::Range& range,
                                       qint64 from);
    std::optional<qint64> FirstConfirmed(int field, const KeyMatcher& matcher,
                                         const LocateIndex& index, LocateIndex::Range candidates,
                                         qint64 from);
    std::shared_ptr<const LocateIndex> IndexFor(int field, const KeyMatcher& matcher) const;
    std::optional<qint64> NextIndexed(int field, const KeyMatcher& matcher,
                                      const LocateIndex& index, qint64 record,
                                      TLocateDirection direction);
    std::optional<TMatchPosition> ConfirmedPosition(int field, const KeyMatcher& matcher,
                                                    const LocateIndex& index,
                                                    LocateIndex::Range candidates, qint64 record);
    std::optional<qint64> LastScanned(int field, const KeyMatcher& matcher, qint64 before);
    std::optional<qint64> ScanFolded(int field, const KeyMatcher& matcher, qint64 from);
    std::optional<qint64> Scan(int field, const KeyMatcher& matcher, qint64 from);
    // The first record from `from` on where the records held run out; `found` when one of them
    // matched before.
    qint64 ScanCached(int field, const KeyMatcher& matcher, qint64 from,
                      std::optional<qint64>& found) const;
    // As ScanCached, going back from the record before `before`: the first record of the run
    // of records held that ends there; `found` when one of them matched after it.
    qint64 ScanCachedBack(int field, const KeyMatcher& matcher, qint64 before,
                          std::optional<qint64>& found) const;
    std::optional<qint64> ScanTable(int field, const KeyMatcher& matcher, qint64 from);
    // Reads the table, or leaves the search to a pending one when it may go on after the key.
    std::optional<qint64> ScanTableOrPend(int field, const KeyMatcher& matcher, qint64 from);
    // Makes the pending work: through `read` (when not null) from `reached` on, then the
    // table read from `from` on. Without a read that the source can hand over, none.
    bool Pend(int field, const KeyMatcher& matcher, std::shared_ptr<const FoldedRead> read,
              qint64 from, qint64 reached);
    bool Confirm(int field, const KeyMatcher& matcher, qint64 record);
    std::shared_ptr<const LocateIndex> ReadyIndex(int field) const;
    // The builds, started at the first that is asked for.
    IndexBuilds& Builds();

    LocateSource* source_ = nullptr;
    // While LocateOrPend runs: the key, and the pending work once there is one.
    struct Pendable {
        const QVariant* Key;
        std::optional<PendingSearch::Work> Work;
    };
    std::optional<Pendable> pendable_;
    std::unique_ptr<IndexBuilds> builds_;
    PreviousSearch previous_;
    bool indexing_ = true;
    std::function<void(int field)> ready_;
    std::size_t budget_;
};
