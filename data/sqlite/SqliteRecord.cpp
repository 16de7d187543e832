#include "data/sqlite/SqliteRecord.h"

#include "data/sqlite/SqliteVarint.h"

#include <bit>
#include <cstring>

namespace {
// The bytes a value of serial type `type` takes in the record's body; none for the two types
// the file format keeps for itself.
std::optional<qint64> bodyBytes(quint64 type)
{
    static constexpr qint64 fixed[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
    if (type < 10)
        return fixed[type];
    if (type < 12)
        return std::nullopt;
    return qint64((type - 12) / 2);
}

// A big-endian two's complement integer of `bytes` bytes.
qint64 integerAt(const unsigned char* at, int bytes)
{
    quint64 value = (at[0] & 0x80) ? ~quint64(0) : 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | at[i];
    return qint64(value);
}

CellView valueOf(quint64 type, const unsigned char* at, qint64 bytes, bool realAffinity)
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
} // namespace

std::optional<CellView> SqliteRecord::Column(const SqliteBtreePage::Record& record, int column,
                                             bool realAffinity)
{
    const unsigned char* local = record.Local;
    const unsigned char* localEnd = local + record.LocalBytes;
    const unsigned char* at = local;
    quint64 headerBytes = 0;
    if (!SqliteVarint::Read(at, localEnd, headerBytes) || headerBytes > quint64(record.Bytes))
        return std::nullopt;
    const unsigned char* headerEnd = local + headerBytes;
    if (headerEnd > localEnd)
        return std::nullopt;
    qint64 offset = qint64(headerBytes);
    for (int i = 0;; ++i) {
        quint64 type = 0;
        if (at >= headerEnd || !SqliteVarint::Read(at, headerEnd, type))
            return std::nullopt;
        const std::optional<qint64> bytes = bodyBytes(type);
        if (!bytes || *bytes > record.Bytes)
            return std::nullopt;
        if (i == column) {
            if (offset + *bytes > record.LocalBytes)
                return std::nullopt;
            return valueOf(type, local + offset, *bytes, realAffinity);
        }
        offset += *bytes;
    }
}
