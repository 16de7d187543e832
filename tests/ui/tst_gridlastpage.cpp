#include "HeldCount.h"
#include "PostgresFixture.h"
#include "SqliteFixture.h"

#include "data/DataSource.h"
#include "data/DatabaseRegistry.h"
#include "data/Table.h"
#include "data/locate/TableSearch.h"
#include "data/records/WorkerStepHook.h"
#include "ui/DBGrid.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace {
// More records than a table counted at open holds, so each opens on an estimate (or on the
// records seen) and is counted afterwards.
constexpr int records = 120'000;

// The first two columns of a row as the grid shows them, joined by "/".
QString shownRow(const TDBGrid& grid, int row)
{
    const QAbstractItemModel& model = *grid.model();
    return model.index(row, 0).data().toString() + u'/' + model.index(row, 1).data().toString();
}

// A window with the grid over `table` of `alias`, opened and shown.
struct GridWindow {
    // First: the data set and the grid are its children.
    QWidget window;

    GridWindow(const QString& alias, const QString& table)
        : data(new TTable(&window))
        , grid(new TDBGrid(&window))
    {
        auto* source = new TDataSource(&window);
        window.resize(480, 320);
        grid->setGeometry(0, 0, 480, 300);
        data->SetDatabaseName(alias);
        data->SetTableName(table);
        data->Open();
        source->SetDataSet(data);
        grid->SetDataSource(source);
        window.show();
        grid->setFocus();
    }

    TTable* data;
    TDBGrid* grid;
};

// What the database holds `fromEnd` records before its last one, in the same form, by a query
// of its own.
using FromEnd = std::function<QString(qint64 fromEnd)>;
} // namespace
Q_DECLARE_METATYPE(FromEnd)

// Ctrl+End right after opening a large table, before its count is known: the grid lands on the
// table's real last record, whether the estimate it opened on is too large or too small, and
// scrolling up from there shows the records before it, in order. Once the count arrives, the
// record the grid is on stays the same record.
class GridLastPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void endRightAfterOpening_data();
    void endRightAfterOpening();
    void searchAfterEndFindsItsRecord_data();
    void searchAfterEndFindsItsRecord();
    void refreshKeepsTheLastRecord();
    void findNextAfterEndGoesOnFromTheRecordShown();
    void findNextAfterEndWaitsAfterTheKey_data();
    void findNextAfterEndWaitsAfterTheKey();
    void findBeforeTheCountIsConfirmedOnceCounted();

private:
    // `shown` is the query's text for the grid's first two columns, `order` the record order
    // reversed.
    FromEnd ServerRows(const QString& table, const QString& shown, const QString& order) const;

    std::unique_ptr<PostgresFixture> server_;
    std::unique_ptr<SqliteFixture> files_;
    QString sqliteFile_;
};

