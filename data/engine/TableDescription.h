#pragma once

#include "data/engine/FieldKind.h"

#include <QString>
#include <QStringList>

#include <vector>

// What a driver found out about one table or view: its columns and what fixes its record
// order. Immutable once described, so any thread may read it.
struct TableDescription {
    enum class Kind { Table, View, VirtualTable };
    // How a record is reached by its position in the record order.
    enum class Order {
        // Records are in the order of KeyColumns, and a read can start at any key.
        ByKey,
        // Records are in the order the engine gives them (a view's own); a read can only skip
        // records from the first one.
        ByPosition,
    };

    struct Column {
        QString Name;
        QString DeclaredType;
        TFieldKind Kind = TFieldKind::Text;
    };

    QString Name;
    Kind TableKind = Kind::Table;
    std::vector<Column> Columns;
    Order RecordOrder = Order::ByKey;
    // The key's columns as the engine names them in SQL (a SQLite rowid is "rowid"); empty when
    // the order is ByPosition.
    QStringList KeyColumns;
    // The key is one column of whole numbers, so a dense key maps positions by arithmetic.
    bool IntegerKey = false;
};
