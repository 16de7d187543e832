/*
 * Checks RankedBits and WaveletMatrix against plain loops over the same random data, so the
 * expected answers share no code with the structures. The _data slots give sizes and bounds as
 * rows, and Qt Test runs the slot of the same name once for each row. The generators have fixed
 * seeds, so a failing row fails again with the same data and queries. The last two slots check the
 * memory taken and a build that is told to stop.
 */
#include "data/locate/RankedBits.h"
#include "data/locate/WaveletMatrix.h"

#include <QTest>

#include <algorithm>
#include <limits>
#include <optional>
#include <random>

// Every answer is compared with a scan of the run it asks about.
class WaveletMatrixTest : public QObject {
    Q_OBJECT

private slots:
    void onesBeforeEveryEnd_data();
    void onesBeforeEveryEnd();
    void answersAsAScan_data();
    void answersAsAScan();
    void memoryPerValue();
    void buildGivesNoneOnceStopped();
};

namespace {
// Values lie in [0, bound), so bound must not be 0: 1 gives only zeros, and 2^32, which needs the
// 64-bit parameter, gives the full range of quint32.
WaveletMatrix::Values randomValues(std::size_t size, quint64 bound, std::mt19937_64& random)
{
    WaveletMatrix::Values values(size);
    for (quint32& value : values)
        value = quint32(random() % bound);
    return values;
}

// The limit has 64 bits so that one past the largest quint32 still compares correctly: with 2^32,
// every value in the run counts.
qint64 scanBelow(const WaveletMatrix::Values& values, qint64 begin, qint64 end, quint64 value)
{
    return std::count_if(values.begin() + begin, values.begin() + end,
                         [&](quint32 v) { return v < value; });
}

// The smallest value strictly above the limit, or none if the run is empty or holds nothing
// larger. For {3, 7, 9} and 3 it is 7.
std::optional<quint32> scanNextAbove(const WaveletMatrix::Values& values, qint64 begin, qint64 end,
                                     quint64 value)
{
    std::optional<quint32> next;
    for (qint64 i = begin; i < end; ++i) {
        if (values[i] > value && (!next || values[i] < *next))
            next = values[i];
    }
    return next;
}

std::optional<quint32> scanPreviousBelow(const WaveletMatrix::Values& values, qint64 begin,
                                         qint64 end, quint64 value)
{
    std::optional<quint32> previous;
    for (qint64 i = begin; i < end; ++i) {
        if (values[i] < value && (!previous || values[i] > *previous))
            previous = values[i];
    }
    return previous;
}
} // namespace

void WaveletMatrixTest::onesBeforeEveryEnd_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("onesIn");
    // onesIn is a divisor: a bit is set when the draw is a multiple of it, so 1 sets every bit and
    // 7 about one in seven.
    QTest::newRow("no bits") << 0 << 2;
    QTest::newRow("one word, all ones") << 64 << 1;
    QTest::newRow("a block and a bit, sparse") << 513 << 7;
    QTest::newRow("three blocks and a part, half") << 3 * 512 + 100 << 2;
}

void WaveletMatrixTest::onesBeforeEveryEnd()
{
    QFETCH(int, size);
    QFETCH(int, onesIn);
    std::mt19937_64 random(size);
    std::vector<bool> bits(static_cast<std::size_t>(size));
    RankedBits::Words words(RankedBits::WordsFor(size), 0);
    for (int i = 0; i < size; ++i) {
        bits[std::size_t(i)] = random() % std::size_t(onesIn) == 0;
        // Bit i goes to word i / 64, counted from the lowest bit: bit 70 is bit 6 of word 1.
        // Without the cast to quint64 the shift would be done on an int, too narrow for positions
        // up to 63.
        words[std::size_t(i / 64)] |= quint64(bits[std::size_t(i)]) << (i % 64);
    }
    const RankedBits ranked(std::move(words), size);
    qint64 ones = 0;
    // The loop includes end == size, where the count covers all bits but there is no bit left to
    // read. The bit at end is added only after the checks, since it is not before end.
    for (int end = 0; end <= size; ++end) {
        if (ranked.OnesBefore(end) != ones)
            QFAIL(qPrintable(QStringLiteral("wrong count of ones before %1").arg(end)));
        QCOMPARE(ranked.ZerosBefore(end), end - ones);
        if (end < size) {
            QCOMPARE(ranked.At(end), bits[std::size_t(end)]);
            ones += bits[std::size_t(end)];
        }
    }
}

