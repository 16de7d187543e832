#pragma once

#include "data/DataSet.h"

#include <QString>

#include <memory>

struct DatabaseAddress;
class Driver;
class EConnectionLost;
class EngineConnection;
class KeyMatcher;
class OpenTable;
class OpenTableSource;
class RecordOrder;
class TableSearch;
class TableWatch;

// A data set over one table or view of the database that the alias `DatabaseName` names,
// read-only, through the driver the alias gives: `TableName` names the table (for an alias of
// a folder, the database file in it). Its records are in the record order the driver
// describes (primary key, else rowid; a view's own order) and come through a bounded page
// cache, so a table of any size opens at once.
//
// A large table's records are counted after opening, on a worker thread: until then the table
// holds the records it has seen, and RecordCountChanged tells when the count arrives.
//
// Locate goes through Search(), a TableSearch over the open table: a text field searched
// ignoring case is answered by the field's locate index, which worker threads build when
// PrepareLocate asks for it, or at the field's first search.
//
// Another program may write the table while it is open: a TableWatch follows its writes. A
// found record is confirmed by its key, read now, where the driver's notice of changes may
// come late (a server's poll): when the server holds something else, the table is read
// again and the search answers from that.
//
// A lost connection is no error: Notice says the table connects again, reads not held show
// empty, searches are silent, and the next read or look for changes connects again; the
// table is then read again, keeping its current record.
//
// Shutdown: the open table's counter, the search's builds and the watch's notices run on
// other threads or come queued, and call back only into what the table outlives. Close (and
// the destructor, which closes) and a refresh stop them explicitly, in that order, before
// the open table they read goes.
class TTable : public TDataSet {
    Q_OBJECT
    Q_PROPERTY(QString DatabaseName READ DatabaseName WRITE SetDatabaseName)
    Q_PROPERTY(QString TableName READ TableName WRITE SetTableName)

public:
    Q_INVOKABLE explicit TTable(QObject* parent = nullptr);
    ~TTable() override;

    const QString& DatabaseName() const { return databaseName_; }
    // Both names can change only while the table is closed; otherwise they raise Exception.
    void SetDatabaseName(const QString& alias);
    const QString& TableName() const { return tableName_; }
    void SetTableName(const QString& tableName);

    // The database the table was opened from, as messages name it (a file's path); empty
    // while closed.
    QString Location() const;
    // The name of the table or view that is open; empty while closed.
    QString OpenTableName() const;

    // The search over the open table, and its seams for tests and benchmarks; its settings
    // hold across opens.
    TableSearch& Search() const { return *search_; }
    // Blocks until a table opened on the engine's estimate of its size has been counted (and
    // its checkpoints found) on the worker, and shows the count. For benchmarks and tests that
    // need the exact count; the count comes by itself once the event loop runs. Raises
    // Exception when counting failed again.
    void WaitForRecordCount();

    // Starts building the field's locate index, so that the searches to come find it ready.
    void PrepareLocate(const QString& fieldName) override;

protected:
    qint64 InternalOpen() override;
    void InternalClose() override;
    QVariant InternalValue(qint64 record, int field) const override;
    std::optional<qint64> InternalLocate(const TField& field, const QVariant& keyValue,
                                         TLocateOptions options) override;

private:
    friend class TableWatch;

    void RequireClosed(const char* property) const;
    QString NameForMessages() const;
    std::unique_ptr<OpenTable> NewOpenTable(const Driver& driver, const DatabaseAddress& database,
                                            std::unique_ptr<EngineConnection> connection,
                                            std::shared_ptr<const RecordOrder> order);
    // Over the same connection, after a change: the search starts again over the new table.
    void Reopen(std::shared_ptr<const RecordOrder> order);
    void StopWorkers();
    std::optional<qint64> Find(int field, const KeyMatcher& matcher, TLocateOptions options);
    bool StillMatches(int field, const KeyMatcher& matcher, qint64 record);
    // Says on Notice that the table connects again, once.
    void ShowReconnecting(const EConnectionLost& lost) const;
    std::optional<qint64> WithinRecords(std::optional<qint64> found);
    void FollowCount();

    QString databaseName_;
    QString tableName_;
    // Counts the opens, so that work queued for one opening is dropped after a reopen.
    quint64 openings_ = 0;
    std::unique_ptr<OpenTable> open_;
    std::unique_ptr<OpenTableSource> source_;
    const std::unique_ptr<TableSearch> search_;
    TableWatch* watch_;
};
