#include "SqliteFixture.h"

#include "data/DatabaseRegistry.h"
#include "data/Table.h"
#include "data/locate/CaseFold.h"
#include "data/locate/KeptIndexCache.h"
#include "data/locate/TableSearch.h"
#include "data/records/WorkerReaper.h"
#include "data/records/WorkerStepHook.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {
const TLocateOptions both = TLocateOption::CaseInsensitive | TLocateOption::PartialKey;
constexpr int rows = 3000;
const QString field = QStringLiteral("Name");

// Record i has key 2 * i and a Name built from `word`, one in seven of them NULL.
QStringList customerTable(const QString& journalMode, const QString& word = "Name")
{
    return {QStringLiteral("PRAGMA journal_mode = ") + journalMode,
            QStringLiteral("CREATE TABLE customer (No INTEGER PRIMARY KEY, Name TEXT)"),
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE "
                           "i < %1) INSERT INTO customer SELECT 2 * i, CASE WHEN i % 7 = 3 THEN "
                           "NULL ELSE '%2 ' || (i * 7919 % %1) END FROM n")
                .arg(rows - 1)
                .arg(word)};
}

// Keys that the changes below make answer otherwise, and some they leave alone.
const QStringList keys = {"n",       "name 1", "name 12", "name 2999", "zebra",
                          "zebra c", "zulu",   "nAME 77", "word",      "x"};

// The worker's step before a field's kept index is read back.
constexpr int readBackStep = -3;

// Whether a build read the table, as the worker's steps show it: a field's index read back from
// the cache reads nothing.
class BuildWatch {
public:
    BuildWatch()
    {
        WorkerStepHook::Set([this](const WorkerStepHook::Step& step) {
            if (step.Field >= 0 && step.Range != readBackStep)
                read_ = true;
            return WorkerStepHook::Fault::None;
        });
    }
    ~BuildWatch() { WorkerStepHook::Set({}); }
    bool Read() const { return read_; }

private:
    std::atomic<bool> read_ = false;
};

// Holds the read-back of kept indexes until released, or until it goes.
class HeldReadBack {
public:
    HeldReadBack()
    {
        WorkerStepHook::Set([this](const WorkerStepHook::Step& step) {
            if (step.Range == readBackStep) {
                std::unique_lock lock(mutex_);
                released_.wait(lock, [this] { return free_; });
            } else if (step.Field >= 0) {
                read_ = true;
            }
            return WorkerStepHook::Fault::None;
        });
    }
    ~HeldReadBack()
    {
        Release();
        WorkerStepHook::Set({});
    }
    HeldReadBack(const HeldReadBack&) = delete;
    HeldReadBack& operator=(const HeldReadBack&) = delete;

    void Release()
    {
        {
            const std::lock_guard lock(mutex_);
            free_ = true;
        }
        released_.notify_all();
    }
    // Whether a build read the table.
    bool Read() const { return read_; }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool free_ = false;
    std::atomic<bool> read_ = false;
};

void setTimes(const QString& path, const struct stat& from)
{
    const timespec times[2] = {from.st_atim, from.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

struct stat statusOf(const QString& path)
{
    struct stat status {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return status;
}
} // namespace

// A field's index kept at one open is read back at the next, and only while the file is as it
// was: any change between the two opens, by any means, and it is built again, the answers
// agreeing with a scan either way.
class KeptIndexTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void reopenAgreesWithScan_data();
    void reopenAgreesWithScan();
    void keptFieldIsReadBackAsTheTableOpens();
    void commitsInAnOpenLogAreReadBack();
    void keyDuringReadBackGoesOnAfterIt_data();
    void keyDuringReadBackGoesOnAfterIt();
    void anotherFoldingIsBuiltAgain();
    void cacheIsTheUsersAlone();
    void leastRecentlyUsedLeaveFirst();
    void nothingKeptWithoutRoom();
    void closedWhileWritingKeepsWholeFilesOnly();

private:
    std::unique_ptr<TTable> open(bool indexing) const;
    // Opens the table, builds the field's index and waits until it is kept.
    void keepIndex() const;
    void compareWithScan() const;
    QStringList cached() const;

    std::unique_ptr<SqliteFixture> fixture_;
    std::optional<QTemporaryDir> cache_;
    QString path_;
};

void KeptIndexTest::init()
{
    // A write of the case before, given up by its close, must not land in this case's cache.
    WorkerReaper::Instance().Wait();
    fixture_ = std::make_unique<SqliteFixture>();
    cache_.emplace();
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache_->path()));
    path_ = QDir(fixture_->Folder()).filePath(QStringLiteral("customer.db"));
}

