#pragma once

#include "data/LocateIndex.h"

#include <QStringView>

#include <memory>

// Collects one field's values in any order and sorts them into a LocateIndex. Not thread-safe;
// build on one thread and hand the finished index over.
class LocateIndexBuilder {
public:
    LocateIndexBuilder();
    ~LocateIndexBuilder();

    // A hint for large tables: how many values and roughly how many UTF-8 bytes will come.
    void Reserve(qint64 values, qint64 textBytes);
    // Adds one non-NULL value of `record`; the builder folds it.
    void Add(qint64 record, QStringView text);
    LocateIndex Finish();

private:
    struct Data;
    std::unique_ptr<Data> d;
};
