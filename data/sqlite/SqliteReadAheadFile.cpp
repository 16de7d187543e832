#include "data/sqlite/SqliteReadAheadFile.h"

#include <sqlite3.h>

#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {
// One read ahead: 64 pages of the usual 4 KB, read in one call; a reader holds one at a time.
constexpr sqlite3_int64 aheadBytes = 256 * 1024;
// Larger reads than the largest page are no page's, and go straight to the file.
constexpr int largestPage = 65536;

struct Ahead {
    std::unique_ptr<char[]> Bytes;
    sqlite3_int64 Offset = 0;
    sqlite3_int64 Held = 0;
    // Where the read that follows the last one begins.
    sqlite3_int64 Next = -1;
    // Counts the fills, each of which may overwrite a page lent before it.
    quint64 Fills = 0;

    void Drop()
    {
        Held = 0;
        Next = -1;
    }
    bool Holds(sqlite3_int64 offset, int bytes) const
    {
        return offset >= Offset && offset + bytes <= Offset + Held;
    }
};

// SQLite's file object first, as SQLite reads it; the base layer's file after it.
struct Wrapped {
    sqlite3_file File;
    sqlite3_io_methods Methods;
    sqlite3_file* Base;
    Ahead Read;
};

constexpr std::size_t baseOffset = (sizeof(Wrapped) + alignof(std::max_align_t) - 1) /
                                   alignof(std::max_align_t) * alignof(std::max_align_t);

Wrapped& wrapped(sqlite3_file* file)
{
    return *reinterpret_cast<Wrapped*>(file);
}

sqlite3_file* baseOf(sqlite3_file* file)
{
    return wrapped(file).Base;
}

const sqlite3_io_methods& baseMethods(sqlite3_file* file)
{
    return *baseOf(file)->pMethods;
}

// What the reader may see of the file can change from here on.
sqlite3_file* dropped(sqlite3_file* file)
{
    wrapped(file).Read.Drop();
    return baseOf(file);
}

int closeFile(sqlite3_file* file)
{
    sqlite3_file* base = baseOf(file);
    const int rc = base->pMethods->xClose(base);
    wrapped(file).~Wrapped();
    return rc;
}

// Fills the read ahead from `offset` on, as far as the file goes; false when that is less than
// `bytes` or the file cannot be read there, and the read goes to the file as asked.
bool fill(sqlite3_file* file, sqlite3_int64 offset, int bytes)
{
    Ahead& ahead = wrapped(file).Read;
    sqlite3_int64 size = 0;
    if (baseMethods(file).xFileSize(baseOf(file), &size) != SQLITE_OK)
        return false;
    const sqlite3_int64 length = std::min(aheadBytes, size - offset);
    if (length < bytes)
        return false;
    if (!ahead.Bytes)
        ahead.Bytes = std::make_unique<char[]>(std::size_t(aheadBytes));
    ahead.Held = 0;
    ++ahead.Fills;
    if (baseMethods(file).xRead(baseOf(file), ahead.Bytes.get(), int(length), offset) != SQLITE_OK)
        return false;
    ahead.Offset = offset;
    ahead.Held = length;
    return true;
}

// Where the read ahead holds the `bytes` bytes at `offset`, reading them ahead when they follow
// the last read; null when it does not, and they are read from the file.
const char* held(sqlite3_file* file, sqlite3_int64 offset, int bytes)
{
    Ahead& ahead = wrapped(file).Read;
    const bool follows = offset == ahead.Next;
    ahead.Next = offset + bytes;
    if (ahead.Holds(offset, bytes) ||
        (follows && bytes <= largestPage && fill(file, offset, bytes)))
        return ahead.Bytes.get() + (offset - ahead.Offset);
    return nullptr;
}

int readFile(sqlite3_file* file, void* out, int bytes, sqlite3_int64 offset)
{
    const char* from = held(file, offset, bytes);
    if (!from)
        return baseMethods(file).xRead(baseOf(file), out, bytes, offset);
    std::memcpy(out, from, std::size_t(bytes));
    return SQLITE_OK;
}

int writeFile(sqlite3_file* file, const void* bytes, int count, sqlite3_int64 offset)
{
    sqlite3_file* base = dropped(file);
    return base->pMethods->xWrite(base, bytes, count, offset);
}

int truncateFile(sqlite3_file* file, sqlite3_int64 size)
{
    sqlite3_file* base = dropped(file);
    return base->pMethods->xTruncate(base, size);
}

int syncFile(sqlite3_file* file, int flags)
{
    return baseMethods(file).xSync(baseOf(file), flags);
}

