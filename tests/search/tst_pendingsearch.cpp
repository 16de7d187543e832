#include "SqliteFixture.h"

#include "core/Exception.h"
#include "core/LocalClock.h"
#include "data/DataSource.h"
#include "data/DatabaseRegistry.h"
#include "data/Field.h"
#include "data/Table.h"
#include "data/locate/TableSearch.h"
#include "data/records/WorkerReaper.h"
#include "data/records/WorkerStepHook.h"
#include "data/sqlite/SqliteConnection.h"
#include "search/EditAssistanctObj.h"
#include "search/IncSearchStatus.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"
#include "ui/StatusLine.h"

#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

Q_DECLARE_METATYPE(TIncSearch::TSearchResult)

namespace {
using TSearchResult = TIncSearch::TSearchResult;
const TLocateOptions typed =
    TLocateOptions(TLocateOption::CaseInsensitive) | TLocateOption::PartialKey;

// More records than a table searched within the key holds. Companies are "Firm <n>" in record
// order, but for a few far in: "Zebra" at record 120,000 and "Zeta Works" at 140,000.
constexpr int records = 150'000;
const QStringList BigTable = {
    "CREATE TABLE customer (CustNo INTEGER PRIMARY KEY, Company TEXT, City TEXT)",
    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 150000) "
    "INSERT INTO customer SELECT x, CASE x WHEN 120001 THEN 'Zebra' WHEN 140001 THEN 'Zeta Works' "
    "ELSE 'Firm ' || x END, 'City ' || (x % 100) FROM n",
};

// Holds every build of Company (column 1) before any range but the first, until released, so
// that a key answered by no record read yet has to go on after it.
class HeldBuild {
public:
    HeldBuild()
    {
        WorkerStepHook::Set([this](const WorkerStepHook::Step& step) {
            if (step.Field == 1 && step.Range >= 1) {
                std::unique_lock lock(mutex_);
                released_.wait(lock, [this] { return free_; });
            }
            return WorkerStepHook::Fault::None;
        });
    }
    ~HeldBuild()
    {
        Release();
        WorkerStepHook::Set({});
    }
    HeldBuild(const HeldBuild&) = delete;
    HeldBuild& operator=(const HeldBuild&) = delete;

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

// Holds every refresh's read of the table as it is now until released, and tells when one is
// under way.
class HeldRefresh {
public:
    HeldRefresh()
    {
        WorkerStepHook::Set([this](const WorkerStepHook::Step& step) {
            if (step.Field == WorkerStepHook::Refresh) {
                std::unique_lock lock(mutex_);
                reached_ = true;
                released_.wait(lock, [this] { return free_; });
            }
            return WorkerStepHook::Fault::None;
        });
    }
    ~HeldRefresh()
    {
        Release();
        WorkerStepHook::Set({});
    }
    HeldRefresh(const HeldRefresh&) = delete;
    HeldRefresh& operator=(const HeldRefresh&) = delete;

    bool Reached() const
    {
        const std::lock_guard lock(mutex_);
        return reached_;
    }
    void Release()
    {
        {
            const std::lock_guard lock(mutex_);
            free_ = true;
        }
        released_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool reached_ = false;
    bool free_ = false;
};

// A grid over the big table with a controller attached and switched on, its current column
// Company; the first screen of records is read, as a grid reads it.
struct Rig {
    explicit Rig(const QString& database = SqliteFixture::Alias,
                 const QString& tableName = "big.db")
    {
        table.SetDatabaseName(database);
        table.SetTableName(tableName);
        table.Open();
        source.SetDataSet(&table);
        grid.SetDataSource(&source);
        grid.resize(600, 300);
        grid.setCurrentIndex(grid.model()->index(0, 1));
        search.Attach(&grid);
        search.SetActive(true);
    }

    void Type(const QString& text)
    {
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, &grid, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }

