#pragma once

#include "data/engine/FieldKind.h"
#include "data/engine/RowCursor.h"
#include "data/postgresql/PostgresResult.h"

#include <QByteArray>
#include <QString>

#include <vector>

class PostgresConnection;

// The rows of one PostgreSQL read, the record key's columns first, then the columns asked for.
// A short read is one result; a long one streams through a server-side cursor in a read-only
// transaction, fetched in batches that grow as the read goes on, so that a search that stops
// early reads little and a read of the whole table makes few round trips. Values arrive as
// text and are typed by their column's kind; each view keeps the text as sent in its Bytes,
// so that a key is bound back exactly as the server wrote it.
class PostgresCursor : public RowCursor {
public:
    struct Kinds {
        std::vector<TFieldKind> Key;
        std::vector<TFieldKind> Columns;
    };

    // Over the rows of `rows`.
    PostgresCursor(PostgresResult rows, Kinds kinds);
    // Declares the cursor `name` for `sql` in a read-only transaction of `connection`, which
    // must outlive this object; the transaction ends when the last such cursor goes.
    PostgresCursor(const PostgresConnection& connection, const QByteArray& name,
                   const QByteArray& sql, const std::vector<std::optional<QByteArray>>& parameters,
                   Kinds kinds, QString action);
    ~PostgresCursor() override;
    PostgresCursor(const PostgresCursor&) = delete;
    PostgresCursor& operator=(const PostgresCursor&) = delete;

    bool Next() override;
    CellView Value(int column) const override { return ValueAt(int(keyKinds_) + column); }
    RecordKey Key() const override;

private:
    CellView ValueAt(int column) const;
    bool FetchBatch();

    const PostgresConnection* connection_ = nullptr;
    QByteArray name_;
    quint64 session_ = 0;
    QString action_;
    std::vector<TFieldKind> kinds_;
    std::size_t keyKinds_ = 0;
    PostgresResult batch_;
    int row_ = -1;
    int batchSize_ = 0;
    // Decoded bytea values of the current row, by column.
    mutable std::vector<QByteArray> decoded_;
};
