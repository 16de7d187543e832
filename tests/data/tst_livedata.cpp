#include "SqliteFixture.h"

#include "core/Exception.h"
#include "data/DatabaseRegistry.h"
#include "data/Field.h"
#include "data/Table.h"
#include "data/locate/TableSearch.h"
#include "data/sqlite/SqliteFileWatch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace {
const TLocateOptions both = TLocateOption::CaseInsensitive | TLocateOption::PartialKey;
constexpr int rows = 3000;

// Record i has key 2 * i and Name "Name i", so a key between two records is free.
QStringList customerTable(const QString& journalMode)
{
    return {QStringLiteral("PRAGMA journal_mode = ") + journalMode,
            QStringLiteral("CREATE TABLE customer (No INTEGER PRIMARY KEY, Name TEXT)"),
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE "
                           "i < %1) INSERT INTO customer SELECT 2 * i, 'Name ' || i FROM n")
                .arg(rows - 1)};
}

// How a locate is answered: by SQL alone, from records the grid has read (then SQL), or by
// the locate index.
enum class Path { Scan, ReadRecords, Index };

void readAll(TTable& table)
{
    for (qint64 record = 0; record < table.RecordCount(); ++record)
        table.Value(record, 1);
}

// Waits for the table's driver to see another program's write, without the event loop: the
// table looks for changes only when it is searched, as it is while a user types.
bool searchUntil(TTable& table, const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        table.Locate(QStringLiteral("Name"), QStringLiteral("\u0001 matches nothing"), both);
        std::this_thread::yield();
    }
    return true;
}

QString name(TTable& table, qint64 record)
{
    return table.Value(record, 1).toString();
}
} // namespace

// Another program writes the table while it is open: every search answers from the data as
// committed, moves only to records whose value, read now, matches, and the current record
// stays on its key.
class LiveDataTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void searchSeesWrites_data();
    void searchSeesWrites();
    void idleTableRefreshesItself_data();
    void idleTableRefreshesItself();
    void fileReplacedByRename();
    void changesSeenWhereTheSystemCannotTell_data();
    void changesSeenWhereTheSystemCannotTell();
    void droppedTableShowsNoRecordsAndComesBack();
    void columnAddedByAnotherProgram_data();
    void columnAddedByAnotherProgram();
    void shrinkingImmutableFileIsNoCrash_data();
    void shrinkingImmutableFileIsNoCrash();
    void readTornByAWriterIsNoDamage();
    void openedOffTheThreadReadsAndWatchesAsOpenedOnIt();
    void openingGivenUpNeverEnds();

private:
    std::unique_ptr<TTable> open(Path path = Path::Scan);

    std::unique_ptr<SqliteFixture> fixture_;
    QString path_;
};

void LiveDataTest::init()
{
    fixture_ = std::make_unique<SqliteFixture>();
    path_ = QDir(fixture_->Folder()).filePath(QStringLiteral("customer.db"));
}

void LiveDataTest::cleanup()
{
    DatabaseRegistry::Instance().CloseAll();
    fixture_.reset();
}

std::unique_ptr<TTable> LiveDataTest::open(Path path)
{
    auto table = std::make_unique<TTable>();
    table->SetDatabaseName(QString::fromLatin1(SqliteFixture::Alias));
    table->SetTableName(QStringLiteral("customer.db"));
    table->Search().SetIndexing(path == Path::Index);
    table->Open();
    if (path == Path::ReadRecords)
        readAll(*table);
    if (path == Path::Index)
        table->Search().WaitForIndex(QStringLiteral("Name"));
    return table;
}

