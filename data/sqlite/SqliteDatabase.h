#pragma once

#include "data/engine/EngineConnection.h"
#include "data/sqlite/SqliteConnection.h"

#include <QCoreApplication>

#include <atomic>
#include <memory>

class SqliteFileWatch;

// A SQLite database as the data sets see it: its tables and views, and reads of their records
// in record order, by key or by position.
class SqliteDatabase : public EngineConnection {
    Q_DECLARE_TR_FUNCTIONS(SqliteDatabase)

public:
    SqliteDatabase(const QString& path, int busyTimeoutMs);
    ~SqliteDatabase() override;

    QString Location() const override { return connection_.Path(); }
    std::vector<CatalogEntry> Catalog() override;
    TableDescription Describe(const CatalogEntry& entry) override;
    qint64 CountRecords(const TableDescription& table) override;
    std::optional<IntegerRange> KeyRange(const TableDescription& table) override;
    std::unique_ptr<RowCursor> Read(const TableDescription& table,
                                    const ReadRequest& request) override;
    bool ReadsKeyRanges() const override { return true; }
    std::optional<qint64> CountRecordsBefore(const TableDescription& table,
                                             const RecordKey& key) override;
    void Interrupt() override;
    void ServeScansOnly() override { connection_.KeepFewPages(); }

    // The file's content marker (SqliteContentMarker), looked at now.
    std::optional<QByteArray> ContentMarker() override;
    // Watches the file and its -wal for writes (SqliteFileWatch); a write seen is then checked
    // against SQLite's count of commits, so a checkpoint, which changes no data, is no change.
    // Cheap until the watch counts a write: one atomic read. Where the system does not tell of
    // writes, every call looks at the file (its identity, and SQLite's count of commits).
    void WatchChanges(const TableDescription& table, std::function<void()> noticed) override;
    bool ChangesPolled() const override;
    bool Changed() override;

private:
    // What a read's statement selects, and where the cursor finds the key and the columns.
    struct Selection {
        QByteArrayList Select;
        std::vector<int> Key;
        std::vector<int> Columns;
    };
    Selection SelectByKey(const TableDescription& table, const ReadRequest& request) const;

    // The one value that `sql` gives, or none when it gives NULL.
    std::optional<qint64> Single(const QByteArray& sql, const QString& action) const;

    SqliteConnection connection_;
    // Set by Interrupt for a read that SQLite does not step (SqlitePageCursor).
    std::atomic<bool> interrupted_ = false;
    // After the connection, so that its thread stops first.
    std::unique_ptr<SqliteFileWatch> watch_;
    quint64 seen_ = 0;
};
