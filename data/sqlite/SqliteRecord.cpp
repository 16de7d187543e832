/*
 * Turns a column's serial type and body bytes into a cell. SqliteRecord::Column settles text
 * itself and sends the other types here, once it has checked that the bytes are on the page; a
 * blob stays a view into them.
 */
#include "data/sqlite/SqliteRecord.h"

#include <bit>
#include <cstring>

namespace {
// A big-endian two's complement integer of `bytes` bytes.
qint64 integerAt(const unsigned char* at, int bytes)
{
    // Starting from all ones keeps a negative number's sign: the single byte 0xFE gives -2, not
    // 254.
    quint64 value = (at[0] & 0x80) ? ~quint64(0) : 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | at[i];
    return qint64(value);
}
} // namespace

CellView SqliteRecord::ValueOf(quint64 type, const unsigned char* at, qint64 bytes,
                               bool realAffinity)
{
    CellView value;
    if (type == 0)
        return value;
    if (type <= 6 || type == 8 || type == 9) {
        const qint64 integer = type == 8 ? 0 : type == 9 ? 1 : integerAt(at, int(bytes));
        if (realAffinity)
            return {CellType::Real, 0, double(integer), {}};
        return {CellType::Integer, integer, 0, {}};
    }
    if (type == 7)
        return {CellType::Real, 0, std::bit_cast<double>(quint64(integerAt(at, 8))), {}};
    const QByteArrayView stored(reinterpret_cast<const char*>(at), bytes);
    return {type % 2 ? CellType::Text : CellType::Blob, 0, 0, stored};
}
