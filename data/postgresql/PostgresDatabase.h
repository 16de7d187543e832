#pragma once

#include "data/engine/DatabaseAddress.h"
#include "data/engine/EngineConnection.h"
#include "data/postgresql/PostgresConnection.h"

#include <QCoreApplication>

#include <memory>

class PostgresChangeWatch;

// One schema of a PostgreSQL database as the data sets see it: its tables, and reads of their
// records in key order, each a keyset read from a key on (never a growing OFFSET).
class PostgresDatabase : public EngineConnection {
    Q_DECLARE_TR_FUNCTIONS(PostgresDatabase)

public:
    // Reads of at most this many records are one statement; longer ones stream.
    static constexpr qint64 ShortRead = 4096;

    explicit PostgresDatabase(const DatabaseAddress& address, std::stop_token stop = {});
    ~PostgresDatabase() override;

    QString Location() const override { return connection_.Location(); }
    std::vector<CatalogEntry> Catalog() override;
    TableDescription Describe(const CatalogEntry& entry) override;
    qint64 CountRecords(const TableDescription& table) override;
    std::optional<qint64> EstimateRecords(const TableDescription& table) override;
    std::optional<IntegerRange> KeyRange(const TableDescription& table) override;
    std::unique_ptr<RowCursor> Read(const TableDescription& table,
                                    const ReadRequest& request) override;
    bool ReadsKeyRanges() const override { return true; }
    // A count by ranges would take a connection per core and learn none of the checkpoints
    // that a far page of a server table is read from.
    bool CountsByRanges() const override { return false; }
    int ParallelReaders(int wanted) override;
    // From the histogram of the key's first column that ANALYZE leaves in pg_stats.
    std::vector<RecordKey> KeyBoundaries(const TableDescription& table, int ranges) override;
    // How long a record's confirmation waits for a lock that another session holds on the
    // table: a writer that holds it has committed nothing the table has not read.
    static constexpr int ConfirmLockWaitMs = 50;

    bool ReadsKeys() const override { return true; }
    // One probe of the key's index; none while another session holds the table locked.
    std::unique_ptr<RowCursor> ReadKey(const TableDescription& table, const RecordKey& key,
                                       const std::vector<int>& columns,
                                       const QString& action) override;
    std::optional<qint64> CountRecordsBefore(const TableDescription& table,
                                             const RecordKey& key) override;

    // Polls the server for commits to the table (PostgresChangeWatch).
    void WatchChanges(const TableDescription& table, std::function<void()> noticed) override;
    bool Changed() override;
    // Cancels the statement of the session the connection opened with.
    void Interrupt() override;

private:
    static bool ReadsInArrays(const TableDescription& table, const ReadRequest& request);
    QByteArrayList Quoted(const QStringList& names) const;

    const DatabaseAddress address_;
    PostgresConnection connection_;
    // Made on the connection's own thread, so that another thread can cancel.
    const std::shared_ptr<pg_cancel> canceller_;
    QByteArray describedAt_;
    std::unique_ptr<PostgresChangeWatch> watch_;
};
