/*
 * Drives the record page cache with loaders that make up their pages, mostly from record numbers,
 * so that a value taken from the wrong page or position shows at once. Reads go through the cache,
 * which calls the loader for a page it does not hold; the tests then look at the values, the loads
 * made, and the pages and bytes held. They cover eviction by count and by size, a loader that
 * throws, and record keys.
 */
#include "data/records/RecordPageCache.h"

#include "core/Exception.h"

#include <QTest>

namespace {
// A table of `records` records and two columns whose values say where they are.
struct CountingTable {
    qint64 records;
    // First record of each load, in order; a read that adds nothing here was answered from the
    // cache.
    QList<qint64> loads;

    // The returned function keeps a pointer to this table, so the table must stay in place for as
    // long as a cache uses it.
    RecordPageCache::Loader Loader()
    {
        return [this](qint64 first, qint64 count) {
            loads.append(first);
            RecordPageCache::Page page;
            // Values go in record by record: column c of a record is at (record - first) * 2 + c.
            for (qint64 record = first; record < first + count; ++record) {
                page.Values.emplace_back(record);
                page.Values.emplace_back(-record);
            }
            return page;
        };
    }
};
} // namespace

class RecordPageCacheTest : public QObject {
    Q_OBJECT

private slots:
    void valuesByRecordAndColumn();
    void holdsAtMostItsBound();
    void dropsLeastRecentlyUsedPage();
    void shortLastPage();
    void failedLoadIsNotKept();
    void boundedInBytes();
    void keysComeWithTheirPage();
};

void RecordPageCacheTest::valuesByRecordAndColumn()
{
    CountingTable table{1000, {}};
    RecordPageCache cache(2, table.records, table.Loader());
    QCOMPARE(cache.Value(0, 0).toLongLong(), 0);
    QCOMPARE(cache.Value(300, 1).toLongLong(), -300);
    // Records 255 and 256 are the two sides of a page boundary. Both pages are already held from
    // the reads of 0 and 300, so four reads make two loads.
    QCOMPARE(cache.Value(255, 0).toLongLong(), 255);
    QCOMPARE(cache.Value(256, 0).toLongLong(), 256);
    QCOMPARE(table.loads, QList<qint64>({0, 256}));
}

void RecordPageCacheTest::holdsAtMostItsBound()
{
    const qint64 pages = RecordPageCache::MaxPages * 3;
    CountingTable table{pages * RecordPageCache::PageRecords, {}};
    RecordPageCache cache(2, table.records, table.Loader());
    // Steps of 100 are shorter than a page of 256 records, so going backwards still touches each
    // of the pages, three times as many as the cache may hold.
    for (qint64 record = table.records - 1; record >= 0; record -= 100) {
        QCOMPARE(cache.Value(record, 0).toLongLong(), record);
        QVERIFY(cache.PageCount() <= RecordPageCache::MaxPages);
    }
    QCOMPARE(cache.PageCount(), RecordPageCache::MaxPages);
}

void RecordPageCacheTest::dropsLeastRecentlyUsedPage()
{
    CountingTable table{(RecordPageCache::MaxPages + 1) * RecordPageCache::PageRecords, {}};
    RecordPageCache cache(2, table.records, table.Loader());
    for (qint64 page = 0; page < qint64(RecordPageCache::MaxPages); ++page)
        cache.Value(page * RecordPageCache::PageRecords, 0);
    cache.Value(0, 0); // page 0 is now the most recent; page 1 the least
    // One page more than the bound: page 1 has to give way, since page 0 was just read again.
    cache.Value(RecordPageCache::MaxPages * RecordPageCache::PageRecords, 0);
    // Forgets the loads that filled the cache, so the checks below see only what is loaded after
    // the eviction.
    table.loads.clear();
    cache.Value(1, 0);
    QVERIFY(table.loads.isEmpty());
    cache.Value(RecordPageCache::PageRecords, 0);
    QCOMPARE(table.loads, QList<qint64>({RecordPageCache::PageRecords}));
}

void RecordPageCacheTest::shortLastPage()
{
    CountingTable table{300, {}};
    RecordPageCache cache(2, table.records, table.Loader());
    // The second page starts at 256 and has 44 records left; record 299 is its last, with column 1
    // at position 43 * 2 + 1 = 87.
    QCOMPARE(cache.Value(299, 1).toLongLong(), -299);
}

void RecordPageCacheTest::failedLoadIsNotKept()
{
    bool fail = true;
    // The flag is captured by reference, so the same cache can fail first and succeed later.
    RecordPageCache cache(1, 10, [&fail](qint64, qint64 count) {
        if (fail)
            throw Exception(QStringLiteral("locked"));
        return RecordPageCache::Page{std::vector<QVariant>(std::size_t(count), QVariant(1)), {}};
    });
    QVERIFY_THROWS_EXCEPTION(Exception, cache.Value(3, 0));
    QCOMPARE(cache.PageCount(), 0u);
    fail = false;
    // The same record is asked for again: had the failure left a page behind, the loader would not
    // be called and this value would not appear.
    QCOMPARE(cache.Value(3, 0).toInt(), 1);
}

// Pages of large values: the cache holds as many as fit in its bytes, however few that is,
// and always the one in use.
void RecordPageCacheTest::boundedInBytes()
{
    constexpr qsizetype valueBytes = 64 * 1024;
    // A QString character takes two bytes, so half as many characters make 64 KiB. Copies share
    // their characters, which keeps the test's real memory use far below the sizes added up.
    const QString large(valueBytes / 2, u'x');
    RecordPageCache cache(1, 64 * RecordPageCache::PageRecords, [&](qint64, qint64 count) {
        return RecordPageCache::Page{std::vector<QVariant>(std::size_t(count), QVariant(large)),
                                     {}};
    });
    for (qint64 page = 0; page < 64; ++page) {
        QCOMPARE(cache.Value(page * RecordPageCache::PageRecords, 0).toString().size(),
                 large.size());
        QVERIFY2(cache.Bytes() <= RecordPageCache::MaxBytes,
                 qPrintable(QString::number(cache.Bytes())));
        QVERIFY(cache.PageCount() >= 1);
    }
    // 256 values of 64 KiB make a little over 16 MiB a page.
    QVERIFY(cache.PageCount() >= 2);
    QVERIFY(cache.PageCount() * (std::size_t(16) << 20) <= RecordPageCache::MaxBytes);
}

void RecordPageCacheTest::keysComeWithTheirPage()
{
    RecordPageCache cache(1, 600, [](qint64 first, qint64 count) {
        RecordPageCache::Page page;
        for (qint64 record = first; record < first + count; ++record) {
            page.Values.emplace_back(record);
            // Record 300 alone gets an empty key; the others get ten times their number.
            page.Keys.push_back(record == 300
                                    ? RecordKey{}
                                    : RecordKey{Cell{CellType::Integer, record * 10, 0, {}}});
        }
        return page;
    });
    QVERIFY(!cache.CachedKey(5));
    cache.Value(5, 0);
    QCOMPARE(cache.CachedKey(5)->front().Integer, 50);
    // Record 299 is on the second page, and only the first has been loaded so far.
    QVERIFY(!cache.CachedKey(299));
    cache.Value(299, 0);
    QCOMPARE(cache.CachedKey(299)->front().Integer, 2990);
    // This page, 256 to 511, was loaded for record 299, so it is the empty key that counts as no
    // key here.
    QVERIFY(!cache.CachedKey(300));
}

QTEST_GUILESS_MAIN(RecordPageCacheTest)
#include "tst_recordpagecache.moc"
