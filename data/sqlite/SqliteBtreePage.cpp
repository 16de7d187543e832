/*
 * Reads child page numbers and keys out of one page of a table's b-tree, straight from the
 * caller's bytes. Load must have returned true first, since the other calls rely on the cell count
 * and list bounds it checked, and on the caller for a cell index in range.
 */
#include "data/sqlite/SqliteBtreePage.h"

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
} // namespace

bool SqliteBtreePage::Load(const unsigned char* bytes, int usable)
{
    bytes_ = bytes;
    usable_ = usable;
    // The longer of the two headers, so this one test covers every header byte read below.
    if (usable < interiorHeaderBytes)
        return false;
    if (bytes[0] != interiorTable && bytes[0] != leafTable)
        return false;
    leaf_ = bytes[0] == leafTable;
    cellList_ = leaf_ ? leafHeaderBytes : interiorHeaderBytes;
    cells_ = int(bigEndian16(bytes + 3));
    // CellOffset reads the list without a bounds test of its own, so all of it must fit: a leaf of
    // 3 cells needs 8 + 2 * 3 = 14 bytes.
    return cellList_ + 2 * qint64(cells_) <= usable;
}

std::optional<quint32> SqliteBtreePage::Child(int cell) const
{
    // The rightmost child has no cell; its number ends the interior header, at bytes 8 to 11.
    if (cell == cells_)
        return bigEndian32(bytes_ + 8);
    const int offset = CellOffset(cell);
    if (offset < 0 || offset + 4 > usable_)
        return std::nullopt;
    return bigEndian32(bytes_ + offset);
}

std::optional<qint64> SqliteBtreePage::Key(int cell) const
{
    const int offset = CellOffset(cell);
    if (offset < 0 || offset + 4 > usable_)
        return std::nullopt;
    // The key follows the cell's four-byte child number.
    const unsigned char* at = bytes_ + offset + 4;
    quint64 key = 0;
    if (!SqliteVarint::Read(at, bytes_ + usable_, key))
        return std::nullopt;
    // Keys are signed: a varint with all 64 bits set gives -1.
    return qint64(key);
}
