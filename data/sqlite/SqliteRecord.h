#pragma once

#include "data/engine/Cell.h"
#include "data/sqlite/SqliteBtreePage.h"
#include "data/sqlite/SqliteVarint.h"

// One value of a record as the database file stores it, read from the bytes of its leaf cell.
class SqliteRecord {
public:
    // Column `column` of `record` into `value`, its text or blob pointing into the page's bytes. An
    // integral value stored in a column of REAL affinity comes as the real number SQL reads it as,
    // when `realAffinity`. False when only SQL can read the value here: it is not wholly on the
    // page, the record was written before the column was added (SQL gives the column's default),
    // the record says a kind of value the file format keeps for itself, or its header is damaged.
    // Inline, and written into `value` in place: a scan calls it for every record.
    static bool Column(const SqliteBtreePage::Record& record, int column, bool realAffinity,
                       CellView& value)
    {
        const unsigned char* local = record.Local;
        const unsigned char* localEnd = local + record.LocalBytes;
        const unsigned char* at = local;
        quint64 headerBytes = 0;
        if (!SqliteVarint::Read(at, localEnd, headerBytes) || headerBytes > quint64(record.Bytes))
            return false;
        const unsigned char* headerEnd = local + headerBytes;
        if (headerEnd > localEnd)
            return false;
        qint64 offset = qint64(headerBytes);
        for (int i = 0;; ++i) {
            quint64 type = 0;
            if (at >= headerEnd || !SqliteVarint::Read(at, headerEnd, type))
                return false;
            const qint64 bytes = BodyBytes(type);
            if (bytes < 0 || bytes > record.Bytes)
                return false;
            if (i == column) {
                if (offset + bytes > record.LocalBytes)
                    return false;
                if (type >= 13 && type % 2 == 1) {
                    value.Type = CellType::Text;
                    value.Integer = 0;
                    value.Real = 0;
                    value.Bytes = {reinterpret_cast<const char*>(local + offset), bytes};
                } else {
                    value = ValueOf(type, local + offset, bytes, realAffinity);
                }
                return true;
            }
            offset += bytes;
        }
    }

private:
    // The bytes a value of serial type `type` takes in the record's body; -1 for the two types
    // the file format keeps for itself.
    static qint64 BodyBytes(quint64 type)
    {
        static constexpr qint64 fixed[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, -1, -1};
        return type < 12 ? fixed[type] : qint64((type - 12) / 2);
    }
    static CellView ValueOf(quint64 type, const unsigned char* at, qint64 bytes, bool realAffinity);
};