    TTable table;
    TDataSource source;
    TDBGrid grid;
    TIncSearch search;
};

// Where a plain scan, which never goes on after the key, puts the record for `key`; -1 for none.
qint64 scanned(const QString& key)
{
    TTable reference;
    reference.SetDatabaseName(SqliteFixture::Alias);
    reference.SetTableName("big.db");
    reference.Search().SetIndexing(false);
    reference.Open();
    return reference.Locate("Company", key, typed) ? reference.CurrentRecord() : -1;
}

// Lets every queued call run, the answers of pending searches among them, once the build that
// they wait for has ended.
void deliverQueuedCalls(TTable& table)
{
    table.Search().WaitForIndex("Company");
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
}
} // namespace

class PendingSearchTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void answers_data();
    void answers();
    void supersededAnswerNeverLands_data();
    void supersededAnswerNeverLands();
    void findGoesOnAfterTheCall_data();
    void findGoesOnAfterTheCall();
    void endlessViewSearchIsPending_data();
    void endlessViewSearchIsPending();
    void searchDuringRefreshAnswersFromNewRows_data();
    void searchDuringRefreshAnswersFromNewRows();
    void tableGoesBeforeItsWorkers_data();
    void tableGoesBeforeItsWorkers();

private:
    std::unique_ptr<SqliteFixture> database_;
    // Each case starts with no index kept from the case before, which would answer at once.
    std::unique_ptr<QTemporaryDir> cache_;
    std::unique_ptr<TApplication> application_;
    QStringList errors_;
    TTimeStamp now_{12 * 3600 * 1000, 739'000};
};

void PendingSearchTest::initTestCase()
{
    database_ = std::make_unique<SqliteFixture>();
    database_->Create("big.db", BigTable);
    database_->Create("endless.db",
                      {"CREATE VIEW v AS WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 "
                       "FROM n) SELECT i AS No, 'name ' || i AS Name FROM n WHERE i % 100 = 0"});
    database_->AddDatabaseAlias("ENDLESS", "endless.db", "v");
    application_ = std::make_unique<TApplication>();
    TApplication::SetErrorSink([this](const QString& message) { errors_ << message; });
    LocalClock::SetSource([this] { return now_; });
}

void PendingSearchTest::init()
{
    cache_ = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache_->path()));
}

void PendingSearchTest::cleanupTestCase()
{
    LocalClock::SetSource({});
    TApplication::SetErrorSink({});
    DatabaseRegistry::Instance().CloseAll();
}

void PendingSearchTest::answers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("indexing");
    QTest::addColumn<TSearchResult>("atOnce");
    QTest::newRow("on screen: within the key") << "firm 12" << true << TSearchResult::Found;
    QTest::newRow("far on: after the key, from the build")
        << "zeta" << true << TSearchResult::Searching;
    QTest::newRow("nowhere: after the key, from the build")
        << "zq" << true << TSearchResult::Searching;
    QTest::newRow("far on, no index: after the key, from the table")
        << "zeb" << false << TSearchResult::Searching;
    QTest::newRow("nowhere, no index: after the key, from the table")
        << "zq" << false << TSearchResult::Searching;
}

