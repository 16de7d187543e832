#include "SqliteFixture.h"

#include "core/Exception.h"
#include "data/DatabaseRegistry.h"
#include "data/TableCatalogListing.h"

#include <QTest>

#include <atomic>
#include <future>
#include <memory>

// A database listed on a thread of its own: the list or the failure comes back to the thread
// that asked, and a listing given up before it ends stops without calling back. ThreadSanitizer
// watches the hand-over.
class CatalogListingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void listsOnItsOwnThread();
    void failureComesBackWithTheList();
    void givenUpWhileListing();

private:
    TableAddress Shop() const;

    std::unique_ptr<SqliteFixture> files_;
};

void CatalogListingTest::initTestCase()
{
    files_ = std::make_unique<SqliteFixture>();
    files_->Create(QStringLiteral("shop.db"),
                   {QStringLiteral("CREATE TABLE orders (OrderNo INTEGER PRIMARY KEY, Item TEXT)"),
                    QStringLiteral("INSERT INTO orders VALUES (7, 'anchor'), (8, 'buoy')"),
                    QStringLiteral("CREATE VIEW items AS SELECT Item FROM orders")});
    files_->AddDatabaseAlias(QStringLiteral("SHOP"), QStringLiteral("shop.db"));
}

void CatalogListingTest::cleanupTestCase()
{
    files_.reset();
}

TableAddress CatalogListingTest::Shop() const
{
    return DatabaseRegistry::Instance().Resolve(QStringLiteral("SHOP"), {});
}

void CatalogListingTest::listsOnItsOwnThread()
{
    std::promise<void> ended;
    TableCatalogListing listing(Shop(), [&ended] { ended.set_value(); });
    ended.get_future().wait();
    QVERIFY(listing.Ended());
    const TableCatalog catalog = listing.Take();
    QStringList listed;
    for (const TableCatalog::Entry& entry : catalog.Entries())
        listed << QStringLiteral("%1 %2").arg(entry.Name).arg(entry.Records);
    QCOMPARE(listed, QStringList({"items 2", "orders 2"}));
}

void CatalogListingTest::failureComesBackWithTheList()
{
    TableAddress address = Shop();
    address.Database.Driver = QStringLiteral("Paradox");
    std::promise<void> ended;
    TableCatalogListing listing(address, [&ended] { ended.set_value(); });
    ended.get_future().wait();
    try {
        listing.Take();
        QFAIL("listed with a driver that is not known");
    } catch (const Exception& error) {
        QVERIFY2(error.Message().contains(u"Paradox"), qPrintable(error.Message()));
    }
}

// What the callback captures may go right after the listing: no call comes once it is gone.
void CatalogListingTest::givenUpWhileListing()
{
    std::atomic<bool> gone = false;
    std::atomic<bool> calledLate = false;
    for (int attempt = 0; attempt < 20; ++attempt) {
        gone = false;
        auto listing = std::make_unique<TableCatalogListing>(Shop(), [&] {
            if (gone)
                calledLate = true;
        });
        listing.reset();
        gone = true;
    }
    QVERIFY(!calledLate);
}

QTEST_GUILESS_MAIN(CatalogListingTest)
#include "tst_cataloglisting.moc"
