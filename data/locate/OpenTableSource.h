#pragma once

#include "data/locate/LocateSource.h"

class OpenTable;

// A locate source over an open table: the records and values it holds and reads, and readers
// of the table's ranges through connections of their own. What the builds read counts the
// table's records too, when it is being counted by ranges.
class OpenTableSource : public LocateSource {
public:
    // `table` must outlive the source.
    explicit OpenTableSource(OpenTable& table);

    qint64 Count() const override;
    const QVariant* Cached(qint64 record, int field) const override;
    std::unique_ptr<RowCursor> ReadField(int field, qint64 first) override;
    std::optional<ReadRequest> FieldRequest(int field, qint64 first) override;
    void Unreadable(const QString& message) override;

    const TableDescription& Table() const override;
    int RangeCount() const override;
    std::unique_ptr<Reader> NewReader() const override;
    void RangeRead(int range, qint64 records) override;
    void TableRead(qint64 records) override;
    void BuildBegins() override;
    void BuildEnds() override;
    std::optional<QByteArray> KeptName(int field) const override;
    std::optional<QByteArray> ContentMarker() const override;

private:
    OpenTable& table_;
};