// Whichever way a key is answered, within it or after it, it lands where a scan does.
void PendingSearchTest::answers()
{
    QFETCH(QString, text);
    QFETCH(bool, indexing);
    QFETCH(TSearchResult, atOnce);
    const qint64 expected = scanned(text);
    HeldBuild held;
    Rig rig;
    rig.table.Search().SetIndexing(indexing);
    QSignalSpy answered(&rig.table, &TDataSet::LocateAnswered);
    rig.Type(text);
    QCOMPARE(rig.search.LastSearch(), atOnce);
    QCOMPARE(rig.table.LocateReached().has_value(), atOnce == TSearchResult::Searching);
    held.Release();
    if (atOnce == TSearchResult::Searching)
        QVERIFY(answered.wait(10'000));
    QCOMPARE(rig.search.LastSearch(),
             expected >= 0 ? TSearchResult::Found : TSearchResult::NotFound);
    QCOMPARE(rig.table.CurrentRecord(), std::max<qint64>(expected, 0));
    QCOMPARE(rig.search.SearchText(), text);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
}

void PendingSearchTest::supersededAnswerNeverLands_data()
{
    QTest::addColumn<bool>("find"); // the pending search is F3's, not a key's
    QTest::addColumn<QString>("by");
    QTest::addColumn<qint64>("current"); // where the table is afterwards
    for (const bool find : {false, true}) {
        const char* pending = find ? "F3" : "a key";
        QTest::addRow("%s, by a later key", pending) << find << "key" << qint64{0};
        QTest::addRow("%s, by Shift+F3", pending) << find << "find" << qint64{140'000};
        QTest::addRow("%s, by a move", pending) << find << "move" << qint64{7};
        QTest::addRow("%s, by another column", pending) << find << "column" << qint64{0};
        QTest::addRow("%s, by switching off", pending) << find << "off" << qint64{0};
        QTest::addRow("%s, by a refresh", pending) << find << "refresh" << qint64{0};
        QTest::addRow("%s, by closing", pending) << find << "close" << qint64{-1};
    }
}

// "ze" lands far on, at "Zebra", and so does F3 from the first record; once given up, that
// answer never moves the table, even when it had been found before. Shift+F3 from the first
// record goes round to the last match, "Zeta Works", and lands itself.
void PendingSearchTest::supersededAnswerNeverLands()
{
    QFETCH(bool, find);
    QFETCH(QString, by);
    QFETCH(qint64, current);
    HeldBuild held;
    auto rig = std::make_unique<Rig>();
    QSignalSpy answered(&rig->table, &TDataSet::LocateAnswered);
    QSignalSpy cancelled(&rig->table, &TDataSet::LocateCancelled);
    rig->Type("ze");
    QCOMPARE(rig->search.LastSearch(), TSearchResult::Searching);
    if (find) {
        rig->search.FindNext();
        QCOMPARE(rig->search.LastSearch(), TSearchResult::Searching);
        QCOMPARE(rig->table.CurrentRecord(), qint64{0});
    }
    // Each key, and F3, gave up the search before it.
    cancelled.clear();
    QSignalSpy moved(&rig->table, &TDataSet::CurrentRecordChanged);
    held.Release();
    if (by == "key") {
        now_.Time += 1500;
        rig->Type("f");
        QCOMPARE(rig->search.LastSearch(), TSearchResult::Found);
    } else if (by == "find") {
        rig->search.FindPrevious();
    } else if (by == "move") {
        rig->table.MoveTo(7);
    } else if (by == "column") {
        rig->grid.setCurrentIndex(rig->grid.model()->index(0, 2));
    } else if (by == "off") {
        rig->search.SetActive(false);
    } else if (by == "refresh") {
        QSignalSpy reloaded(&rig->table, &TDataSet::DataChanged);
        SqliteFixture::Run(database_->Folder() + "/big.db",
                           {"UPDATE customer SET City = City || '.' WHERE CustNo = 1"});
        QVERIFY(reloaded.wait(10'000));
    } else {
        rig->table.Close();
    }
    QCOMPARE(cancelled.count(), 1);
    // Shift+F3 may have gone on after the call itself.
    const bool answersItself = by == "find" && rig->search.LastSearch() == TSearchResult::Searching;
    if (answersItself)
        QVERIFY(answered.wait(10'000));
    deliverQueuedCalls(rig->table);
    QCOMPARE(answered.count(), answersItself ? 1 : 0);
    QCOMPARE(rig->table.CurrentRecord(), current);
    for (const QList<QVariant>& move : moved)
        QVERIFY(move.first().toLongLong() != 120'000);
    QVERIFY(rig->search.LastSearch() != TSearchResult::Searching);
    if (by == "find") {
        QCOMPARE(rig->search.LastSearch(), TSearchResult::Found);
        QCOMPARE(rig->search.LastNote(), TIncSearch::TFindNote::WrappedToLast);
    }
}

void PendingSearchTest::findGoesOnAfterTheCall_data()
{
    QTest::addColumn<bool>("forward");
    QTest::addColumn<qint64>("lands");
    QTest::addColumn<bool>("wentRound");
    QTest::newRow("F3, on to the next match") << true << qint64{120'000} << false;
    QTest::newRow("Shift+F3, round to the last match") << false << qint64{140'000} << true;
}

// From the first record, whose records held do not match "ze", F3 and Shift+F3 go on after the
// call while the build has read too little; the status line says it searches, as for a key, and
// once the answer lands where it is and whether the find went round the end.
void PendingSearchTest::findGoesOnAfterTheCall()
{
    QFETCH(bool, forward);
    QFETCH(qint64, lands);
    QFETCH(bool, wentRound);
    HeldBuild held;
    Rig rig;
    TStatusLine status;
    TIncSearchStatus shown(&status, QString());
    shown.Follow(rig.search);
    QSignalSpy answered(&rig.table, &TDataSet::LocateAnswered);
    rig.Type("ze");
    if (forward)
        rig.search.FindNext();
    else
        rig.search.FindPrevious();
    QCOMPARE(rig.search.LastSearch(), TSearchResult::Searching);
    QVERIFY2(status.Text().startsWith("Search is on: “ze”, searching…"), qPrintable(status.Text()));
    answered.clear();
    held.Release();
    QVERIFY(answered.wait(10'000));
    QCOMPARE(rig.search.LastSearch(), TSearchResult::Found);
    QCOMPARE(rig.table.CurrentRecord(), lands);
    const QString text = status.Text();
    QVERIFY2(text.startsWith("Search is on: “ze”") && !text.contains("searching"),
             qPrintable(text));
    QCOMPARE(text.endsWith("; before the first match, round to the last"), wentRound);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
}

void PendingSearchTest::endlessViewSearchIsPending_data()
{
    QTest::addColumn<QString>("by");
    QTest::newRow("switching off") << "off";
    QTest::newRow("closing") << "close";
}

// A view that never ends opens on the rows it gave in its read's bound (here a small one, so
// that it gives fewer than a table searched within the key holds), its count unknown: a key
// its rows do not answer goes on after the key, and the user's next action ends its read,
// which would otherwise hold the window until the view's bound.
void PendingSearchTest::endlessViewSearchIsPending()
{
    QFETCH(QString, by);
    const qint64 bound = SqliteConnection::ViewWorkBound();
    const auto restore = qScopeGuard([bound] { SqliteConnection::SetViewWorkBound(bound); });
    SqliteConnection::SetViewWorkBound(20'000'000);
    auto rig = std::make_unique<Rig>("ENDLESS", "v");
    SqliteConnection::SetViewWorkBound(bound);
    QVERIFY(rig->table.RecordCount() <= TTable::SearchedWithinKey);
    QSignalSpy answered(&rig->table, &TDataSet::LocateAnswered);
    QSignalSpy cancelled(&rig->table, &TDataSet::LocateCancelled);
    rig->Type("zq");
    QCOMPARE(rig->search.LastSearch(), TSearchResult::Searching);
    // The second key gave up the search of the first.
    cancelled.clear();
    if (by == "off")
        rig->search.SetActive(false);
    else
        rig->table.Close();
    QCOMPARE(cancelled.count(), 1);
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
    QCOMPARE(answered.count(), 0);
    QVERIFY(rig->search.LastSearch() != TSearchResult::Searching);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
}

void PendingSearchTest::searchDuringRefreshAnswersFromNewRows_data()
{
    QTest::addColumn<bool>("indexing");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("undo");
    QTest::addColumn<QString>("text");
    const QString quokka = "UPDATE customer SET Company = '%1' WHERE CustNo = 130001";
    const QString yak = "UPDATE customer SET Company = '%1' WHERE CustNo = 120001";
    QTest::newRow("a record matching now, the old index ready")
        << true << quokka.arg("Quokka") << quokka.arg("Firm 130001") << "quokka";
    QTest::newRow("a match gone now, the old index ready")
        << true << yak.arg("Yak") << yak.arg("Zebra") << "zebra";
    QTest::newRow("a record matching now, no index")
        << false << quokka.arg("Quokka") << quokka.arg("Firm 130001") << "quokka";
}

// Keys typed while a refresh reads another program's commit wait for it, however the old rows
// would have answered them, and then answer from the new rows as a scan of them does.
void PendingSearchTest::searchDuringRefreshAnswersFromNewRows()
{
    QFETCH(bool, indexing);
    QFETCH(QString, change);
    QFETCH(QString, undo);
    QFETCH(QString, text);
    const QString path = database_->Folder() + "/big.db";
    const auto restore = qScopeGuard([&] { SqliteFixture::Run(path, {undo}); });
    Rig rig;
    rig.table.Search().SetIndexing(indexing);
    if (indexing)
        QVERIFY(rig.table.Search().WaitForIndex("Company"));
    HeldRefresh held;
    QSignalSpy answered(&rig.table, &TDataSet::LocateAnswered);
    SqliteFixture::Run(path, {change});
    QTRY_VERIFY_WITH_TIMEOUT(held.Reached(), 10'000);
    rig.Type(text);
    QCOMPARE(rig.search.LastSearch(), TSearchResult::Searching);
    QCOMPARE(rig.table.CurrentRecord(), 0);
    held.Release();
    QTRY_VERIFY_WITH_TIMEOUT(rig.search.LastSearch() != TSearchResult::Searching, 10'000);
    const qint64 expected = scanned(text);
    QCOMPARE(rig.search.LastSearch(),
             expected >= 0 ? TSearchResult::Found : TSearchResult::NotFound);
    QCOMPARE(rig.table.CurrentRecord(), std::max<qint64>(expected, 0));
    QCOMPARE(answered.count(), 1);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
}

void PendingSearchTest::tableGoesBeforeItsWorkers_data()
{
    QTest::addColumn<bool>("midRefresh");
    QTest::newRow("mid-build") << false;
    QTest::newRow("mid-refresh") << true;
}

// The window closed while a build or a refresh still reads, a search waiting for it: the table
// goes at once, its workers after it, and nothing they call back reaches it.
void PendingSearchTest::tableGoesBeforeItsWorkers()
{
    QFETCH(bool, midRefresh);
    std::optional<HeldBuild> heldBuild;
    std::optional<HeldRefresh> heldRefresh;
    if (midRefresh)
        heldRefresh.emplace();
    else
        heldBuild.emplace();
    auto rig = std::make_unique<Rig>();
    if (midRefresh) {
        SqliteFixture::Run(database_->Folder() + "/big.db",
                           {"UPDATE customer SET City = City || ' again' WHERE CustNo = 2"});
        QTRY_VERIFY_WITH_TIMEOUT(heldRefresh->Reached(), 10'000);
    }
    rig->Type("zeta");
    QCOMPARE(rig->search.LastSearch(), TSearchResult::Searching);
    rig.reset();
    if (midRefresh)
        heldRefresh->Release();
    else
        heldBuild->Release();
    WorkerReaper::Instance().Wait();
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
}

QTEST_MAIN(PendingSearchTest)
#include "tst_pendingsearch.moc"