void GridLastPageTest::initTestCase()
{
    try {
        server_ = std::make_unique<PostgresFixture>();
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
    const QString rows =
        QStringLiteral(" FROM generate_series(1, %1) i; ANALYZE %2; ").arg(records);
    // Rows deleted after ANALYZE leave the pages, and so the estimate, as they were: the table
    // opens on more records than it holds.
    server_->Exec(QStringLiteral("CREATE TABLE byinteger (id int PRIMARY KEY, name text); "
                                 "INSERT INTO byinteger SELECT 3 * i, 'Name ' || i") +
                  rows.arg(QStringLiteral("byinteger")) +
                  QStringLiteral("DELETE FROM byinteger WHERE id % 500 = 0; "
                                 "CREATE TABLE bytext (code text PRIMARY KEY, n int); "
                                 "INSERT INTO bytext SELECT 'K' || lpad(i::text, 7, '0'), i") +
                  rows.arg(QStringLiteral("bytext")) +
                  QStringLiteral("DELETE FROM bytext WHERE n % 300 = 0; "
                                 "CREATE TABLE bypair (a int, b text, n int, PRIMARY KEY (a, b)); "
                                 "INSERT INTO bypair SELECT i / 10, 'b' || (i % 10), i") +
                  rows.arg(QStringLiteral("bypair")) +
                  QStringLiteral("DELETE FROM bypair WHERE n % 700 = 0; "
                                 "CREATE TABLE fewer (id int PRIMARY KEY, name text); "
                                 "INSERT INTO fewer SELECT i, 'Name ' || i") +
                  rows.arg(QStringLiteral("fewer")) +
                  // The planner's estimate follows reltuples: made too small by hand.
                  QStringLiteral("UPDATE pg_class SET reltuples = reltuples - 4321 "
                                 "WHERE relname = 'fewer'; "
                                 "CREATE TABLE near (id int PRIMARY KEY, name text); "
                                 "INSERT INTO near SELECT i, 'Name ' || i") +
                  rows.arg(QStringLiteral("near")) +
                  // Fewer records gone than a page holds: the last record lies in the page
                  // that the estimate makes the last.
                  QStringLiteral("DELETE FROM near WHERE id % 1000 = 0"));
    files_ = std::make_unique<SqliteFixture>();
    files_->AddAliasSection(QStringLiteral("PG"), server_->AliasLines());
    sqliteFile_ = files_->Create(
        QStringLiteral("coded.db"),
        {QStringLiteral("CREATE TABLE coded (code TEXT PRIMARY KEY, n INTEGER) WITHOUT ROWID"),
         QStringLiteral("WITH RECURSIVE i(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM i WHERE "
                        "x < %1) INSERT INTO coded SELECT printf('C%07d', x), x FROM i")
             .arg(records)});
}

void GridLastPageTest::cleanupTestCase()
{
    DatabaseRegistry::Instance().CloseAll();
    files_.reset();
    server_.reset();
}

FromEnd GridLastPageTest::ServerRows(const QString& table, const QString& shown,
                                     const QString& order) const
{
    return [this, table, shown, order](qint64 fromEnd) {
        return server_->Value(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3 LIMIT 1 OFFSET %4")
                                  .arg(shown, table, order)
                                  .arg(fromEnd));
    };
}

void GridLastPageTest::endRightAfterOpening_data()
{
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("table");
    QTest::addColumn<FromEnd>("fromEnd");
    QTest::newRow("server, integer key, estimate too large")
        << "PG"
        << "byinteger"
        << ServerRows(QStringLiteral("byinteger"), QStringLiteral("id || '/' || name"),
                      QStringLiteral("id DESC"));
    QTest::newRow("server, text key, estimate too large")
        << "PG"
        << "bytext"
        << ServerRows(QStringLiteral("bytext"), QStringLiteral("code || '/' || n"),
                      QStringLiteral("code DESC"));
    QTest::newRow("server, composite key, estimate too large")
        << "PG"
        << "bypair"
        << ServerRows(QStringLiteral("bypair"), QStringLiteral("a || '/' || b"),
                      QStringLiteral("a DESC, b DESC"));
    QTest::newRow("server, integer key, estimate too small")
        << "PG"
        << "fewer"
        << ServerRows(QStringLiteral("fewer"), QStringLiteral("id || '/' || name"),
                      QStringLiteral("id DESC"));
    const QString file = sqliteFile_;
    QTest::newRow("file, text key, opened on the records seen")
        << SqliteFixture::Alias << "coded.db" << FromEnd([file](qint64 fromEnd) {
               return SqliteFixture::Session(file).Text(
                   QStringLiteral("SELECT code || '/' || n FROM coded ORDER BY code DESC "
                                  "LIMIT 1 OFFSET %1")
                       .arg(fromEnd));
           });
}

void GridLastPageTest::endRightAfterOpening()
{
    QFETCH(QString, alias);
    QFETCH(QString, table);
    QFETCH(FromEnd, fromEnd);
    // Made before the window, so that the count is held from the open on.
    HeldCount held;
    GridWindow opened(alias, table);
    QVERIFY(QTest::qWaitForWindowExposed(&opened.window));
    TTable* data = opened.data;
    TDBGrid* grid = opened.grid;

    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    const qint64 shownCount = data->RecordCount();
    QCOMPARE(data->CurrentRecord(), shownCount - 1);
    QCOMPARE(grid->currentIndex().row(), shownCount - 1);
    QCOMPARE(shownRow(*grid, int(shownCount - 1)), fromEnd(0));

    // Up over a few pages of the cache, looking at every row shown on the way.
    for (int screen = 0; screen < 8; ++screen) {
        for (int key = 0; key < 10; ++key)
            QTest::keyClick(grid, Qt::Key_PageUp);
        const int top = grid->rowAt(0);
        const int bottom = grid->rowAt(grid->viewport()->height() - 1);
        QVERIFY(top >= 0 && bottom >= top);
        for (int row = top; row <= bottom; ++row)
            QCOMPARE(shownRow(*grid, row), fromEnd(shownCount - 1 - row));
    }
    const qint64 behindLast = shownCount - 1 - data->CurrentRecord();
    QVERIFY2(behindLast > 3 * 256, qPrintable(QString::number(behindLast)));
    const QString current = shownRow(*grid, int(data->CurrentRecord()));

    held.Release();
    data->WaitForRecordCount();
    QCOMPARE(data->RecordCount() - 1 - data->CurrentRecord(), behindLast);
    QCOMPARE(shownRow(*grid, int(data->CurrentRecord())), current);
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(shownRow(*grid, int(data->RecordCount() - 1)), fromEnd(0));
    data->Close();
}

// After Ctrl+End the last pages are numbered back from the estimate; a search finds records by
// their own numbers, so one that lands there waits for the count and shows the record found.
void GridLastPageTest::searchAfterEndFindsItsRecord_data()
{
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("key");
    QTest::addColumn<TLocateOptions>("options");
    QTest::addColumn<QString>("shown");
    const TLocateOptions typed =
        TLocateOptions(TLocateOption::CaseInsensitive) | TLocateOption::PartialKey;
    QTest::newRow("server, estimate too small")
        << "PG"
        << "fewer"
        << "id" << QVariant(115'500) << TLocateOptions() << "115500/Name 115500";
    QTest::newRow("file, opened on the records seen")
        << SqliteFixture::Alias << "coded.db"
        << "code" << QVariant("C0100000") << TLocateOptions() << "C0100000/100000";
    // The grid holds the text searched for on the last page, under the estimate's number.
    QTest::newRow("file, a text held on the last page")
        << SqliteFixture::Alias << "coded.db"
        << "code" << QVariant("c011999") << typed << "C0119990/119990";
}

void GridLastPageTest::searchAfterEndFindsItsRecord()
{
    QFETCH(QString, alias);
    QFETCH(QString, table);
    QFETCH(QString, field);
    QFETCH(QVariant, key);
    QFETCH(TLocateOptions, options);
    QFETCH(QString, shown);
    HeldCount held;
    GridWindow opened(alias, table);
    QVERIFY(QTest::qWaitForWindowExposed(&opened.window));
    TTable* data = opened.data;
    TDBGrid* grid = opened.grid;
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(data->CurrentRecord() > 0);

    held.Release();
    QVERIFY(data->Locate(field, key, options));
    QCOMPARE(shownRow(*grid, int(data->CurrentRecord())), shown);
    data->Close();
}

// Another client commits while the grid is on the last record, read from the end: the table is
// read again, and the record found again by its key, numbered from the start, is the one shown.
void GridLastPageTest::refreshKeepsTheLastRecord()
{
    // The count fails, so that it never comes before the refresh.
    WorkerStepHook::Set([](const WorkerStepHook::Step& step) {
        return step.Field == -1 ? WorkerStepHook::Fault::Fail : WorkerStepHook::Fault::None;
    });
    GridWindow opened(QStringLiteral("PG"), QStringLiteral("near"));
    QVERIFY(QTest::qWaitForWindowExposed(&opened.window));
    TTable* data = opened.data;
    TDBGrid* grid = opened.grid;
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(shownRow(*grid, int(data->CurrentRecord())), QStringLiteral("119999/Name 119999"));

    QSignalSpy reloaded(data, &TDataSet::DataChanged);
    server_->Exec(QStringLiteral("UPDATE near SET name = 'Changed' WHERE id = 1"));
    QTRY_VERIFY_WITH_TIMEOUT(reloaded.count() > 0, 10000);
    QCOMPARE(shownRow(*grid, int(data->CurrentRecord())), QStringLiteral("119999/Name 119999"));
    QCOMPARE(shownRow(*grid, 0), QStringLiteral("1/Changed"));
    data->Close();
    WorkerStepHook::Set({});
}

// The next match after a record read from the end is the next one after that record, found
// once the count has given it its own number.
void GridLastPageTest::findNextAfterEndGoesOnFromTheRecordShown()
{
    HeldCount held;
    GridWindow opened(SqliteFixture::Alias, QStringLiteral("coded.db"));
    QVERIFY(QTest::qWaitForWindowExposed(&opened.window));
    TTable* data = opened.data;
    TDBGrid* grid = opened.grid;
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    for (int key = 0; key < 3; ++key)
        QTest::keyClick(grid, Qt::Key_PageUp);
    const QString from = shownRow(*grid, int(data->CurrentRecord()));
    const int code = from.mid(1, 7).toInt();
    QVERIFY2(code > 119'000 && code < 119'999, qPrintable(from));

    held.Release();
    QCOMPARE(data->LocateNext(QStringLiteral("code"), QStringLiteral("C0119"),
                              TLocateOptions(TLocateOption::PartialKey), TLocateDirection::Forward),
             TNextMatch::Moved);
    QCOMPARE(shownRow(*grid, int(data->CurrentRecord())),
             QStringLiteral("C%1/%2").arg(code + 1, 7, 10, QChar(u'0')).arg(code + 1));
    data->Close();
}

void GridLastPageTest::findNextAfterEndWaitsAfterTheKey_data()
{
    QTest::addColumn<bool>("moveMeanwhile");
    QTest::newRow("lands once counted") << false;
    QTest::newRow("given up by a move") << true;
}

// The window's F3 from a record read from the end does not wait for the count within the key:
// it is a pending search until the count gives the record its own number, then goes on from it.
void GridLastPageTest::findNextAfterEndWaitsAfterTheKey()
{
    QFETCH(bool, moveMeanwhile);
    HeldCount held;
    GridWindow opened(SqliteFixture::Alias, QStringLiteral("coded.db"));
    QVERIFY(QTest::qWaitForWindowExposed(&opened.window));
    TTable* data = opened.data;
    TDBGrid* grid = opened.grid;
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_PageUp);
    const QString from = shownRow(*grid, int(data->CurrentRecord()));
    const int code = from.mid(1, 7).toInt();
    QVERIFY2(code > 119'000 && code < 119'999, qPrintable(from));

    QSignalSpy answered(data, &TDataSet::LocateAnswered);
    QSignalSpy cancelled(data, &TDataSet::LocateCancelled);
    // The count is held: waiting for it within the call would never return.
    QCOMPARE(data->BeginLocateNext(QStringLiteral("code"), QStringLiteral("C0119"),
                                   TLocateOptions(TLocateOption::PartialKey),
                                   TLocateDirection::Forward),
             TNextMatch::None);
    QVERIFY(data->LocatePending());
    QString expected = QStringLiteral("C%1/%2").arg(code + 1, 7, 10, QChar(u'0')).arg(code + 1);
    if (moveMeanwhile) {
        QTest::keyClick(grid, Qt::Key_Up);
        QCOMPARE(cancelled.count(), 1);
        expected = QStringLiteral("C%1/%2").arg(code - 1, 7, 10, QChar(u'0')).arg(code - 1);
    }
    held.Release();
    data->WaitForRecordCount();
    if (!moveMeanwhile) {
        QTRY_COMPARE(answered.count(), 1);
        QCOMPARE(answered.first().first().toBool(), true);
        QVERIFY(!data->AnswerWentRound());
    }
    QCoreApplication::processEvents();
    QCOMPARE(answered.count(), moveMeanwhile ? 0 : 1);
    QCOMPARE(shownRow(*grid, int(data->CurrentRecord())), expected);
    data->Close();
}

// A server table's record found far in, from its index, before the count has learned where the
// records lie: the search waits for the count after the call, and lands on the record then.
void GridLastPageTest::findBeforeTheCountIsConfirmedOnceCounted()
{
    HeldCount held;
    TTable data;
    data.SetDatabaseName(QStringLiteral("PG"));
    data.SetTableName(QStringLiteral("byinteger"));
    data.Open();
    QVERIFY(data.Search().WaitForIndex(QStringLiteral("name")));
    QSignalSpy answered(&data, &TDataSet::LocateAnswered);
    const TLocateOptions typed =
        TLocateOptions(TLocateOption::CaseInsensitive) | TLocateOption::PartialKey;
    QVERIFY(!data.BeginLocate(QStringLiteral("name"), QStringLiteral("name 119999"), typed));
    QVERIFY(data.LocatePending());
    held.Release();
    data.WaitForRecordCount();
    QTRY_COMPARE(answered.count(), 1);
    QCOMPARE(answered.first().first().toBool(), true);
    QCOMPARE(data.Value(data.CurrentRecord(), 1).toString(), QStringLiteral("Name 119999"));
    data.Close();
}

QTEST_MAIN(GridLastPageTest)
#include "tst_gridlastpage.moc"
