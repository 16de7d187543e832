#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <vector>

// How a stored value is kept by the engine, whatever its column's declared kind: SQLite stores
// any value in any column, so a reader must look at each value's own type.
enum class CellType { Null, Integer, Real, Text, Blob };

// One value of a row as a cursor reads it; its bytes belong to the cursor and are valid until
// the cursor moves. Text is UTF-8 as stored, which need not be well-formed.
struct CellView {
    CellType Type = CellType::Null;
    qint64 Integer = 0;
    double Real = 0;
    QByteArrayView Bytes;
};

// A value kept beyond its row, such as a record key that a later read starts from: the driver
// binds it back exactly as it read it, type and bytes alike.
struct Cell {
    CellType Type = CellType::Null;
    qint64 Integer = 0;
    double Real = 0;
    QByteArray Bytes;

    static Cell Of(const CellView& view)
    {
        return {view.Type, view.Integer, view.Real, view.Bytes.toByteArray()};
    }
    CellView View() const { return {Type, Integer, Real, Bytes}; }
};

// The values of a record's order key, in the key's column order.
using RecordKey = std::vector<Cell>;