void LiveDataTest::searchSeesWrites_data()
{
    QTest::addColumn<QString>("journalMode");
    QTest::addColumn<Path>("path");
    QTest::addColumn<QStringList>("write");
    QTest::addColumn<int>("count");
    // The current record is record 1500, "Name 1500", before the write.
    QTest::addColumn<QString>("currentName");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("found");
    const QList<std::pair<const char*, Path>> paths{
        {"scan", Path::Scan}, {"records read", Path::ReadRecords}, {"index", Path::Index}};
    for (const char* journalMode : {"DELETE", "WAL"}) {
        for (const auto& [pathName, path] : paths) {
            const auto row = [&, pathName = pathName, path = path](const char* what) -> QTestData& {
                return QTest::addRow("%s, %s, %s", journalMode, pathName, what)
                       << QString::fromLatin1(journalMode) << path;
            };
            row("insert before the current record")
                << QStringList{"INSERT INTO customer VALUES (1, 'Zebra new')"} << rows + 1
                << "Name 1500"
                << "zebra" << 1;
            row("insert after the current record")
                << QStringList{"INSERT INTO customer VALUES (100001, 'Zebra late')"} << rows + 1
                << "Name 1500"
                << "zebra l" << rows;
            row("delete the current record")
                << QStringList{"DELETE FROM customer WHERE No = 3000"} << rows - 1 << "Name 1501"
                << "name 1501" << 1500;
            row("update the searched field")
                << QStringList{"UPDATE customer SET Name = 'Zebra changed' WHERE No = 200"} << rows
                << "Name 1500"
                << "name 100" << 1000;
            row("vacuum") << QStringList{"DELETE FROM customer WHERE No < 100", "VACUUM"}
                          << rows - 50 << "Name 1500"
                          << "name 50" << 0;
            row("checkpoint")
                << QStringList{"INSERT INTO customer VALUES (7, 'Zebra'), (9, 'Zulu')",
                               "PRAGMA wal_checkpoint(TRUNCATE)"}
                << rows + 2 << "Name 1500"
                << "zu" << 6;
        }
    }
}

void LiveDataTest::searchSeesWrites()
{
    QFETCH(QString, journalMode);
    QFETCH(Path, path);
    QFETCH(QStringList, write);
    QFETCH(int, count);
    QFETCH(QString, currentName);
    QFETCH(QString, key);
    QFETCH(int, found);
    fixture_->Create(QStringLiteral("customer.db"), customerTable(journalMode));
    const SqliteFixture::Session writer(path_);
    auto table = open(path);
    table->MoveTo(1500);
    QCOMPARE(name(*table, 1500), QStringLiteral("Name 1500"));
    QSignalSpy reloaded(table.get(), &TDataSet::DataChanged);
    writer.Run(write);
    QVERIFY(searchUntil(*table, [&] { return reloaded.count() > 0; }));
    QCOMPARE(table->RecordCount(), count);
    QCOMPARE(table->FieldByName(QStringLiteral("Name"))->DisplayText(), currentName);
    QVERIFY(table->Locate(QStringLiteral("Name"), key, both));
    QCOMPARE(table->CurrentRecord(), found);
    QVERIFY(table->FieldByName(QStringLiteral("Name"))
                ->DisplayText()
                .startsWith(key, Qt::CaseInsensitive));
    if (path == Path::Index) {
        QVERIFY(table->Search().WaitForIndex(QStringLiteral("Name")));
        table->First();
        QVERIFY(table->Locate(QStringLiteral("Name"), key, both));
        QCOMPARE(table->CurrentRecord(), found);
    }
    QVERIFY(table->LastError().isEmpty());
}

void LiveDataTest::idleTableRefreshesItself_data()
{
    QTest::addColumn<QString>("journalMode");
    QTest::addColumn<bool>("byRename");
    QTest::newRow("rollback journal") << "DELETE" << false;
    QTest::newRow("write-ahead log") << "WAL" << false;
    QTest::newRow("the file replaced by a rename") << "DELETE" << true;
}

// Nobody searches: the table refreshes from the event loop soon after the write, which the
// watch's thread hands to the table's.
void LiveDataTest::idleTableRefreshesItself()
{
    QFETCH(QString, journalMode);
    QFETCH(bool, byRename);
    fixture_->Create(QStringLiteral("customer.db"), customerTable(journalMode));
    auto table = open(Path::Index);
    table->MoveTo(10);
    QCOMPARE(name(*table, 10), QStringLiteral("Name 10"));
    const QString insert = QStringLiteral("INSERT INTO customer VALUES (-1, 'First now')");
    if (byRename) {
        const QString next = fixture_->Create(QStringLiteral("next.db"),
                                              customerTable(journalMode) + QStringList{insert});
        QVERIFY(std::rename(QFile::encodeName(next).constData(),
                            QFile::encodeName(path_).constData()) == 0);
    } else {
        SqliteFixture::Run(path_, {insert});
    }
    QTRY_COMPARE(table->RecordCount(), rows + 1);
    QCOMPARE(table->CurrentRecord(), 11);
    QCOMPARE(name(*table, 0), QStringLiteral("First now"));
    QVERIFY(table->Search().WaitForIndex(QStringLiteral("Name")));
    QVERIFY(table->Locate(QStringLiteral("Name"), QStringLiteral("first"), both));
    QCOMPARE(table->CurrentRecord(), 0);
}

