#pragma once

#include <QtGlobal>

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
    // A leaf's cell `cell`; none when it reaches past the page.
    std::optional<Record> LeafCell(int cell) const;

private:
    // Where cell `cell` begins; none when that is outside the page.
    std::optional<int> CellOffset(int cell) const;

    const unsigned char* bytes_ = nullptr;
    int usable_ = 0;
    bool leaf_ = false;
    int cells_ = 0;
    int cellList_ = 0;
};
