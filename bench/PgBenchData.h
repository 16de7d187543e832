#pragma once

#include <QString>

class PostgresServer;

// The private PostgreSQL server of a benchmark run, reached over its Unix socket, holding the
// generated customer table of PgBenchData::Rows records, the same rows as the SQLite file of
// that size. The first run loads them with COPY from the generator's file and keeps the
// cluster in build-bench, so later runs only start the server.
class PgBenchData {
public:
    static constexpr qint64 Rows = 1'000'000;

    // The server, started on first use and stopped at exit.
    static const PostgresServer& Server();
    // Points INCSEARCH_ALIASES at an alias file whose alias PGBENCH is the server's database,
    // and returns that alias.
    static QString Alias();
    // The same for an alias `name` of the connection string `connection`, beside the others.
    static QString AliasOf(const QString& name, const QString& connection);
    // A connection string to a database of the server holding the customer table of `rows`
    // records (the generator's file of that size), loaded the first time it is asked for, and
    // an alias of it.
    static QString SizedConnection(qint64 rows);
    static QString SizedAlias(qint64 rows);
    // The table customer_text beside the customer table of `rows` records: the same Company
    // values in the order of a text key (an MD5 of CustomerNo), analysed. Made the first time.
    static void MakeTextKeyTable(qint64 rows);
    // A streaming standby of the server, started on first use (made the first time as its base
    // backup) and stopped at exit.
    static const PostgresServer& Standby();
    // The database the peers query: the same table with an index on lower(Company)
    // text_pattern_ops that ours does not have.
    static QString PeerConnection();
};