// The file itself is replaced, as a program that writes a new copy and renames it over the old
// one does: the table reads the new file, its index too.
void LiveDataTest::fileReplacedByRename()
{
    fixture_->Create(QStringLiteral("customer.db"), customerTable(QStringLiteral("DELETE")));
    const QString replacement = fixture_->Create(
        QStringLiteral("next.db"), {QStringLiteral("CREATE TABLE customer (No INTEGER PRIMARY KEY, "
                                                   "Name TEXT)"),
                                    QStringLiteral("INSERT INTO customer VALUES (1, 'Alpha'), "
                                                   "(2, 'Name in the new file'), (3, 'Omega')")});
    auto table = open(Path::Index);
    QSignalSpy reloaded(table.get(), &TDataSet::DataChanged);
    QVERIFY(std::rename(QFile::encodeName(replacement).constData(),
                        QFile::encodeName(path_).constData()) == 0);
    QVERIFY(searchUntil(*table, [&] { return reloaded.count() > 0; }));
    QCOMPARE(table->RecordCount(), 3);
    QVERIFY(table->Locate(QStringLiteral("Name"), QStringLiteral("name"), both));
    QCOMPARE(table->CurrentRecord(), 1);
    QVERIFY(table->Search().WaitForIndex(QStringLiteral("Name")));
    QVERIFY(table->Locate(QStringLiteral("Name"), QStringLiteral("om"), both));
    QCOMPARE(name(*table, table->CurrentRecord()), QStringLiteral("Omega"));
}

void LiveDataTest::changesSeenWhereTheSystemCannotTell_data()
{
    QTest::addColumn<SqliteFileWatch::Fault>("fault");
    QTest::newRow("no event to wake the watch") << SqliteFileWatch::Fault::NoWakeEvent;
    QTest::newRow("the watch's wait fails") << SqliteFileWatch::Fault::WaitFails;
    QTest::newRow("a network file system") << SqliteFileWatch::Fault::NetworkFileSystem;
}

// Where the kernel does not tell of writes, the table says that changes are only looked for,
// and looks at the file itself: the next search sees another program's commit.
void LiveDataTest::changesSeenWhereTheSystemCannotTell()
{
    QFETCH(SqliteFileWatch::Fault, fault);
    fixture_->Create(QStringLiteral("customer.db"), customerTable(QStringLiteral("WAL")));
    SqliteFileWatch::SetFault(fault);
    auto table = open(Path::Index);
    SqliteFileWatch::SetFault(SqliteFileWatch::Fault::None);
    QTRY_VERIFY(table->ChangesPolled());
    const SqliteFixture::Session writer(path_);
    writer.Run({QStringLiteral("INSERT INTO customer VALUES (100001, 'Zebra late')")});
    QVERIFY(table->Locate(QStringLiteral("Name"), QStringLiteral("zebra"), both));
    QCOMPARE(table->CurrentRecord(), rows);
    table->Close();
    QVERIFY(!table->ChangesPolled());
}

void LiveDataTest::droppedTableShowsNoRecordsAndComesBack()
{
    fixture_->Create(QStringLiteral("customer.db"), customerTable(QStringLiteral("WAL")));
    const SqliteFixture::Session writer(path_);
    auto table = open(Path::Index);
    QSignalSpy errors(table.get(), &TDataSet::ErrorChanged);
    writer.Run({QStringLiteral("DROP TABLE customer")});
    QVERIFY(searchUntil(*table, [&] { return table->RecordCount() == 0; }));
    QVERIFY(table->Active());
    QVERIFY2(table->LastError().contains(u"The table \"customer\" is no longer in"),
             qPrintable(table->LastError()));
    QVERIFY(!table->Locate(QStringLiteral("Name"), QStringLiteral("name"), both));
    QCOMPARE(errors.count(), 1);
    writer.Run(customerTable(QStringLiteral("WAL")).mid(1));
    QVERIFY(searchUntil(*table, [&] { return table->RecordCount() == rows; }));
    QVERIFY(table->LastError().isEmpty());
    QVERIFY(table->Locate(QStringLiteral("Name"), QStringLiteral("name 7"), both));
    QCOMPARE(table->CurrentRecord(), 7);
}

