#pragma once

#include <QtGlobal>

// What SQLite may allocate in the whole process, all connections together: a view that keeps
// rows while it computes more (a recursive one, say) fails instead of taking the machine's
// memory. A page cache and a sort's buffers take a few megabytes a connection.
//
// SQLite bounds its heap only while it keeps statistics of it, and it keeps them under one lock
// that every allocation of every connection takes: threads that prepare or begin reads together
// wait on one another for it. So the bound is kept here instead, in a count each allocation
// adds to without a lock, and SQLite's statistics are off. SQLite takes its allocator only before
// its first use, which this program makes before main() runs; should another part of the
// process have used SQLite before that, SQLite's own bound serves instead.
class SqliteHeap {
public:
    // 1 GB unless a test has set another.
    static qint64 Bound();
    // For tests: a smaller bound, for the allocations from now on.
    static void SetBound(qint64 bytes);
    // Whether the bound is this class's count, not SQLite's statistics.
    static bool Counted();
};
