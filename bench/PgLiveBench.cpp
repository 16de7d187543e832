// A table on a server that other clients write and many clients read: how soon a commit is
// found, on the primary and through a standby, against a peer that asks the server each time;
// what a found record's confirmation adds to a key; what each of N clients costs the server.
#include "PostgresServer.h"
#include "bench/PgBenchData.h"
#include "bench/PgByteCounter.h"
#include "data/DatabaseRegistry.h"
#include "data/Drivers.h"
#include "data/Field.h"
#include "data/Table.h"
#include "data/engine/DatabaseAddress.h"
#include "data/engine/Driver.h"
#include "data/engine/EngineConnection.h"
#include "data/engine/RowCursor.h"
#include "data/locate/TableSearch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
const TLocateOptions both = TLocateOption::CaseInsensitive | TLocateOption::PartialKey;
// Keys of the rows the benchmarks add, past the generated ones.
constexpr qint64 firstAdded = 50'000'000;

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// A client of the benchmark's server of its own, that writes.
class Writer {
public:
    explicit Writer(const PostgresServer& server)
        : connection_(PQconnectdb(server.Connection().toUtf8().constData()))
    {
        if (PQstatus(connection_) != CONNECTION_OK)
            throw std::runtime_error(PQerrorMessage(connection_));
        Exec("DELETE FROM customer WHERE CustomerNo >= " + QByteArray::number(firstAdded));
    }
    ~Writer()
    {
        PQclear(PQexec(connection_, ("DELETE FROM customer WHERE CustomerNo >= " +
                                     QByteArray::number(firstAdded))
                                        .constData()));
        PQclear(PQexec(connection_, "VACUUM customer"));
        PQfinish(connection_);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Commits a new row whose Company is `company`.
    void Insert(const QByteArray& company)
    {
        const QByteArray key = QByteArray::number(firstAdded + ++added_);
        const char* values[] = {key.constData(), company.constData()};
        PGresult* result =
            PQexecParams(connection_, "INSERT INTO customer (CustomerNo, Company) VALUES ($1, $2)",
                         2, nullptr, values, nullptr, nullptr, 0);
        const bool inserted = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        if (!inserted)
            throw std::runtime_error(PQerrorMessage(connection_));
    }
    // The first record whose Company begins with `text` ignoring case, asked of the server.
    bool Ilike(const QByteArray& text) const
    {
        const char* values[] = {text.constData()};
        PGresult* result = PQexecParams(connection_,
                                        "SELECT CustomerNo FROM customer WHERE Company ILIKE $1 "
                                        "|| '%' ORDER BY CustomerNo LIMIT 1",
                                        1, nullptr, values, nullptr, nullptr, 0);
        const bool found = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0;
        PQclear(result);
        return found;
    }

private:
    void Exec(const QByteArray& sql) const
    {
        PGresult* result = PQexec(connection_, sql.constData());
        PQclear(result);
    }

    PGconn* connection_;
    int added_ = 0;
};

std::unique_ptr<TTable> openTable(const QString& alias)
{
    auto table = std::make_unique<TTable>();
    table->SetDatabaseName(alias);
    table->SetTableName(QStringLiteral("customer.db"));
    table->Open();
    return table;
}

// Searches, as a user would type the name again and again, until the new row is found.
void searchUntilFound(TTable& table, const QByteArray& company)
{
    const QString key = QString::fromUtf8(company);
    while (!table.Locate(QStringLiteral("Company"), key, both))
        QCoreApplication::processEvents();
}

// Another client commits one row at the table's end; timed from its commit to the first
// search that finds it. Ours has to see the commit by its poll, read the table again and
// build the index again; until the index is ready, the search reads the column as the build
// does.
void timeFromCommitToFound(benchmark::State& state, const QString& alias)
{
    [[maybe_unused]] static DatabaseRegistry& registry = DatabaseRegistry::Instance();
    Writer writer(PgBenchData::Server());
    auto table = openTable(alias);
    table->Search().WaitForIndex(QStringLiteral("Company"));
    int inserted = 0;
    for (auto _ : state) {
        const QByteArray company = "Refresh " + QByteArray::number(++inserted) + " Zyqx";
        writer.Insert(company);
        const Clock::time_point start = Clock::now();
        searchUntilFound(*table, company);
        state.SetIterationTime(seconds(Clock::now() - start));
    }
}

void BM_PgRefreshAfterInsert(benchmark::State& state)
{
    timeFromCommitToFound(state, PgBenchData::Alias());
}

void BM_PgStandbyRefresh(benchmark::State& state)
{
    timeFromCommitToFound(state, PgBenchData::AliasOf(QStringLiteral("PGSTANDBY"),
                                                      PgBenchData::Standby().Connection()));
}

// The peer: the same insert, then the ILIKE query finds the row.
void BM_PgIlikeAfterInsert(benchmark::State& state)
{
    Writer writer(PgBenchData::Server());
    const Writer reader(PgBenchData::Server());
    int inserted = 0;
    for (auto _ : state) {
        const QByteArray company = "Refresh " + QByteArray::number(++inserted) + " Zyqx";
        writer.Insert(company);
        const Clock::time_point start = Clock::now();
        if (!reader.Ilike(company))
            state.SkipWithError("the peer did not find the new row");
        state.SetIterationTime(seconds(Clock::now() - start));
    }
}

// A found record read by its key: what the table asks the server before it moves there.
void BM_PgConfirmKey(benchmark::State& state)
{
    DatabaseAddress address;
    address.Driver = QStringLiteral("PostgreSQL");
    address.Location = PgBenchData::Server().Connection();
    const std::unique_ptr<EngineConnection> connection =
        Drivers::Find(address.Driver)->Connect(address);
    const TableDescription table = connection->Describe({QStringLiteral("customer")});
    const int company = 1;
    QRandomGenerator random(22);
    for (auto _ : state) {
        const qint64 key = 1 + random.bounded(qint64(PgBenchData::Rows));
        const std::unique_ptr<RowCursor> now = connection->ReadKey(
            table, {Cell{CellType::Integer, key, 0, {}}}, {company}, QStringLiteral("confirm"));
        if (!now || !now->Next())
            state.SkipWithError("no record for the key");
        benchmark::DoNotOptimize(now->Value(0).Bytes.size());
    }
}

// What the server spent: the CPU of every backend, those gone included (their parent, the
// server's postmaster, was charged for them), in seconds.
double serverCpuSeconds(pid_t postmaster)
{
    const auto ticks = [](const QString& stat, bool children) {
        QFile file(stat);
        if (!file.open(QIODevice::ReadOnly))
            return 0.0;
        const QByteArray text = file.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // utime and stime are fields 14 and 15 of the line, cutime and cstime 16 and 17.
        const int from = children ? 13 : 11;
        return fields.value(from).toDouble() + fields.value(from + 1).toDouble();
    };
    double total = ticks(QStringLiteral("/proc/%1/stat").arg(postmaster), true);
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1).toInt() == postmaster)
            total += ticks(stat.fileName(), false);
    }
    return total / double(sysconf(_SC_CLK_TCK));
}

