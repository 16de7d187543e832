#pragma once

#include "data/engine/EngineConnection.h"
#include "data/sqlite/SqliteConnection.h"

#include <QCoreApplication>

// A SQLite database as the data sets see it: its tables and views, and reads of their records
// in record order, by key or by position.
class SqliteDatabase : public EngineConnection {
    Q_DECLARE_TR_FUNCTIONS(SqliteDatabase)

public:
    SqliteDatabase(const QString& path, int busyTimeoutMs);

    QString Location() const override { return connection_.Path(); }
    std::vector<CatalogEntry> Catalog() override;
    TableDescription Describe(const CatalogEntry& entry) override;
    qint64 CountRecords(const TableDescription& table) override;
    std::optional<IntegerRange> KeyRange(const TableDescription& table) override;
    std::unique_ptr<RowCursor> Read(const TableDescription& table,
                                    const ReadRequest& request) override;
    bool ReadsKeyRanges() const override { return true; }

private:
    // The one value that `sql` gives, or none when it gives NULL.
    std::optional<qint64> Single(const QByteArray& sql, const QString& action) const;

    SqliteConnection connection_;
};