void KeptIndexTest::cleanup()
{
    DatabaseRegistry::Instance().CloseAll();
    CaseFold::SetVersionForTesting({});
    KeptIndexCache::SetMaxBytes(KeptIndexCache::DefaultMaxBytes);
    fixture_.reset();
}

std::unique_ptr<TTable> KeptIndexTest::open(bool indexing) const
{
    auto table = std::make_unique<TTable>();
    table->SetDatabaseName(QString::fromLatin1(SqliteFixture::Alias));
    table->SetTableName(QStringLiteral("customer.db"));
    table->Search().SetIndexing(indexing);
    table->Open();
    return table;
}

void KeptIndexTest::keepIndex() const
{
    {
        const auto table = open(true);
        QVERIFY(table->Search().WaitForIndex(field));
        table->Search().WaitForKeptIndexes();
    }
    // Until the reaper has destroyed the table's workers, a write they began may leave its
    // temporary file beside the kept one.
    WorkerReaper::Instance().Wait();
}

void KeptIndexTest::compareWithScan() const
{
    const auto indexed = open(true);
    QVERIFY(indexed->Search().WaitForIndex(field));
    const auto scanned = open(false);
    for (const QString& key : keys) {
        indexed->First();
        scanned->First();
        QCOMPARE(indexed->Locate(field, key, both), scanned->Locate(field, key, both));
        QCOMPARE(indexed->CurrentRecord(), scanned->CurrentRecord());
    }
}

QStringList KeptIndexTest::cached() const
{
    return QDir(KeptIndexCache::Folder()).entryList(QDir::Files | QDir::Hidden);
}

void KeptIndexTest::reopenAgreesWithScan_data()
{
    QTest::addColumn<QString>("journalMode");
    // Another program's writes between the two opens, its connection closed after them.
    QTest::addColumn<QStringList>("write");
    // Its writes in a connection left open, so that they stay in the -wal.
    QTest::addColumn<QStringList>("writeLeftOpen");
    // How the file is replaced by another of the same size, dated as the first was.
    QTest::addColumn<QString>("replace");
    QTest::addColumn<bool>("readBack");
    for (const char* mode : {"DELETE", "WAL"}) {
        const auto row = [mode](const char* what) -> QTestData& {
            return QTest::addRow("%s, %s", mode, what) << QString::fromLatin1(mode);
        };
        row("nothing changed") << QStringList() << QStringList() << QString() << true;
        row("insert") << QStringList{"INSERT INTO customer VALUES (1, 'Zebra new')"}
                      << QStringList() << QString() << false;
        row("update") << QStringList{"UPDATE customer SET Name = 'Zebra changed' WHERE No = 24"}
                      << QStringList() << QString() << false;
        row("delete") << QStringList{"DELETE FROM customer WHERE No < 40"} << QStringList()
                      << QString() << false;
        row("vacuum") << QStringList{"DELETE FROM customer WHERE No % 4 = 0", "VACUUM"}
                      << QStringList() << QString() << false;
        row("schema change") << QStringList{"ALTER TABLE customer ADD COLUMN Note TEXT"}
                             << QStringList() << QString() << false;
        row("replaced by a copy, dated back") << QStringList() << QStringList() << "copy" << false;
        row("replaced by a rename, dated back")
            << QStringList() << QStringList() << "rename" << false;
    }
    QTest::newRow("WAL, commit left in the log")
        << "WAL" << QStringList() << QStringList{"INSERT INTO customer VALUES (1, 'Zulu')"}
        << QString() << false;
}

