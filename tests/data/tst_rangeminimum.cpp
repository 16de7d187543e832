/*
 * Compares the range minimum structure's answers with minima worked out directly from the same
 * values. Sizes around the block size are checked over every non-empty run, and a longer sequence
 * over 500 random runs, where memory use is bounded as well. Fixed seeds make a failing run
 * repeatable.
 */
#include "data/locate/RangeMinimum.h"

#include <QTest>

#include <algorithm>
#include <random>

class RangeMinimumTest : public QObject {
    Q_OBJECT

private slots:
    void minimumOfEveryRun_data();
    void minimumOfEveryRun();
    void minimumOfRandomRuns();
};

void RangeMinimumTest::minimumOfEveryRun_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("one value") << 1;
    QTest::newRow("one short block") << int(RangeMinimum<qint64>::BlockSize - 1);
    QTest::newRow("one full block") << int(RangeMinimum<qint64>::BlockSize);
    QTest::newRow("a block and one") << int(RangeMinimum<qint64>::BlockSize + 1);
    QTest::newRow("three blocks, last partial") << int(3 * RangeMinimum<qint64>::BlockSize - 5);
    QTest::newRow("seventeen blocks") << int(17 * RangeMinimum<qint64>::BlockSize);
}

// Every [begin, end) of a short sequence, so each split between end blocks and whole blocks
// comes up.
void RangeMinimumTest::minimumOfEveryRun()
{
    QFETCH(int, size);
    std::mt19937_64 random(size);
    RangeMinimum<qint64>::Values values(size);
    for (qint64& value : values)
        value = qint64(random() % 1000) - 500;
    const RangeMinimum<qint64> minimum(values);
    QCOMPARE(minimum.Size(), size);
    for (int begin = 0; begin < size; ++begin) {
        qint64 expected = values[begin];
        for (int end = begin + 1; end <= size; ++end) {
            // Moving the end by one adds only values[end - 1], so the expected minimum is carried
            // along rather than searched for again.
            expected = std::min(expected, values[end - 1]);
            if (minimum.Minimum(begin, end) != expected)
                QFAIL(qPrintable(QStringLiteral("wrong minimum of [%1, %2)").arg(begin).arg(end)));
        }
    }
}

void RangeMinimumTest::minimumOfRandomRuns()
{
    std::mt19937_64 random(7);
    RangeMinimum<qint64>::Values values(20'003);
    // The shift clears the top bit, so each value fits a qint64 without turning negative.
    for (qint64& value : values)
        value = qint64(random() >> 1);
    const RangeMinimum<qint64> minimum(values);
    for (int query = 0; query < 500; ++query) {
        const qint64 begin = qint64(random() % values.size());
        // The end lies between begin + 1 and the size, so no run is empty: begin 20002 leaves a
        // modulus of 1 and gives end 20003.
        const qint64 end = begin + 1 + qint64(random() % (values.size() - begin));
        const qint64 expected = *std::min_element(values.begin() + begin, values.begin() + end);
        QCOMPARE(minimum.Minimum(begin, end), expected);
    }
    QVERIFY2(minimum.MemoryBytes() < values.size() * 14, "more than 14 bytes a value");
}

QTEST_GUILESS_MAIN(RangeMinimumTest)
#include "tst_rangeminimum.moc"