// The bytes of the key and the Company column, as text, over the whole table: what an index
// build cannot do without.
double keyAndColumnBytes()
{
    return PgBenchData::Server()
        .Value(QStringLiteral("SELECT sum(octet_length(CustomerNo::text) + "
                              "coalesce(octet_length(Company), 0)) FROM customer"))
        .toDouble();
}

// N clients open the table and count it, then build the Company index and search once, all
// at once, through a relay that counts what the server sends them.
void BM_PgClients(benchmark::State& state)
{
    [[maybe_unused]] static DatabaseRegistry& registry = DatabaseRegistry::Instance();
    const int clients = int(state.range(0));
    const PgByteCounter counter(PgBenchData::Server().SocketFolder(),
                                QCoreApplication::applicationDirPath() +
                                    QStringLiteral("/pgrelay"));
    const QString alias = PgBenchData::AliasOf(
        QStringLiteral("PGCOUNTED"),
        QStringLiteral("host=%1 port=5432 dbname=%2 user=%3")
            .arg(counter.SocketFolder(), QString::fromLatin1(PostgresServer::Database),
                 QString::fromLatin1(PostgresServer::Superuser)));
    const double needed = keyAndColumnBytes();
    for (auto _ : state) {
        const quint64 bytesBefore = counter.ServerBytes();
        const double cpuBefore = serverCpuSeconds(PgBenchData::Server().Pid());
        std::vector<std::unique_ptr<TTable>> tables;
        for (int client = 0; client < clients; ++client)
            tables.push_back(openTable(alias));
        for (const std::unique_ptr<TTable>& table : tables)
            table->WaitForRecordCount();
        const quint64 bytesCounted = counter.ServerBytes();
        for (const std::unique_ptr<TTable>& table : tables)
            table->PrepareLocate(QStringLiteral("Company"));
        for (const std::unique_ptr<TTable>& table : tables) {
            table->Search().WaitForIndex(QStringLiteral("Company"));
            benchmark::DoNotOptimize(
                table->Locate(QStringLiteral("Company"), QStringLiteral("quill"), both));
        }
        const double bytes = double(counter.ServerBytes() - bytesBefore) / clients;
        state.counters["server_mb_per_client"] = bytes / 1e6;
        state.counters["server_cpu_s_per_client"] =
            (serverCpuSeconds(PgBenchData::Server().Pid()) - cpuBefore) / clients;
        state.counters["bytes_to_key_and_column"] = bytes / needed;
        state.counters["build_bytes_to_key_and_column"] =
            double(counter.ServerBytes() - bytesCounted) / clients / needed;
    }
}

const bool registered = [] {
    using Function = void (*)(benchmark::State&);
    for (const auto& [name, function] :
         {std::pair<const char*, Function>{"BM_PgRefreshAfterInsert", BM_PgRefreshAfterInsert},
          std::pair<const char*, Function>{"BM_PgIlikeAfterInsert", BM_PgIlikeAfterInsert},
          std::pair<const char*, Function>{"BM_PgStandbyRefresh", BM_PgStandbyRefresh}})
        benchmark::RegisterBenchmark(name, function)
            ->Arg(PgBenchData::Rows)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(3);
    benchmark::RegisterBenchmark("BM_PgConfirmKey", BM_PgConfirmKey)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(3000);
    benchmark::RegisterBenchmark("BM_PgClients", BM_PgClients)
        ->Arg(1)
        ->Arg(10)
        ->Arg(20)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    return true;
}();
} // namespace
