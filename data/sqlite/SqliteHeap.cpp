#include "data/sqlite/SqliteHeap.h"

#include <sqlite3.h>

#include <atomic>

namespace {
constexpr qint64 defaultBound = qint64(1) << 30;

std::atomic<qint64> bound = defaultBound;
// The bytes of every block SQLite holds, as SQLite's own allocator sizes them.
std::atomic<qint64> used = 0;
sqlite3_mem_methods base{};

// Takes `bytes` from what is left under the bound, or nothing when that would pass it.
bool take(qint64 bytes)
{
    if (used.fetch_add(bytes, std::memory_order_relaxed) + bytes <=
        bound.load(std::memory_order_relaxed))
        return true;
    used.fetch_sub(bytes, std::memory_order_relaxed);
    return false;
}

void give(qint64 bytes)
{
    used.fetch_sub(bytes, std::memory_order_relaxed);
}

// A block's room is taken as SQLite rounds it before it is allocated, so that threads racing for
// the last bytes cannot all pass the bound, and set to the block's real size after.
void* allocate(int bytes)
{
    const qint64 rounded = base.xRoundup(bytes);
    if (!take(rounded))
        return nullptr;
    void* block = base.xMalloc(bytes);
    give(rounded - (block ? base.xSize(block) : 0));
    return block;
}

void release(void* block)
{
    give(base.xSize(block));
    base.xFree(block);
}

void* reallocate(void* block, int bytes)
{
    const qint64 before = base.xSize(block);
    const qint64 growth = qMax<qint64>(0, base.xRoundup(bytes) - before);
    if (!take(growth))
        return nullptr;
    void* moved = base.xRealloc(block, bytes);
    give(growth - (moved ? base.xSize(moved) - before : 0));
    return moved;
}

bool install()
{
    // SQLite refuses both once anything has used it.
    if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &base) == SQLITE_OK) {
        // Only the three that change the count are this file's; the rest are SQLite's own.
        static const sqlite3_mem_methods counting{allocate,       release,       reallocate,
                                                  base.xSize,     base.xRoundup, base.xInit,
                                                  base.xShutdown, base.pAppData};
        if (sqlite3_config(SQLITE_CONFIG_MALLOC, &counting) == SQLITE_OK) {
            sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
            return true;
        }
    }
    sqlite3_hard_heap_limit64(defaultBound);
    return false;
}

// Before main(), and so before anything in the process can have used SQLite.
const bool counted = install();
} // namespace

qint64 SqliteHeap::Bound()
{
    return bound;
}

void SqliteHeap::SetBound(qint64 bytes)
{
    bound = bytes;
    if (!counted)
        sqlite3_hard_heap_limit64(bytes);
}

bool SqliteHeap::Counted()
{
    return counted;
}
