#pragma once

#include <QString>

// Generated customer tables that the benchmarks share, kept in the build tree so that a size
// is generated once, not on every run.
class BenchData {
public:
    // The path of a generated customer file of `rows` rows (table "customer"), made on first use.
    static QString CustomerFile(qint64 rows);
    // A copy of CustomerFile(rows) that a peer may write to (add an index, say), made on first
    // use under `tag`; the original stays untouched.
    static QString CustomerFileCopy(qint64 rows, const QString& tag);
    // A copy of CustomerFile(rows) that also holds the view "customer_view" over every row of
    // its customer table, made on first use.
    static QString CustomerViewFile(qint64 rows);
    // The records of CustomerFile(rows) in the same order, in a table ordered by a text key
    // (CustomerCode), which cannot be read in ranges of an integer key; made on first use.
    static QString TextKeyCustomerFile(qint64 rows);
};
