#pragma once

#include "data/sqlite/SqliteVarint.h"

#include <QtGlobal>

#include <limits>
#include <optional>

// One page of a table's b-tree as the database file holds it, checked before any of it is
// used: every cell it gives lies within the page's bytes in use, whatever the file holds.
class SqliteBtreePage {
public:
    // What a leaf's cell holds of its record: the payload's first bytes, those held on the
    // page; the rest, when the payload is larger, is on overflow pages.
    struct Record {
        qint64 Rowid = 0;
        const unsigned char* Local = nullptr;
        qint64 LocalBytes = 0;
        qint64 Bytes = 0;
    };

    // Takes `bytes`, one page whose first `usable` bytes are in use, which must outlive the
    // page's use; false when it is not a page of a table's b-tree or its cells' list reaches
    // past those bytes.
    bool Load(const unsigned char* bytes, int usable);

    bool IsLeaf() const { return leaf_; }
    int Cells() const { return cells_; }
    // An interior page's child on the left of cell `cell`, whose keys are at most Key(cell);
    // Cells() gives the rightmost child. None when the cell reaches past the page.
    std::optional<quint32> Child(int cell) const;
    std::optional<qint64> Key(int cell) const;
    // A leaf's cell `cell` into `record`; false when it reaches past the page. Inline, and
    // written in place: a scan calls it for every record.
    bool LeafCell(int cell, Record& record) const
    {
        const int offset = CellOffset(cell);
        if (offset < 0)
            return false;
        const unsigned char* end = bytes_ + usable_;
        const unsigned char* at = bytes_ + offset;
        quint64 payload = 0;
        quint64 rowid = 0;
        if (!SqliteVarint::Read(at, end, payload) || !SqliteVarint::Read(at, end, rowid) ||
            payload > quint64(std::numeric_limits<qint32>::max()))
            return false;
        const qint64 local = LocalBytes(qint64(payload), usable_);
        if (local > end - at)
            return false;
        record.Rowid = qint64(rowid);
        record.Local = at;
        record.LocalBytes = local;
        record.Bytes = qint64(payload);
        return true;
    }

private:
    // Where cell `cell` begins; -1 when that is outside the page.
    int CellOffset(int cell) const
    {
        const unsigned char* pointer = bytes_ + cellList_ + 2 * cell;
        const int offset = pointer[0] << 8 | pointer[1];
        return offset < cellList_ + 2 * cells_ || offset >= usable_ ? -1 : offset;
    }
    // How many of a table leaf's payload bytes its page holds, the file format's own rule: all
    // of them up to a bound, else a share that leaves the overflow pages' bytes whole.
    static qint64 LocalBytes(qint64 payload, int usable)
    {
        const qint64 most = usable - 35;
        if (payload <= most)
            return payload;
        const qint64 least = (qint64(usable) - 12) * 32 / 255 - 23;
        const qint64 local = least + (payload - least) % (usable - 4);
        return local <= most ? local : least;
    }

    const unsigned char* bytes_ = nullptr;
    int usable_ = 0;
    bool leaf_ = false;
    int cells_ = 0;
    int cellList_ = 0;
};