void LiveDataTest::columnAddedByAnotherProgram_data()
{
    QTest::addColumn<QString>("journalMode");
    QTest::addColumn<Path>("path");
    QTest::newRow("rollback journal, scan") << "DELETE" << Path::Scan;
    QTest::newRow("write-ahead log, index") << "WAL" << Path::Index;
}

// The commonest change of shape: the table shows its new column at once, on the same record,
// and searches go on.
void LiveDataTest::columnAddedByAnotherProgram()
{
    QFETCH(QString, journalMode);
    QFETCH(Path, path);
    fixture_->Create(QStringLiteral("customer.db"), customerTable(journalMode));
    const SqliteFixture::Session writer(path_);
    auto table = open(path);
    table->MoveTo(1500);
    const TField* name = table->FieldByName(QStringLiteral("Name"));
    writer.Run({QStringLiteral("ALTER TABLE customer ADD COLUMN City TEXT DEFAULT 'Paris'"),
                QStringLiteral("UPDATE customer SET City = 'Oslo' WHERE No = 3002")});
    QVERIFY(searchUntil(*table, [&] { return table->FieldCount() == 3; }));
    QVERIFY2(table->LastError().isEmpty(), qPrintable(table->LastError()));
    QCOMPARE(table->RecordCount(), rows);
    QCOMPARE(table->CurrentRecord(), 1500);
    QCOMPARE(table->FieldByName(QStringLiteral("Name")), name);
    QCOMPARE(table->FieldByName(QStringLiteral("City"))->DisplayText(), QStringLiteral("Paris"));
    QVERIFY(table->Locate(QStringLiteral("Name"), QStringLiteral("name 2999"), both));
    QCOMPARE(table->CurrentRecord(), 2999);
    QVERIFY(table->Locate(QStringLiteral("City"), QStringLiteral("os"), both));
    QCOMPARE(table->CurrentRecord(), 1501);
}

void LiveDataTest::shrinkingImmutableFileIsNoCrash_data()
{
    QTest::addColumn<QStringList>("write");
    // The records the table shows once it has seen the write, and what LastError says then.
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("error");
    QTest::newRow("vacuum") << QStringList{"DELETE FROM customer WHERE No > 100", "VACUUM",
                                           "PRAGMA wal_checkpoint(TRUNCATE)"}
                            << 51 << QString();
    QTest::newRow("checkpoint") << QStringList{"DELETE FROM customer WHERE No > 100",
                                               "PRAGMA wal_checkpoint(TRUNCATE)"}
                                << 51 << QString();
    QTest::newRow("drop table") << QStringList{"DROP TABLE customer", "VACUUM",
                                               "PRAGMA wal_checkpoint(TRUNCATE)"}
                                << 0 << QStringLiteral("is no longer in");
}

// A database in write-ahead-log mode without its -wal opens immutable. A writer that then
// shrinks the file must not end the program, nor show damage that is not there.
void LiveDataTest::shrinkingImmutableFileIsNoCrash()
{
    QFETCH(QStringList, write);
    QFETCH(int, count);
    QFETCH(QString, error);
    fixture_->Create(QStringLiteral("customer.db"), customerTable(QStringLiteral("WAL")));
    auto table = open(Path::Index);
    QCOMPARE(name(*table, 0), QStringLiteral("Name 0"));
    QSignalSpy reloaded(table.get(), &TDataSet::DataChanged);
    {
        const SqliteFixture::Session writer(path_);
        writer.Run(write);
        // Read through the connection opened before the write: whatever it gives, it gives
        // no crash and calls no damage.
        name(*table, rows - 1);
        QVERIFY2(!table->LastError().contains(u"damaged"), qPrintable(table->LastError()));
        QVERIFY(searchUntil(*table, [&] { return reloaded.count() > 0; }));
    }
    QCOMPARE(table->RecordCount(), count);
    QCOMPARE(table->Locate(QStringLiteral("Name"), QStringLiteral("name 50"), both), count > 0);
    QCOMPARE(table->CurrentRecord(), count > 0 ? 50 : -1);
    QVERIFY2(error.isEmpty() ? table->LastError().isEmpty() : table->LastError().contains(error),
             qPrintable(table->LastError()));
}

