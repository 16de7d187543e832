/*
 * Serves searches and index builds from an open table. Calls on the owner's thread go straight to
 * the table. Each worker thread instead takes a ConnectionReader from NewReader, which narrows one
 * of the table's ranges to a single field and reads it through its own connection, opened on first
 * use. What a build reads whole is passed on to the table's record counter when there is one.
 * KeptName decides whether an index may be kept and under what name, while ContentMarker lets its
 * content be compared later.
 */
#include "data/locate/OpenTableSource.h"

#include "data/engine/DatabaseAddress.h"
#include "data/engine/Driver.h"
#include "data/engine/EngineConnection.h"
#include "data/engine/RowCursor.h"
#include "data/records/OpenTable.h"
#include "data/records/RecordCounter.h"

#include "core/Exception.h"

#include <QCoreApplication>

#include <algorithm>
#include <mutex>
#include <stop_token>

namespace {
// Reads ranges through a connection of its own, opened at the first read.
class ConnectionReader : public LocateSource::Reader {
public:
    explicit ConnectionReader(const OpenTable& table)
        : table_(table)
    {
    }

    std::unique_ptr<RowCursor> Read(int range, int field, qint64 skip) override
    {
        const TableDescription& table = table_.Table();
        // The range is copied, so the table's own list stays as it is for other readers. Skipping
        // 120 records of a range limited to 500 adds 120 to Skip and leaves a limit of 380;
        // skipping 600 gives 0 instead of a negative limit.
        ReadRequest request = table_.Ranges()[std::size_t(range)];
        request.Skip += skip;
        if (request.Limit)
            *request.Limit = std::max<qint64>(0, *request.Limit - skip);
        request.Columns = {field};
        request.Action = QCoreApplication::translate(
                             "OpenTableSource", "read field \"%1\" of table \"%2\" for searching")
                             .arg(table.Columns[std::size_t(field)].Name, table.Name);
        return ReadRequested(request);
    }

    void Connect() override
    {
        // Only the reading thread sets this pointer, so it can look at it here without the lock.
        if (connection_)
            return;
        // Connecting may take a while: an interruption, or the table's close, meanwhile ends it.
        const std::stop_callback closing(table_.ConnectStop(), [this] { stop_.request_stop(); });
        std::unique_ptr<EngineConnection> connection =
            table_.Source().ConnectUnless(table_.Database(), stop_.get_token());
        connection->ServeScansOnly();
        // Taken only once connecting is over, so that Interrupt is not held up by a slow connect.
        const std::lock_guard lock(mutex_);
        connection_ = std::move(connection);
    }

    // A server shares out the sessions it has free; a file is read by as many as are wanted.
    bool ReadersLimited() const override { return table_.Source().TakesConnection(); }

    // This connection and as many more as the engine allows.
    int ParallelReaders(int wanted) override
    {
        if (!ReadersLimited())
            return wanted;
        // Connect must have run by now, since the connection itself is asked. With 4 wanted and 2
        // more granted the answer is 3, this reader included.
        return wanted > 1 ? 1 + connection_->ParallelReaders(wanted - 1) : wanted;
    }

    std::unique_ptr<RowCursor> ReadRequested(const ReadRequest& request) override
    {
        Connect();
        {
            // Looking after Connect catches an interruption that came before connection_ was set
            // and so found nothing to interrupt. The lock ends with this block, leaving Interrupt
            // free to act during the read.
            const std::lock_guard lock(mutex_);
            if (interrupted_)
                throw Exception(
                    QCoreApplication::translate("OpenTableSource", "The search was given up"));
        }
        return connection_->Read(table_.Table(), request);
    }

    void Interrupt() override
    {
        // Needs no lock and goes first, as it is what ends a connect still under way.
        stop_.request_stop();
        const std::lock_guard lock(mutex_);
        // Nothing clears this flag, so an interrupted reader cannot be used again.
        interrupted_ = true;
        if (connection_)
            connection_->Interrupt();
    }

private:
    const OpenTable& table_;
    // Guards interrupted_ and the setting of connection_, which the interrupting thread looks at
    // too.
    std::mutex mutex_;
    std::unique_ptr<EngineConnection> connection_;
    bool interrupted_ = false;
    std::stop_source stop_;
};
} // namespace

OpenTableSource::OpenTableSource(OpenTable& table)
    : table_(table)
{
}

qint64 OpenTableSource::Count() const
{
    return table_.Count();
}

const QVariant* OpenTableSource::Cached(qint64 record, int field) const
{
    return table_.CachedFromStart(record, field);
}

std::unique_ptr<RowCursor> OpenTableSource::ReadField(int field, qint64 first)
{
    return table_.ReadField(field, first);
}

std::optional<ReadRequest> OpenTableSource::FieldRequest(int field, qint64 first)
{
    return table_.FieldRequest(field, first);
}

void OpenTableSource::Unreadable(const QString& message)
{
    table_.TellReadFailure(message);
}

const TableDescription& OpenTableSource::Table() const
{
    return table_.Table();
}

int OpenTableSource::RangeCount() const
{
    return int(table_.Ranges().size());
}

std::unique_ptr<LocateSource::Reader> OpenTableSource::NewReader() const
{
    return std::make_unique<ConnectionReader>(table_);
}

void OpenTableSource::RangeRead(int range, qint64 records)
{
    // Without a counter the figure is simply dropped.
    if (RecordCounter* counter = table_.Counter())
        counter->RangeCounted(range, records);
}

void OpenTableSource::TableRead(qint64 records)
{
    if (RecordCounter* counter = table_.Counter())
        counter->TableCounted(records);
}

void OpenTableSource::BuildBegins()
{
    // BuildEnds undoes this with Release, so the two calls belong in pairs.
    if (RecordCounter* counter = table_.Counter())
        counter->Hold();
}

void OpenTableSource::BuildEnds()
{
    if (RecordCounter* counter = table_.Counter())
        counter->Release();
}

// Only a table in key order, through a driver whose connections can say what their content is.
std::optional<QByteArray> OpenTableSource::KeptName(int field) const
{
    const TableDescription& table = table_.Table();
    if (table.TableKind != TableDescription::Kind::Table ||
        table.RecordOrder != TableDescription::Order::ByKey || !table_.Source().MarksContent())
        return std::nullopt;
    // The closing zero byte keeps neighbouring texts apart: "ab" then "c" would otherwise give the
    // same bytes as "a" then "bc".
    const auto part = [](const QString& text) {
        return text.toUtf8() + '\0';
    };
    const DatabaseAddress& database = table_.Database();
    // Both the field's number and its column name go in, so moving or renaming a column leads to
    // another name.
    return "incsearch locate index\0" + part(database.Driver) + part(database.Location) +
           part(database.Schema) + part(table.Name) + QByteArray::number(field) + '\0' +
           part(table.Columns[std::size_t(field)].Name);
}

std::optional<QByteArray> OpenTableSource::ContentMarker() const
{
    return table_.Source().ContentMarker(table_.Database());
}