void WaveletMatrixTest::answersAsAScan_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<quint64>("bound");
    QTest::addColumn<int>("threads");
    QTest::newRow("empty") << 0 << quint64(10) << 1;
    QTest::newRow("one value") << 1 << quint64(1000) << 1;
    QTest::newRow("all zero") << 300 << quint64(1) << 1;
    QTest::newRow("many repeats") << 2000 << quint64(5) << 1;
    QTest::newRow("20 bits") << 3000 << (quint64(1) << 20) << 1;
    QTest::newRow("full 32 bits") << 3000 << (quint64(1) << 32) << 1;
    // Large enough that the levels are built in slices on several threads.
    QTest::newRow("built on four threads") << 300'007 << quint64(300'007) << 4;
}

void WaveletMatrixTest::answersAsAScan()
{
    QFETCH(int, size);
    QFETCH(quint64, bound);
    QFETCH(int, threads);
    std::mt19937_64 random(quint64(size) * 31 + bound);
    const WaveletMatrix::Values values = randomValues(std::size_t(size), bound, random);
    const WaveletMatrix matrix(values, threads);
    QCOMPARE(matrix.Size(), size);
    // Gives base - 1, base or base + 1, and for a base of 0 gives 0, 1 or 2, so the unsigned
    // subtraction never wraps. From the largest quint32 it can reach 2^32.
    const auto valueNear = [&] {
        // Values at, just off and beyond the ones held, the edges of 32 bits among them.
        const quint64 picks[] = {0, bound, quint64(std::numeric_limits<quint32>::max()),
                                 values.empty() ? 0 : values[random() % values.size()]};
        const quint64 base = picks[random() % 4];
        return base + random() % 3 - std::min<quint64>(base, 1);
    };
    for (int query = 0; query < 400; ++query) {
        const qint64 begin = size == 0 ? 0 : qint64(random() % quint64(size + 1));
        // Short runs mostly, where off-by-ones show; whole-table runs too.
        const qint64 longest = query % 4 == 0 ? size - begin : std::min<qint64>(size - begin, 70);
        // Adding 1 keeps the divisor above zero and lets end equal begin, so empty runs are asked
        // about too.
        const qint64 end = begin + qint64(random() % quint64(longest + 1));
        const quint64 value = valueNear();
        const QByteArray where =
            QStringLiteral("[%1, %2) and %3").arg(begin).arg(end).arg(value).toUtf8();
        QVERIFY2(matrix.CountBelow(begin, end, value) == scanBelow(values, begin, end, value),
                 where);
        QVERIFY2(matrix.NextAbove(begin, end, value) == scanNextAbove(values, begin, end, value),
                 where);
        QVERIFY2(matrix.PreviousBelow(begin, end, value) ==
                     scanPreviousBelow(values, begin, end, value),
                 where);
        if (begin < end) {
            WaveletMatrix::Values run(values.begin() + begin, values.begin() + end);
            std::sort(run.begin(), run.end());
            // k counts from 0 and repeats count separately: in {7, 3, 7}, k = 1 gives 7. An empty
            // run has no valid k, hence the check above.
            const qint64 k = qint64(random() % quint64(end - begin));
            QVERIFY2(matrix.KthSmallest(begin, end, k) == run[std::size_t(k)], where);
        }
    }
}

// Record numbers of ten million rows take 24 bits; the levels hold them in about 3.2 bytes.
void WaveletMatrixTest::memoryPerValue()
{
    std::mt19937_64 random(11);
    const std::size_t size = 1 << 20;
    const WaveletMatrix matrix(randomValues(size, size, random), 2);
    // Values below 2^20 need 20 bits, so the limit is 1.08 * 20 / 8 = 2.7 bytes a value.
    // Multiplying first matters, as 108 / 800 alone is 0 in integers.
    QVERIFY2(matrix.MemoryBytes() < size * 20 * 108 / 800, "more than 1.08 bits a bit");
}

// A build asked to stop between two levels gives nothing rather than a matrix with levels
// missing; one never asked answers as the constructor's.
void WaveletMatrixTest::buildGivesNoneOnceStopped()
{
    std::mt19937_64 random(5);
    const WaveletMatrix::Values values = randomValues(5000, 5000, random);
    int polls = 0;
    QVERIFY(!WaveletMatrix::Build(values, 2, [&] { return ++polls > 3; }));
    // The fourth poll is the first to say stop, so a count of 4 also shows that Build does not ask
    // again afterwards.
    QCOMPARE(polls, 4);
    const std::optional<WaveletMatrix> built =
        WaveletMatrix::Build(values, 2, [] { return false; });
    QVERIFY(built);
    QCOMPARE(built->CountBelow(0, 5000, 2500), scanBelow(values, 0, 5000, 2500));
}

QTEST_GUILESS_MAIN(WaveletMatrixTest)
#include "tst_waveletmatrix.moc"
