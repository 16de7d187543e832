/*
 * Keeps one PostgreSQL cluster per build directory and fills its databases from the generator's
 * SQLite files. Server() starts the cluster once, and start() then adds what an earlier run did
 * not leave: first the customer table, then the peer database copied from it. Other sizes and the
 * text key table are made on request in the same way. Finding a table counts as finding it
 * complete, which holds because each is created and filled in one transaction.
 */
#include "bench/PgBenchData.h"

#include "PostgresServer.h"
#include "bench/BenchData.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMap>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cerrno>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString peerDatabase = QStringLiteral("incsearch_peer");

// The COPY below names no columns, so values are matched by position: this order has to be the one
// SELECT * gives in the SQLite file.
constexpr const char* schema =
    "CREATE TABLE customer (CustomerNo int8 PRIMARY KEY, Company text, Contact text, "
    "Street text, City text, Region text, PostalCode text, Country text, Phone text, "
    "TaxRate float8, LastInvoice timestamp)";

// The server runs as "nobody" when we are root, and must reach its data folder: a checkout in
// root's home, say, is closed to it. So the data lives in the system's temporary folder, in a
// folder of our own that only we may write (made here, or refused when another user made it),
// one server's data for each build of the benchmarks, kept from one run to the next.
QString folder()
{
    const QString own = QDir::temp().filePath(QStringLiteral("incsearch-bench-%1").arg(getuid()));
    const QByteArray native = QFile::encodeName(own);
    // An existing folder passes here and is judged by the lstat below. Mode 0711 lets a server
    // running as another user reach a path inside without listing the folder.
    if (::mkdir(native.constData(), 0711) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot make " + native.toStdString());
    struct stat status {};
    // lstat does not follow a symbolic link, so a link under this name fails the directory test
    // even when it leads to a folder.
    if (::lstat(native.constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != getuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw std::runtime_error(native.toStdString() +
                                 " is not a folder that only this user may write");
    // The first 16 hex digits, 8 bytes of the hash, tell build directories apart; a build
    // directory that moves gets a new cluster.
    const QByteArray build =
        QCryptographicHash::hash(QFile::encodeName(QCoreApplication::applicationDirPath()),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    return own + QStringLiteral("/pgdata-") + QString::fromLatin1(build);
}

// A value in COPY's text format.
void appendCopyValue(QByteArray& line, sqlite3_stmt* row, int column)
{
    // NULL is tested first because sqlite3_column_text gives a null pointer for it. A text of
    // backslash and N stays distinct from this marker, as its backslash is doubled below.
    if (sqlite3_column_type(row, column) == SQLITE_NULL) {
        line += "\\N";
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    // Tab and newline separate COPY's columns and rows, so a raw one would split the value; a,
    // tab, b goes out as the four characters a\tb.
    for (const char* c = text; *c; ++c) {
        switch (*c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += *c;
        }
    }
}

void check(bool ok, PGconn* connection, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string(what) + ": " + PQerrorMessage(connection));
}

// COPY FROM STDIN answers PGRES_COPY_IN, so that counts as success too. The error text belongs to
// the connection and outlives the PQclear.
void execute(PGconn* connection, const char* sql)
{
    PGresult* result = PQexec(connection, sql);
    const ExecStatusType status = PQresultStatus(result);
    PQclear(result);
    check(status == PGRES_COMMAND_OK || status == PGRES_COPY_IN, connection, sql);
}

// One transaction, so that an interrupted load leaves no table behind.
void load(const QString& connectionString, qint64 records)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(BenchData::CustomerFile(records)).constData(), &db,
                        SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open the generated customer file");
    sqlite3_stmt* rows = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM customer ORDER BY CustomerNo", -1, &rows, nullptr);
    PGconn* connection = PQconnectdb(connectionString.toUtf8().constData());
    check(PQstatus(connection) == CONNECTION_OK, connection, "connect");
    execute(connection, "BEGIN");
    execute(connection, schema);
    execute(connection, "COPY customer FROM STDIN");
    QByteArray line;
    while (sqlite3_step(rows) == SQLITE_ROW) {
        line.clear();
        for (int column = 0; column < sqlite3_column_count(rows); ++column) {
            if (column > 0)
                line += '\t';
            appendCopyValue(line, rows, column);
        }
        line += '\n';
        check(PQputCopyData(connection, line.constData(), int(line.size())) == 1, connection,
              "COPY");
    }
    sqlite3_finalize(rows);
    sqlite3_close(db);
    check(PQputCopyEnd(connection, nullptr) == 1, connection, "COPY");
    // Putting data merely queues it, so a row the server refuses, such as one with a duplicate
    // CustomerNo, shows up in this result.
    PGresult* copied = PQgetResult(connection);
    check(PQresultStatus(copied) == PGRES_COMMAND_OK, connection, "COPY");
    PQclear(copied);
    // Reading on to the null result ends the COPY; until then the connection would not take the
    // COMMIT.
    PQclear(PQgetResult(connection));
    // VACUUM refuses to run inside a transaction block, so it has to follow the COMMIT.
    execute(connection, "COMMIT");
    // The estimate the planner opens with, and the visibility map that index-only scans need.
    execute(connection, "VACUUM ANALYZE customer");
    PQfinish(connection);
}

// The template copy takes the customer table along, so load() must have run before. PostgreSQL
// refuses to copy a database that other sessions are using, and load() has closed its connection
// by then.
void makePeerDatabase(const PostgresServer& server)
{
    server.Exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2")
                    .arg(peerDatabase, QString::fromLatin1(PostgresServer::Database)),
                QStringLiteral("postgres"));
    // text_pattern_ops compares character by character whatever the collation, so a LIKE on a
    // prefix can become an index range. ANALYZE comes after the index to gather statistics on
    // lower(Company) too.
    server.Exec(QStringLiteral("CREATE INDEX customer_company_lower ON customer "
                               "(lower(Company) text_pattern_ops); ANALYZE customer"),
                peerDatabase);
}

std::unique_ptr<PostgresServer> start()
{
    auto server = std::make_unique<PostgresServer>(
        folder(),
        QStringList{QStringLiteral("autovacuum=off"), QStringLiteral("shared_buffers=512MB"),
                    QStringLiteral("max_wal_size=4GB")});
    if (server->Value(QStringLiteral("SELECT to_regclass('customer')")).isEmpty())
        load(server->Connection(), PgBenchData::Rows);
    if (server
            ->Value(
                QStringLiteral("SELECT 1 FROM pg_database WHERE datname = '%1'").arg(peerDatabase),
                QStringLiteral("postgres"))
            .isEmpty())
        makePeerDatabase(*server);
    return server;
}
} // namespace

const PostgresServer& PgBenchData::Server()
{
    static const std::unique_ptr<PostgresServer> server = start();
    return *server;
}

QString PgBenchData::Alias()
{
    return AliasOf(QStringLiteral("PGBENCH"), Server().Connection());
}

// The file is rewritten whole from the sections kept so far, so earlier aliases survive a new one
// and a repeated name gets its new connection. The map has no lock, so calls must not overlap.
QString PgBenchData::AliasOf(const QString& name, const QString& connection)
{
    static QMap<QString, QString> sections;
    sections.insert(name, connection);
    const QString aliases = folder() + QStringLiteral("-aliases.ini");
    QFile ini(aliases);
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + aliases.toStdString());
    for (auto section = sections.cbegin(); section != sections.cend(); ++section)
        ini.write(QStringLiteral("[%1]\nDriver=PostgreSQL\nConnection=\"%2\"\n")
                      .arg(section.key(), section.value())
                      .toUtf8());
    ini.close();
    qputenv("INCSEARCH_ALIASES", QFile::encodeName(aliases));
    return name;
}

