#include "data/records/RecordRanges.h"

#include <QTest>

#include <limits>

// The ranges that split a table's integer keys for its parallel readers: together they must give
// every key once, in key order, whatever the span, or a build loses or repeats records.
class RecordRangesTest : public QObject {
    Q_OBJECT

private slots:
    void rangesHoldEveryKeyOnceInOrder_data();
    void rangesHoldEveryKeyOnceInOrder();
    void lastRangesAreShorter();
};

namespace {
qint64 keyOf(const std::optional<RecordKey>& key)
{
    return key->front().Integer;
}

// Where each range after the first begins, checked to follow on from the range before.
std::vector<qint64> boundariesOf(const std::vector<ReadRequest>& ranges)
{
    std::vector<qint64> boundaries;
    for (std::size_t r = 0; r + 1 < ranges.size(); ++r) {
        if (!ranges[r].Before || !ranges[r + 1].From ||
            keyOf(ranges[r].Before) != keyOf(ranges[r + 1].From))
            return {};
        boundaries.push_back(keyOf(ranges[r].Before));
    }
    return boundaries;
}
} // namespace

void RecordRangesTest::rangesHoldEveryKeyOnceInOrder_data()
{
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<int>("threads");
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    constexpr qint64 highest = std::numeric_limits<qint64>::max();
    QTest::newRow("one key") << qint64(7) << qint64(7) << 4;
    QTest::newRow("too few keys to split") << qint64(1) << qint64(300) << 4;
    QTest::newRow("too few keys to cut the last ranges") << qint64(1) << qint64(20'000) << 4;
    QTest::newRow("one thread") << qint64(1) << qint64(1'000'000) << 1;
    QTest::newRow("ten million keys, two threads") << qint64(1) << qint64(10'000'000) << 2;
    QTest::newRow("ten million keys, fifteen threads") << qint64(1) << qint64(10'000'000) << 15;
    QTest::newRow("keys either side of zero") << qint64(-5'000'003) << qint64(4'999'998) << 3;
    QTest::newRow("every 64-bit key") << lowest << highest << 8;
    QTest::newRow("the highest keys") << highest - 99'999 << highest << 2;
}

void RecordRangesTest::rangesHoldEveryKeyOnceInOrder()
{
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    QFETCH(int, threads);
    const std::vector<ReadRequest> ranges =
        RecordRanges::Of(EngineConnection::IntegerRange{first, last}, threads);
    QVERIFY(!ranges.empty());
    QVERIFY2(!ranges.front().From && !ranges.back().Before, "the ends are open");
    const std::vector<qint64> boundaries = boundariesOf(ranges);
    QCOMPARE(boundaries.size(), ranges.size() - 1);
    qint64 previous = first;
    for (const qint64 boundary : boundaries) {
        QVERIFY2(boundary > previous, qPrintable(QString::number(boundary)));
        previous = boundary;
    }
    QVERIFY(boundaries.empty() || boundaries.back() <= last);
}

// Whoever reads the last range keeps the others waiting only for a short one.
void RecordRangesTest::lastRangesAreShorter()
{
    constexpr qint64 keys = 10'000'000;
    const std::vector<qint64> boundaries =
        boundariesOf(RecordRanges::Of(EngineConnection::IntegerRange{1, keys}, 2));
    QVERIFY(boundaries.size() >= 2);
    const qint64 firstSpan = boundaries.front() - 1;
    const qint64 lastSpan = keys + 1 - boundaries.back();
    QVERIFY2(lastSpan * 2 <= firstSpan,
             qPrintable(QStringLiteral("%1 against %2").arg(lastSpan).arg(firstSpan)));
}

QTEST_GUILESS_MAIN(RecordRangesTest)
#include "tst_recordranges.moc"
