#pragma once

#include <QCoreApplication>

#include "data/locate/FoldedColumn.h"
#include "data/locate/LocateIndex.h"

#include <QStringView>

#include <functional>
#include <memory>
#include <optional>

// Sorts one field's folded values into a LocateIndex. The worker reads a column into a
// FoldedColumn itself and hands it to Build; tests and benchmarks may Add values one by one
// instead, in any record order. Not thread-safe; Build uses threads of its own.
class LocateIndexBuilder {
    Q_DECLARE_TR_FUNCTIONS(LocateIndexBuilder)

public:
    LocateIndexBuilder();
    ~LocateIndexBuilder();

    // Adds one non-NULL value of `record`; the builder folds it. Records not added are NULL.
    void Add(qint64 record, QStringView text);
    // The index of everything added so far; the builder starts afresh.
    LocateIndex Finish();

    // Sorts `values` on up to `threads` threads. Polls `stopped` now and then, and gives none
    // once it says true. Record numbers must fit in 32 bits, else it raises Exception.
    static std::optional<LocateIndex> Build(FoldedColumn values, int threads,
                                            const std::function<bool()>& stopped);
    // As Build, but the index comes without its ranks, which Rank adds.
    static std::optional<LocateIndex> Sort(FoldedColumn values, int threads,
                                           const std::function<bool()>& stopped);
    // Builds the ranks of `index`, which has none, and adds them; false when `stopped` said
    // so first.
    static bool Rank(const LocateIndex& index, int threads, const std::function<bool()>& stopped);

private:
    struct Data;
    std::unique_ptr<Data> d;
};