void KeptIndexTest::reopenAgreesWithScan()
{
    QFETCH(QString, journalMode);
    QFETCH(QStringList, write);
    QFETCH(QStringList, writeLeftOpen);
    QFETCH(QString, replace);
    QFETCH(bool, readBack);
    fixture_->Create(QStringLiteral("customer.db"), customerTable(journalMode));
    keepIndex();
    QCOMPARE(cached().size(), 1);

    if (!write.isEmpty())
        SqliteFixture::Run(path_, write);
    std::optional<SqliteFixture::Session> writer;
    if (!writeLeftOpen.isEmpty()) {
        writer.emplace(path_);
        writer->Run(QStringList{"PRAGMA wal_autocheckpoint = 0"} + writeLeftOpen);
    }
    if (!replace.isEmpty()) {
        const struct stat before = statusOf(path_);
        const QString other = fixture_->Create(QStringLiteral("other.db"),
                                               customerTable(journalMode, QStringLiteral("Word")));
        QCOMPARE(statusOf(other).st_size, before.st_size);
        if (replace == "copy") {
            QFile target(path_);
            QVERIFY(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QFile source(other);
            QVERIFY(source.open(QIODevice::ReadOnly));
            target.write(source.readAll());
        } else {
            QVERIFY(::rename(QFile::encodeName(other).constData(),
                             QFile::encodeName(path_).constData()) == 0);
        }
        setTimes(path_, before);
    }

    const BuildWatch watch;
    compareWithScan();
    QCOMPARE(!watch.Read(), readBack);
}

// The field kept last is on its way back as soon as the table is open, before any key or
// request; a table with nothing kept starts no build.
void KeptIndexTest::keptFieldIsReadBackAsTheTableOpens()
{
    fixture_->Create(QStringLiteral("customer.db"), customerTable(QStringLiteral("DELETE")));
    QVERIFY(open(true)->Search().IndexedFields().empty());
    keepIndex();
    const BuildWatch watch;
    const auto table = open(true);
    QCOMPARE(table->Search().IndexedFields(), std::vector<int>{1});
    QVERIFY(table->Search().WaitForIndex(field));
    QVERIFY(!watch.Read());
}

void KeptIndexTest::keyDuringReadBackGoesOnAfterIt_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("givenUpBy");
    QTest::newRow("a match, answered") << "name 2999"
                                       << "";
    QTest::newRow("no match, answered") << "zebra"
                                        << "";
    QTest::newRow("a match, given up by a move") << "name 2999"
                                                 << "move";
    QTest::newRow("a match, given up by closing") << "name 2999"
                                                  << "close";
}