int fileSize(sqlite3_file* file, sqlite3_int64* size)
{
    return baseMethods(file).xFileSize(baseOf(file), size);
}

int lockFile(sqlite3_file* file, int lock)
{
    sqlite3_file* base = dropped(file);
    return base->pMethods->xLock(base, lock);
}

int unlockFile(sqlite3_file* file, int lock)
{
    sqlite3_file* base = dropped(file);
    return base->pMethods->xUnlock(base, lock);
}

int checkReservedLock(sqlite3_file* file, int* reserved)
{
    return baseMethods(file).xCheckReservedLock(baseOf(file), reserved);
}

int fileControl(sqlite3_file* file, int operation, void* argument)
{
    if (operation == SqliteReadAheadFile::LendPage) {
        auto& lent = *static_cast<SqliteReadAheadFile::Lent*>(argument);
        lent.Page = reinterpret_cast<const unsigned char*>(held(file, lent.Offset, lent.Bytes));
        lent.Fills = &wrapped(file).Read.Fills;
        lent.FillsWhenLent = *lent.Fills;
        return lent.Page ? SQLITE_OK : SQLITE_NOTFOUND;
    }
    return baseMethods(file).xFileControl(baseOf(file), operation, argument);
}

int sectorSize(sqlite3_file* file)
{
    return baseMethods(file).xSectorSize(baseOf(file));
}

int deviceCharacteristics(sqlite3_file* file)
{
    return baseMethods(file).xDeviceCharacteristics(baseOf(file));
}

int shmMap(sqlite3_file* file, int region, int regionBytes, int extend, void volatile** memory)
{
    sqlite3_file* base = dropped(file);
    return base->pMethods->xShmMap(base, region, regionBytes, extend, memory);
}

int shmLock(sqlite3_file* file, int offset, int count, int flags)
{
    sqlite3_file* base = dropped(file);
    return base->pMethods->xShmLock(base, offset, count, flags);
}

void shmBarrier(sqlite3_file* file)
{
    sqlite3_file* base = dropped(file);
    base->pMethods->xShmBarrier(base);
}

int shmUnmap(sqlite3_file* file, int deleteFlag)
{
    sqlite3_file* base = dropped(file);
    return base->pMethods->xShmUnmap(base, deleteFlag);
}

int fetch(sqlite3_file* file, sqlite3_int64 offset, int bytes, void** page)
{
    return baseMethods(file).xFetch(baseOf(file), offset, bytes, page);
}

int unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page)
{
    return baseMethods(file).xUnfetch(baseOf(file), offset, page);
}

// The base layer's methods of its version, each through the wrapper.
sqlite3_io_methods methodsLike(const sqlite3_io_methods& base)
{
    sqlite3_io_methods methods{};
    methods.iVersion = std::min(base.iVersion, 3);
    methods.xClose = closeFile;
    methods.xRead = readFile;
    methods.xWrite = writeFile;
    methods.xTruncate = truncateFile;
    methods.xSync = syncFile;
    methods.xFileSize = fileSize;
    methods.xLock = lockFile;
    methods.xUnlock = unlockFile;
    methods.xCheckReservedLock = checkReservedLock;
    methods.xFileControl = fileControl;
    methods.xSectorSize = sectorSize;
    methods.xDeviceCharacteristics = deviceCharacteristics;
    if (methods.iVersion >= 2) {
        methods.xShmMap = shmMap;
        methods.xShmLock = shmLock;
        methods.xShmBarrier = shmBarrier;
        methods.xShmUnmap = shmUnmap;
    }
    if (methods.iVersion >= 3) {
        methods.xFetch = fetch;
        methods.xUnfetch = unfetch;
    }
    return methods;
}
} // namespace

std::size_t SqliteReadAheadFile::Bytes(int baseBytes)
{
    return baseOffset + std::size_t(baseBytes);
}

// SQLite closes a file whose open failed only when the open set its methods; the wrapper then
// has to be there to close the base layer's file.
int SqliteReadAheadFile::Open(sqlite3_vfs* base, const char* name, sqlite3_file* file, int flags,
                              int* outFlags)
{
    auto* baseFile = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + baseOffset);
    Wrapped* opened = new (file) Wrapped{{nullptr}, {}, baseFile, {}};
    const int rc = base->xOpen(base, name, baseFile, flags, outFlags);
    if (baseFile->pMethods) {
        opened->Methods = methodsLike(*baseFile->pMethods);
        opened->File.pMethods = &opened->Methods;
    } else {
        opened->~Wrapped();
        file->pMethods = nullptr;
    }
    return rc;
}
