#include "PostgresFixture.h"
#include "SqliteFixture.h"

#include "data/DatabaseRegistry.h"
#include "data/Table.h"
#include "data/records/WorkerStepHook.h"

#include <QFile>
#include <QTest>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {
// A server's socket file that takes connections and never answers, where the server was.
class SilentSocketFile {
public:
    explicit SilentSocketFile(const QString& path)
        : path_(QFile::encodeName(path))
        , socket_(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, path_.constData(), sizeof address.sun_path);
        if (socket_ < 0 ||
            ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(socket_, 16) != 0)
            qFatal("cannot listen on %s", path_.constData());
    }
    ~SilentSocketFile()
    {
        for (const int client : clients_)
            ::close(client);
        ::close(socket_);
        ::unlink(path_.constData());
    }
    SilentSocketFile(const SilentSocketFile&) = delete;
    SilentSocketFile& operator=(const SilentSocketFile&) = delete;

    // Blocks until someone connects.
    void AwaitClient()
    {
        const int client = ::accept(socket_, nullptr, nullptr);
        if (client < 0)
            qFatal("cannot accept on %s", path_.constData());
        clients_.push_back(client);
    }
    // Whether every client that connected, whether taken or still waiting to be, has hung up.
    bool EveryClientHungUp()
    {
        pollfd waiting{socket_, POLLIN, 0};
        while (::poll(&waiting, 1, 0) > 0)
            AwaitClient();
        for (const int client : clients_) {
            char byte;
            // What the client sent before giving up is still there to read.
            ssize_t read;
            while ((read = ::recv(client, &byte, 1, MSG_DONTWAIT)) > 0) {
            }
            if (read != 0)
                return false;
        }
        return true;
    }

private:
    QByteArray path_;
    int socket_;
    std::vector<int> clients_;
};

// Holds the record counter before it connects, until released.
class HeldCount {
public:
    HeldCount()
    {
        WorkerStepHook::Set([this](const WorkerStepHook::Step& step) {
            if (step.Field == -1) {
                std::unique_lock lock(mutex_);
                released_.wait(lock, [this] { return free_; });
            }
            return WorkerStepHook::Fault::None;
        });
    }
    ~HeldCount()
    {
        Release();
        WorkerStepHook::Set({});
    }
    HeldCount(const HeldCount&) = delete;
    HeldCount& operator=(const HeldCount&) = delete;

    void Release()
    {
        {
            const std::lock_guard lock(mutex_);
            free_ = true;
        }
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool free_ = false;
};
} // namespace

// A server table's workers connect on threads of their own: the counter of a table opened on
// the planner's estimate, and the builds of a field's index. When the server stops answering
// while one connects, closing the table gives the connect up at once. The alias sets no connect
// timeout, so a close that waited for the connect would never return.
class CloseConnectingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void closeGivesUpAWorkersConnect_data();
    void closeGivesUpAWorkersConnect();

private:
    std::unique_ptr<PostgresFixture> server_;
    std::unique_ptr<SqliteFixture> aliases_;
};

void CloseConnectingTest::initTestCase()
{
    try {
        server_ = std::make_unique<PostgresFixture>();
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
    server_->Exec(QStringLiteral(
        "CREATE TABLE small (CustNo int PRIMARY KEY, Company text); "
        "INSERT INTO small SELECT i, 'Firm ' || i FROM generate_series(1, 200) i; "
        "CREATE TABLE large (CustNo int PRIMARY KEY, Company text); "
        "INSERT INTO large SELECT i, 'Firm ' || i FROM generate_series(1, 150000) i; "
        "ANALYZE large"));
    aliases_ = std::make_unique<SqliteFixture>();
    aliases_->AddAliasSection(
        QStringLiteral("PG"),
        {QStringLiteral("Driver=PostgreSQL"), QStringLiteral("Connection=\"%1 connect_timeout=0\"")
                                                  .arg(server_->Server().Connection())});
}

void CloseConnectingTest::cleanupTestCase()
{
    DatabaseRegistry::Instance().CloseAll();
    aliases_.reset();
    server_.reset();
}

void CloseConnectingTest::closeGivesUpAWorkersConnect_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("build");
    QTest::newRow("the record counter") << "large" << false;
    QTest::newRow("an index build") << "small" << true;
}

void CloseConnectingTest::closeGivesUpAWorkersConnect()
{
    QFETCH(QString, table);
    QFETCH(bool, build);
    HeldCount held;
    TTable data;
    data.SetDatabaseName(QStringLiteral("PG"));
    data.SetTableName(table);
    data.Open();

    server_->Server().Shutdown();
    {
        SilentSocketFile silent(server_->Server().SocketFolder() +
                                QStringLiteral("/.s.PGSQL.5432"));
        if (build)
            data.PrepareLocate(QStringLiteral("Company"));
        else
            held.Release();
        silent.AwaitClient();
        data.Close();
        QVERIFY(silent.EveryClientHungUp());
    }
    server_->Server().StartAgain();
}

QTEST_GUILESS_MAIN(CloseConnectingTest)
#include "tst_closeconnecting.moc"
