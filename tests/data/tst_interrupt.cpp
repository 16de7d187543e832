/*
 * Checks that Interrupt(), called from another thread, ends a read that would not end in time by
 * itself, for SQLite and for PostgreSQL. A Reader connects and reads on its own thread and
 * publishes its connection under a mutex. The test waits in Reading() until there is something to
 * interrupt, calls Interrupt() on the connection it gets, and then collects the outcome with
 * Error(), which joins the thread.
 */
#include "PostgresFixture.h"
#include "SqliteFixture.h"

#include "core/Exception.h"
#include "data/Drivers.h"
#include "data/engine/DatabaseAddress.h"
#include "data/engine/Driver.h"
#include "data/engine/EngineConnection.h"
#include "data/engine/RowCursor.h"

#include <QTest>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {
// A read on a thread of its own through a connection it opens, until the read ends or raises.
class Reader {
public:
    // The address and the name are captured by copy, since the thread may still use them after the
    // constructor's arguments are gone.
    Reader(const DatabaseAddress& address, const QString& tableName)
        : thread_([this, address, tableName] { Read(address, tableName); })
    {
    }
    ~Reader()
    {
        // Destroying a std::thread that is still joinable ends the program. The join waits for the
        // read, so an endless one has to be interrupted first.
        if (thread_.joinable())
            thread_.join();
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Blocks until the reading thread has connected (and, with `rows`, read a row), and returns
    // its connection.
    EngineConnection& Reading(bool rows)
    {
        std::unique_lock lock(mutex_);
        // ended_ is part of the condition so that a failed connect wakes the waiter too, instead
        // of leaving it blocked for good.
        changed_.wait(lock, [&] { return (connection_ && (!rows || readRows_)) || ended_; });
        if (!connection_)
            qFatal("The read did not begin: %s", qPrintable(error_));
        // The connection belongs to Read(), so the reference holds only while the read is running.
        return *connection_;
    }
    // Waits for the read to end; what it raised.
    QString Error()
    {
        if (thread_.joinable())
            thread_.join();
        // Read without the lock: after the join no other thread can write it.
        return error_;
    }

private:
    void Read(const DatabaseAddress& address, const QString& tableName)
    {
        // Declared outside the try block so that the connection outlives the last Tell(), which
        // withdraws the published pointer before the connection is destroyed.
        std::unique_ptr<EngineConnection> connection;
        try {
            connection = Drivers::Find(address.Driver)->Connect(address);
            Tell([&] { connection_ = connection.get(); });
            const auto catalog = connection->Catalog();
            const auto entry =
                std::find_if(catalog.begin(), catalog.end(),
                             [&](const auto& candidate) { return candidate.Name == tableName; });
            ReadRequest request;
            request.Columns = {0};
            request.Action = QStringLiteral("read a table that does not end");
            const std::unique_ptr<RowCursor> cursor =
                connection->Read(connection->Describe(*entry), request);
            while (cursor->Next())
                Tell([&] { readRows_ = true; });
            // Reached when the rows run out without an exception, which for these tests means the
            // interruption did not work.
            error_ = QStringLiteral("The read ended by itself");
        } catch (const Exception& error) {
            error_ = error.Message();
        }
        Tell([&] {
            ended_ = true;
            connection_ = nullptr;
        });
    }

    // The change is made under the lock, so a waiter cannot miss it between testing its condition
    // and going to sleep. Notifying after the release lets the woken thread take the mutex at
    // once.
    template <class Change> void Tell(Change&& change)
    {
        {
            const std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    EngineConnection* connection_ = nullptr;
    bool readRows_ = false;
    bool ended_ = false;
    QString error_;
    // Last on purpose: members are initialised in order of declaration, and the thread uses all
    // those above as soon as it starts.
    std::thread thread_;
};
} // namespace

class InterruptTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void sqliteReadEnds();
    void serverFetchEnds();

private:
    std::unique_ptr<SqliteFixture> files_;
    std::unique_ptr<PostgresFixture> server_;
};

void InterruptTest::initTestCase()
{
    files_ = std::make_unique<SqliteFixture>();
    files_->Create("endless.db",
                   {"CREATE TABLE t (x INTEGER PRIMARY KEY)",
                    "CREATE VIEW endless AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x "
                    "+ 1 FROM n) SELECT x FROM n"});
    server_ = std::make_unique<PostgresFixture>();
    server_->Exec("CREATE TABLE held (id integer PRIMARY KEY, v text); "
                  "INSERT INTO held VALUES (1, 'one')");
}

void InterruptTest::cleanupTestCase()
{
    server_.reset();
    files_.reset();
}

// A view that never ends: only the interruption can end its read.
void InterruptTest::sqliteReadEnds()
{
    DatabaseAddress address;
    address.Driver = QStringLiteral("SQLite");
    address.Location = files_->Folder() + "/endless.db";
    Reader reader(address, "endless");
    // Waits for a first row, so the interruption meets a read under way and not one still being
    // prepared.
    reader.Reading(true).Interrupt();
    const QString error = reader.Error();
    // The wording of the engine's error is left open; it has to be an error, and not the text for
    // a read that ran out.
    QVERIFY2(!error.isEmpty() && error != "The read ended by itself", qPrintable(error));
}

// Another session holds the table locked for longer than the test runs: the read waits at the
// server until it is cancelled.
void InterruptTest::serverFetchEnds()
{
    const PostgresServer::Session locker(server_->Server().Connection());
    // The transaction is left open, so the lock lasts as long as this session.
    locker.Exec("BEGIN; LOCK TABLE held IN ACCESS EXCLUSIVE MODE");
    DatabaseAddress address;
    address.Driver = QStringLiteral("PostgreSQL");
    address.Location = server_->Server().Connection();
    // Ten minutes each, so neither timeout can end the read before the interruption does.
    address.BusyTimeoutMs = 600'000;
    address.StatementTimeoutMs = 600'000;
    Reader reader(address, "held");
    // No row can arrive while the table is locked, so this waits for the connection alone.
    EngineConnection& reading = reader.Reading(false);
    const QString waiting = "SELECT count(*) FROM pg_stat_activity WHERE application_name = "
                            "'incsearch' AND wait_event_type = 'Lock'";
    // Asks the server until it reports one session waiting for a lock. A cancel sent earlier could
    // find no statement running and have no effect.
    while (server_->Value(waiting) != "1") {
    }
    reading.Interrupt();
    const QString error = reader.Error();
    // PostgreSQL words a cancelled statement as "due to user request" and one that ran out of time
    // differently, so this tells the interruption from a timeout.
    QVERIFY2(error.contains("user request"), qPrintable(error));
}

QTEST_GUILESS_MAIN(InterruptTest)
#include "tst_interrupt.moc"