// Pages an immutable file's reader meets half written by another program look damaged; the
// message says what happened instead, and that it passes.
void LiveDataTest::readTornByAWriterIsNoDamage()
{
    fixture_->Create(QStringLiteral("customer.db"),
                     {QStringLiteral("PRAGMA journal_mode = WAL"),
                      QStringLiteral("CREATE TABLE customer (No INTEGER PRIMARY KEY, Name TEXT)"),
                      QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM "
                                     "n WHERE i < 199999) INSERT INTO customer SELECT i, "
                                     "printf('Name %06d', i) FROM n")});
    auto table = open();
    QCOMPARE(name(*table, 0), QStringLiteral("Name 000000"));
    {
        QFile file(path_);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qint64 page = file.readAll().indexOf("Name 025000") / 4096 * 4096;
        QVERIFY(page > 0);
        QVERIFY(file.seek(page));
        file.write(QByteArray(4096, '\x5a'));
    }
    QCOMPARE(name(*table, 25000), QString());
    QVERIFY2(table->LastError().contains(u"another program changed the database while it was read"),
             qPrintable(table->LastError()));
    QVERIFY2(!table->LastError().contains(u"damaged"), qPrintable(table->LastError()));
}

QTEST_GUILESS_MAIN(LiveDataTest)
#include "tst_livedata.moc"

// The connection made on the opening's thread is the window's after: it reads, searches and
// follows another program's writes as a table opened on the window's thread does.
void LiveDataTest::openedOffTheThreadReadsAndWatchesAsOpenedOnIt()
{
    fixture_->Create(QStringLiteral("customer.db"), customerTable(QStringLiteral("WAL")));
    TTable table;
    table.SetDatabaseName(QString::fromLatin1(SqliteFixture::Alias));
    table.SetTableName(QStringLiteral("customer.db"));
    std::optional<std::exception_ptr> ended;
    table.BeginOpen([&](std::exception_ptr failure) { ended = failure; });
    QCOMPARE(table.State(), TDataSetState::Opening);
    // The opening reads what the names said when it began.
    QVERIFY_THROWS_EXCEPTION(Exception, table.SetTableName(QStringLiteral("other.db")));
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QVERIFY(!*ended);
    QVERIFY(table.Active());
    const qint64 before = table.RecordCount();
    QVERIFY(before > 0);
    QCOMPARE(name(table, 0), QStringLiteral("Name 0"));
    const SqliteFixture::Session writer(path_);
    writer.Run({QStringLiteral("INSERT INTO customer VALUES (-1, 'Added later')")});
    QVERIFY(searchUntil(table, [&] { return table.RecordCount() == before + 1; }));
    QVERIFY(table.Locate(QStringLiteral("Name"), QStringLiteral("added"), both));
    QCOMPARE(table.CurrentRecord(), 0);
}

// Closing, or destroying the table, while it opens: its thread stops, and what it found is
// never handed over, even once the event loop turns.
void LiveDataTest::openingGivenUpNeverEnds()
{
    fixture_->Create(QStringLiteral("customer.db"), customerTable(QStringLiteral("DELETE")));
    int ends = 0;
    for (const bool destroyed : {false, true}) {
        auto table = std::make_unique<TTable>();
        table->SetDatabaseName(QString::fromLatin1(SqliteFixture::Alias));
        table->SetTableName(QStringLiteral("customer.db"));
        table->BeginOpen([&](std::exception_ptr) { ++ends; });
        destroyed ? table.reset() : table->Close();
        QCoreApplication::processEvents();
        if (table)
            QCOMPARE(table->State(), TDataSetState::Inactive);
    }
    QCOMPARE(ends, 0);
}
