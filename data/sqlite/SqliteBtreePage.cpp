#include "data/sqlite/SqliteBtreePage.h"

#include "data/sqlite/SqliteVarint.h"

#include <limits>

namespace {
constexpr unsigned char interiorTable = 0x05;
constexpr unsigned char leafTable = 0x0d;
constexpr int leafHeaderBytes = 8;
constexpr int interiorHeaderBytes = 12;

quint32 bigEndian16(const unsigned char* at)
{
    return quint32(at[0]) << 8 | at[1];
}

quint32 bigEndian32(const unsigned char* at)
{
    return quint32(at[0]) << 24 | quint32(at[1]) << 16 | quint32(at[2]) << 8 | at[3];
}

// How many of a table leaf's payload bytes its page holds, the file format's own rule: all of
// them up to a bound, else a share that leaves the overflow pages' bytes whole.
qint64 localBytes(qint64 payload, int usable)
{
    const qint64 most = usable - 35;
    if (payload <= most)
        return payload;
    const qint64 least = (qint64(usable) - 12) * 32 / 255 - 23;
    const qint64 local = least + (payload - least) % (usable - 4);
    return local <= most ? local : least;
}
} // namespace

bool SqliteBtreePage::Load(const unsigned char* bytes, int usable)
{
    bytes_ = bytes;
    usable_ = usable;
    if (usable < interiorHeaderBytes)
        return false;
    if (bytes[0] != interiorTable && bytes[0] != leafTable)
        return false;
    leaf_ = bytes[0] == leafTable;
    cellList_ = leaf_ ? leafHeaderBytes : interiorHeaderBytes;
    cells_ = int(bigEndian16(bytes + 3));
    return cellList_ + 2 * qint64(cells_) <= usable;
}

std::optional<int> SqliteBtreePage::CellOffset(int cell) const
{
    const int offset = int(bigEndian16(bytes_ + cellList_ + 2 * cell));
    if (offset < cellList_ + 2 * cells_ || offset >= usable_)
        return std::nullopt;
    return offset;
}

std::optional<quint32> SqliteBtreePage::Child(int cell) const
{
    if (cell == cells_)
        return bigEndian32(bytes_ + 8);
    const std::optional<int> offset = CellOffset(cell);
    if (!offset || *offset + 4 > usable_)
        return std::nullopt;
    return bigEndian32(bytes_ + *offset);
}

std::optional<qint64> SqliteBtreePage::Key(int cell) const
{
    const std::optional<int> offset = CellOffset(cell);
    if (!offset || *offset + 4 > usable_)
        return std::nullopt;
    const unsigned char* at = bytes_ + *offset + 4;
    quint64 key = 0;
    if (!SqliteVarint::Read(at, bytes_ + usable_, key))
        return std::nullopt;
    return qint64(key);
}

std::optional<SqliteBtreePage::Record> SqliteBtreePage::LeafCell(int cell) const
{
    const std::optional<int> offset = CellOffset(cell);
    if (!offset)
        return std::nullopt;
    const unsigned char* end = bytes_ + usable_;
    const unsigned char* at = bytes_ + *offset;
    quint64 payload = 0;
    quint64 rowid = 0;
    if (!SqliteVarint::Read(at, end, payload) || !SqliteVarint::Read(at, end, rowid) ||
        payload > quint64(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    const qint64 local = localBytes(qint64(payload), usable_);
    if (local > end - at)
        return std::nullopt;
    return Record{qint64(rowid), at, local, qint64(payload)};
}
