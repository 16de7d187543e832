#pragma once

#include "data/engine/Cell.h"
#include "data/sqlite/SqliteBtreePage.h"

#include <optional>

// One value of a record as the database file stores it, read from the bytes of its leaf cell.
class SqliteRecord {
public:
    // Column `column` of `record`, its text or blob pointing into the page's bytes. An integral
    // value stored in a column of REAL affinity comes as the real number SQL reads it as, when
    // `realAffinity`. None when only SQL can read the value here: it is not wholly on the page,
    // the record was written before the column was added (SQL gives the column's default), the
    // record says a kind of value the file format keeps for itself, or its header is damaged.
    static std::optional<CellView> Column(const SqliteBtreePage::Record& record, int column,
                                          bool realAffinity);
};
