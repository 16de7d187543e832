#pragma once

#include "data/engine/RowCursor.h"
#include "data/postgresql/PostgresResult.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <optional>
#include <vector>

class PostgresConnection;

// One text column of a table in the order of its one integer key, as a locate index or a scan
// reads it, or the key alone, as a count of the records reads it: in batches, each one statement
// from the key after the last one read, that sends the batch's values as one array in binary form
// and its last key. A row costs the server four bytes beside its value, where a row of its own
// would cost fifteen; and since no statement outlives its batch, no transaction stays open for a
// standby to cancel. A batch that a standby cancels for a conflict with what it replays is sent
// again.
//
// Each batch is read as the table is when it runs: a read that a change crosses sees the
// records after the change at their new values, each record once, in key order.
class PostgresColumnCursor : public RowCursor {
    Q_DECLARE_TR_FUNCTIONS(PostgresColumnCursor)

public:
    // What a read gives: a text column's values, or the key's.
    enum class Gives { Column, Key };

    // `select` reads the key and the column from the table ("SELECT k, c FROM t"; the key
    // twice for Gives::Key), `key` is the key's quoted name, `from` the first key, `before` the
    // key that ends the read, `limit` how many records at most.
    PostgresColumnCursor(const PostgresConnection& connection, Gives gives, QByteArray select,
                         QByteArray key, std::optional<QByteArray> from,
                         std::optional<QByteArray> before, std::optional<qint64> limit,
                         QString action);

    bool Next() override;
    CellView Value(int column) const override;
    RecordKey Key() const override;

private:
    bool FetchBatch();
    PostgresResult Fetch(const QByteArray& sql, const std::vector<std::optional<QByteArray>>&);
    // Where each value of the binary array lies; false when it is not a one-dimensional one.
    bool Unpack(QByteArrayView array);

    const PostgresConnection& connection_;
    const Gives gives_;
    const QByteArray select_;
    const QByteArray key_;
    const QString action_;
    std::optional<QByteArray> from_;
    const std::optional<QByteArray> before_;
    bool after_ = false;
    std::optional<qint64> left_;
    int batchSize_ = 0;
    bool ended_ = false;
    PostgresResult batch_;
    // The values of the batch: where each starts in the array, its length, -1 for NULL.
    std::vector<std::pair<qsizetype, int>> values_;
    QByteArrayView array_;
    std::size_t row_ = 0;
};
