#pragma once

#include "data/engine/FieldKind.h"
#include "data/engine/RowCursor.h"
#include "data/postgresql/PostgresResult.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class PostgresConnection;

// The rows of one PostgreSQL read, the record key's columns first, then the columns asked for.
// A short read is one result; a long one streams through a server-side cursor in a read-only
// transaction, fetched in batches that grow as the read goes on, so that a search that stops
// early reads little and a read of the whole table makes few round trips. Values arrive as
// text and are typed by their column's kind; each view keeps the text as sent in its Bytes,
// so that a key is bound back exactly as the server wrote it.
//
// A stream that the server ends part way, a standby cancelling it for a conflict with what it
// replays or the session lost, goes on by itself: a new cursor for the rows after the key read
// last, on the session connected again when it was lost, a few times at most.
class PostgresCursor : public RowCursor {
public:
    struct Kinds {
        std::vector<TFieldKind> Key;
        std::vector<TFieldKind> Columns;
    };
    using Parameters = std::vector<std::optional<QByteArray>>;
    struct Statement {
        QByteArray Sql;
        Parameters Values;
    };
    // The statement for the rows after `last`, once `read` rows were read.
    using Resume = std::function<Statement(const RecordKey& last, qint64 read)>;
    static constexpr int MostResumes = 3;

    // Over the rows of `rows`.
    PostgresCursor(PostgresResult rows, Kinds kinds);
    // Declares the cursor `name` for `sql` in a read-only transaction of `connection`, which
    // must outlive this object; the transaction ends when the last such cursor goes.
    // With a `resume`, the stream's rows hold their key (Kinds::Key) and it goes on after an
    // end of its session or its transaction as the class says.
    PostgresCursor(const PostgresConnection& connection, Statement statement, Kinds kinds,
                   QString action, Resume resume = {});
    ~PostgresCursor() override;
    PostgresCursor(const PostgresCursor&) = delete;
    PostgresCursor& operator=(const PostgresCursor&) = delete;

    bool Next() override;
    CellView Value(int column) const override { return ValueAt(int(keyKinds_) + column); }
    RecordKey Key() const override;

private:
    CellView ValueAt(int column) const;
    bool FetchBatch();
    PostgresResult Fetch();
    void Declare(const Statement& statement);
    void Close() noexcept;
    // Declares the cursor again for the rows not read yet; false when it may not.
    bool Reopen();

    const PostgresConnection* connection_ = nullptr;
    QByteArray name_;
    quint64 session_ = 0;
    QString action_;
    Statement statement_;
    Resume resume_;
    bool open_ = false;
    int resumes_ = 0;
    qint64 read_ = 0;
    RecordKey last_;
    std::vector<TFieldKind> kinds_;
    std::size_t keyKinds_ = 0;
    PostgresResult batch_;
    int row_ = -1;
    int batchSize_ = 0;
    // Decoded bytea values of the current row, by column.
    mutable std::vector<QByteArray> decoded_;
};
