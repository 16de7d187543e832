/*
 * Checks TDataSource as the relay between a table and whoever listens to the source. Each case
 * starts with a closed table of three records, links it to a source and attaches its signal spies
 * before acting on the table. The cases cover forwarded signals and read errors, a change of link,
 * a table destroyed while linked, and access through Qt properties.
 */
#include "SqliteFixture.h"

#include "data/DataSource.h"
#include "data/DatabaseRegistry.h"
#include "data/Table.h"

#include <QSignalSpy>
#include <QTest>

class DataSourceTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void forwardsTheDataSetsSignals();
    void forwardsEachReadErrorOnce();
    void relinkingStopsTheOldDataSet();
    void destroyedDataSetReadsAsNone();
    void dataSetByPropertyName();

private:
    std::unique_ptr<SqliteFixture> fixture_;
    std::unique_ptr<TTable> table_;
};

void DataSourceTest::init()
{
    fixture_ = std::make_unique<SqliteFixture>();
    fixture_->Create(QStringLiteral("customer.db"),
                     {QStringLiteral("CREATE TABLE customer (Name TEXT)"),
                      QStringLiteral("INSERT INTO customer VALUES ('a'), ('b'), ('c')")});
    // Named but left closed, so that a case can watch the opening itself.
    table_ = std::make_unique<TTable>();
    table_->SetDatabaseName(QString::fromLatin1(SqliteFixture::Alias));
    table_->SetTableName(QStringLiteral("customer.db"));
}

void DataSourceTest::cleanup()
{
    // The table goes first, while the database it may still have open exists.
    table_.reset();
    fixture_.reset();
}

void DataSourceTest::forwardsTheDataSetsSignals()
{
    TDataSource source;
    source.SetDataSet(table_.get());
    // Attached after the link is made, so nothing that linking itself emits is counted.
    QSignalSpy states(&source, &TDataSource::StateChanged);
    QSignalSpy moves(&source, &TDataSource::CurrentRecordChanged);
    QSignalSpy data(&source, &TDataSource::DataChanged);
    table_->Open();
    table_->Last();
    QVERIFY(table_->Locate(QStringLiteral("Name"), QStringLiteral("B"),
                           TLocateOption::CaseInsensitive));
    table_->Close();
    QCOMPARE(states.count(), 3);
    QCOMPARE(states.at(1).first().value<TDataSetState>(), TDataSetState::Browse);
    QCOMPARE(data.count(), 2);
    QList<qint64> records;
    for (const QList<QVariant>& move : std::as_const(moves))
        records.append(move.first().toLongLong());
    // Records count from 0: opening stands on 0, Last() on 2, the search for "B" finds 'b' at 1,
    // and closing reports -1 for no record.
    QCOMPARE(records, QList<qint64>({0, 2, 1, -1}));
}

void DataSourceTest::forwardsEachReadErrorOnce()
{
    // Adds 1000 rows, x0 to x999, so that records 900 and 901 exist far from the first.
    fixture_->Run(fixture_->Folder() + QStringLiteral("/customer.db"),
                  {QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                                  "WHERE i < 999) INSERT INTO customer SELECT 'x' || i FROM n")});
    TDataSource source;
    source.SetDataSet(table_.get());
    QSignalSpy errors(&source, &TDataSource::ErrorChanged);
    DatabaseRegistry& registry = DatabaseRegistry::Instance();
    // The timeout belongs to the shared registry, so it is put back after the reads. At 20 ms a
    // read that meets the lock fails quickly.
    const int timeout = registry.BusyTimeoutMs();
    registry.SetBusyTimeoutMs(20);
    table_->Open();
    {
        const SqliteFixture::Writer writer(fixture_->Folder() + QStringLiteral("/customer.db"));
        // Both reads run into the writer's lock, but the repeated error must be signalled once.
        table_->Value(900, 0);
        table_->Value(901, 0);
    }
    registry.SetBusyTimeoutMs(timeout);
    QCOMPARE(errors.count(), 1);
    QVERIFY2(errors.first().first().toString().contains(u"locked"),
             qPrintable(errors.first().first().toString()));
    QCOMPARE(table_->LastError(), errors.first().first().toString());
}

void DataSourceTest::relinkingStopsTheOldDataSet()
{
    TDataSource source;
    source.SetDataSet(table_.get());
    // Declared after the source and so destroyed before it, while still linked.
    TTable other;
    QSignalSpy changed(&source, &TDataSource::DataSetChanged);
    source.SetDataSet(&other);
    // Linking the same table again is no change and must not signal.
    source.SetDataSet(&other);
    QCOMPARE(changed.count(), 1);
    QSignalSpy states(&source, &TDataSource::StateChanged);
    table_->Open();
    QCOMPARE(states.count(), 0);
}

void DataSourceTest::destroyedDataSetReadsAsNone()
{
    TDataSource source;
    source.SetDataSet(table_.get());
    table_->Open();
    QSignalSpy changed(&source, &TDataSource::DataSetChanged);
    // The table is destroyed while open: the source must drop its pointer and say so once, and the
    // registry must no longer list the table.
    table_.reset();
    QCOMPARE(source.DataSet(), nullptr);
    QCOMPARE(changed.count(), 1);
    QVERIFY(DatabaseRegistry::Instance().OpenTables().isEmpty());
}

void DataSourceTest::dataSetByPropertyName()
{
    TDataSource source;
    // The variant has to hold the base type TDataSet*, which is the type of the property;
    // setProperty() reports whether the value was accepted.
    QVERIFY(source.setProperty("DataSet", QVariant::fromValue<TDataSet*>(table_.get())));
    QCOMPARE(source.property("DataSet").value<TDataSet*>(), table_.get());
    QVERIFY(table_->setProperty("Active", true));
    QVERIFY(table_->Active());
}

QTEST_GUILESS_MAIN(DataSourceTest)
#include "tst_datasource.moc"