// A key that the records held cannot answer while the kept index is read back goes on after
// the key, waiting for that index, and lands where a scan does once it is back, nothing built;
// given up while it waits, it ends at once and never lands.
void KeptIndexTest::keyDuringReadBackGoesOnAfterIt()
{
    QFETCH(QString, key);
    QFETCH(QString, givenUpBy);
    const bool givenUp = !givenUpBy.isEmpty();
    fixture_->Create(QStringLiteral("customer.db"), customerTable(QStringLiteral("DELETE")));
    keepIndex();
    qint64 expected = -1;
    if (const auto scanned = open(false); scanned->Locate(field, key, both))
        expected = scanned->CurrentRecord();
    HeldReadBack held;
    const auto table = open(true);
    table->SetSearchedWithinKey(0);
    QSignalSpy answered(table.get(), &TDataSet::LocateAnswered);
    QSignalSpy cancelled(table.get(), &TDataSet::LocateCancelled);
    QVERIFY(!table->BeginLocate(field, key, both));
    QVERIFY(table->LocatePending());
    if (givenUp) {
        // The search has ended, the read-back still held, when it tells it was given up;
        // closing then waits for the read-back.
        QObject::connect(table.get(), &TDataSet::LocateCancelled, [&held] { held.Release(); });
        if (givenUpBy == "close")
            table->Close();
        else
            table->MoveTo(5);
        QCOMPARE(cancelled.count(), 1);
    }
    held.Release();
    QVERIFY(table->Search().WaitForIndex(field) || givenUp);
    if (!givenUp)
        QVERIFY(answered.wait(10'000));
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
    QCOMPARE(answered.count(), givenUp ? 0 : 1);
    if (!givenUp) {
        QCOMPARE(answered.first().first().toBool(), expected >= 0);
        QCOMPARE(table->CurrentRecord(), std::max<qint64>(expected, 0));
    }
    QVERIFY(!held.Read());
}

// A writer that stays open keeps its commits in the -wal, which its -shm tells readers of: the
// index kept over both is read back while neither moves.
void KeptIndexTest::commitsInAnOpenLogAreReadBack()
{
    fixture_->Create(QStringLiteral("customer.db"), customerTable(QStringLiteral("WAL")));
    const SqliteFixture::Session writer(path_);
    writer.Run({"PRAGMA wal_autocheckpoint = 0",
                "UPDATE customer SET Name = 'Zebra changed' WHERE No = 24"});
    QVERIFY(QFileInfo(path_ + "-wal").size() > 0);
    keepIndex();
    QCOMPARE(cached().size(), 1);
    const BuildWatch watch;
    compareWithScan();
    QVERIFY(!watch.Read());
}

void KeptIndexTest::anotherFoldingIsBuiltAgain()
{
    fixture_->Create(QStringLiteral("customer.db"), customerTable(QStringLiteral("DELETE")));
    CaseFold::SetVersionForTesting("Unicode 1.0, folded by another rule");
    keepIndex();
    CaseFold::SetVersionForTesting({});
    const BuildWatch watch;
    compareWithScan();
    QVERIFY(watch.Read());
}

void KeptIndexTest::cacheIsTheUsersAlone()
{
    fixture_->Create(QStringLiteral("customer.db"), customerTable(QStringLiteral("DELETE")));
    keepIndex();
    QCOMPARE(statusOf(KeptIndexCache::Folder()).st_mode & 0777, 0700u);
    const QStringList files = cached();
    QCOMPARE(files.size(), 1);
    QCOMPARE(statusOf(QDir(KeptIndexCache::Folder()).filePath(files.front())).st_mode & 0777,
             0600u);
    QVERIFY(KeptIndexCache::Folder().startsWith(cache_->path()));
}

void KeptIndexTest::leastRecentlyUsedLeaveFirst()
{
    for (const char* name : {"a.db", "b.db", "c.db"})
        fixture_->Create(QString::fromLatin1(name), customerTable(QStringLiteral("DELETE")));
    const auto keep = [&](const char* name) {
        auto table = std::make_unique<TTable>();
        table->SetDatabaseName(QString::fromLatin1(SqliteFixture::Alias));
        table->SetTableName(QString::fromLatin1(name));
        table->Open();
        QVERIFY(table->Search().WaitForIndex(field));
        table->Search().WaitForKeptIndexes();
    };
    keep("a.db");
    const QStringList first = cached();
    QCOMPARE(first.size(), 1);
    const qint64 fileBytes =
        QFileInfo(QDir(KeptIndexCache::Folder()).filePath(first.front())).size();
    // Room for two files, not three.
    KeptIndexCache::SetMaxBytes(quint64(fileBytes) * 5 / 2);
    keep("b.db");
    QCOMPARE(cached().size(), 2);
    // Opening a again uses its file, which b's is now older than.
    {
        const BuildWatch watch;
        keep("a.db");
        QVERIFY(!watch.Read());
    }
    keep("c.db");
    QCOMPARE(cached().size(), 2);
    QVERIFY(cached().contains(first.front()));
    const BuildWatch watch;
    keep("b.db");
    QVERIFY(watch.Read());
}

void KeptIndexTest::nothingKeptWithoutRoom()
{
    fixture_->Create(QStringLiteral("customer.db"), customerTable(QStringLiteral("DELETE")));
    KeptIndexCache::SetMaxBytes(1000);
    keepIndex();
    QVERIFY(cached().isEmpty());
    const BuildWatch watch;
    compareWithScan();
    QVERIFY(watch.Read());
}

// A table closed as soon as its index is built, while the cache's writer may still be writing
// it: once the closed table's workers are gone, the cache holds whole files or none, and what it
// holds agrees with a scan.
void KeptIndexTest::closedWhileWritingKeepsWholeFilesOnly()
{
    fixture_->Create(QStringLiteral("customer.db"), customerTable(QStringLiteral("DELETE")));
    {
        const auto table = open(true);
        QVERIFY(table->Search().WaitForIndex(field));
    }
    WorkerReaper::Instance().Wait();
    for (const QString& file : cached())
        QVERIFY2(file.endsWith(QLatin1String(".kept")), qPrintable(file));
    compareWithScan();
}

QTEST_GUILESS_MAIN(KeptIndexTest)
#include "tst_keptindex.moc"