// Server() completes before this static does, so at exit the standby is destroyed first, while its
// primary still exists.
const PostgresServer& PgBenchData::Standby()
{
    static const std::unique_ptr<PostgresServer> standby =
        std::make_unique<PostgresServer>(folder() + QStringLiteral("-standby"), Server(),
                                         QStringList{QStringLiteral("shared_buffers=512MB")});
    return *standby;
}

// Database and table are tested separately, so a run that stopped after CREATE DATABASE resumes at
// the load. For 10'000'000 rows the database is incsearch_10000000; Rows itself uses the main one.
QString PgBenchData::SizedConnection(qint64 rows)
{
    const PostgresServer& server = Server();
    if (rows == Rows)
        return server.Connection();
    const QString database = QStringLiteral("incsearch_%1").arg(rows);
    if (server
            .Value(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = '%1'").arg(database),
                   QStringLiteral("postgres"))
            .isEmpty())
        server.Exec(QStringLiteral("CREATE DATABASE %1").arg(database), QStringLiteral("postgres"));
    if (server.Value(QStringLiteral("SELECT to_regclass('customer')"), database).isEmpty())
        load(server.Connection(database), rows);
    return server.Connection(database);
}

void PgBenchData::MakeTextKeyTable(qint64 rows)
{
    // Called for its effect: the database and its customer table exist afterwards. The name below
    // has to follow the same rule as SizedConnection().
    SizedConnection(rows);
    const QString database = rows == Rows ? QString::fromLatin1(PostgresServer::Database)
                                          : QStringLiteral("incsearch_%1").arg(rows);
    if (!Server().Value(QStringLiteral("SELECT to_regclass('customer_text')"), database).isEmpty())
        return;
    Server().Exec(QStringLiteral("BEGIN; CREATE TABLE customer_text AS SELECT "
                                 "md5(CustomerNo::text) AS Code, Company FROM customer; "
                                 "ALTER TABLE customer_text ADD PRIMARY KEY (Code); COMMIT"),
                  database);
    Server().Exec(QStringLiteral("VACUUM ANALYZE customer_text"), database);
}

QString PgBenchData::SizedAlias(qint64 rows)
{
    return AliasOf(QStringLiteral("PGBENCH%1").arg(rows), SizedConnection(rows));
}

QString PgBenchData::PeerConnection()
{
    return Server().Connection(peerDatabase);
}
