/*
 * Tests a time stamp made of a day number and the milliseconds since midnight, and the replaceable
 * clock that hands such stamps out. The first tests compare conversions and differences with known
 * values across calendar boundaries. The later ones put a fixed or hand-moved source behind the
 * clock and put the system's back by setting an empty one. The delivery test checks that, while an
 * event is being handled, the clock can read the moment the event was made.
 */
#include "core/LocalClock.h"
#include "core/TimeStamp.h"

#include <QDateTime>
#include <QTest>

class TimeStampTest : public QObject {
    Q_OBJECT

private slots:
    void dayNumber_data();
    void dayNumber();
    void gap_data();
    void gap();
    void clockSourceIsReplaceable();
    void deliveryReadsWhenTheEventWasMade_data();
    void deliveryReadsWhenTheEventWasMade();
};

void TimeStampTest::dayNumber_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("day");
    // Day 1 is 1 January of year 1, so numbers start at one, not zero.
    QTest::newRow("first day of year 1") << QDate(1, 1, 1) << 1;
    QTest::newRow("end of year 1") << QDate(1, 12, 31) << 365;
    // Three ordinary years, January and 29 days of February: 1095 + 31 + 29 = 1155.
    QTest::newRow("leap day 4") << QDate(4, 2, 29) << 3 * 365 + 31 + 29;
    QTest::newRow("leap day 2000") << QDate(2000, 2, 29) << 730179;
    QTest::newRow("1 January 1900") << QDate(1900, 1, 1) << 693596;
    QTest::newRow("this century") << QDate(2026, 12, 22) << 739972;
}

void TimeStampTest::dayNumber()
{
    QFETCH(QDate, date);
    QFETCH(int, day);
    const TTimeStamp stamp = TTimeStamp::FromDateTime(QDateTime(date, QTime(13, 14, 15, 16)));
    QCOMPARE(stamp.Date, day);
    // 13:14:15.016 is 47,655,016 ms after midnight; the time part does not depend on the date.
    QCOMPARE(stamp.Time, ((13 * 60 + 14) * 60 + 15) * 1000 + 16);
}

void TimeStampTest::gap_data()
{
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("to");
    QTest::addColumn<qint64>("milliseconds");
    const auto at = [](int y, int m, int d, int h, int min, int s, int ms) {
        return QDateTime(QDate(y, m, d), QTime(h, min, s, ms));
    };
    QTest::newRow("same second") << at(2026, 5, 1, 10, 0, 0, 0) << at(2026, 5, 1, 10, 0, 0, 999)
                                 << qint64{999};
    // The time of day falls while the day number rises by one: 86,400,000 + 300 - 86,399,500 =
    // 800.
    QTest::newRow("across midnight")
        << at(2026, 5, 1, 23, 59, 59, 500) << at(2026, 5, 2, 0, 0, 0, 300) << qint64{800};
    QTest::newRow("across month end")
        << at(2024, 2, 29, 23, 59, 59, 999) << at(2024, 3, 1, 0, 0, 0, 0) << qint64{1};
    QTest::newRow("across year end")
        << at(2025, 12, 31, 23, 59, 59, 0) << at(2026, 1, 1, 0, 0, 1, 0) << qint64{2000};
    QTest::newRow("a day and a bit")
        << at(2026, 5, 1, 12, 0, 0, 0) << at(2026, 5, 2, 12, 0, 0, 1) << qint64{86'400'001};
    QTest::newRow("backwards") << at(2026, 5, 1, 12, 0, 1, 0) << at(2026, 5, 1, 12, 0, 0, 0)
                               << qint64{-1000};
    // From the first to the last millisecond of years 1 to 9999 is 315,537,897,599,999 ms, far
    // beyond 32 bits, so the result has to be computed in 64.
    QTest::newRow("whole range does not overflow")
        << at(1, 1, 1, 0, 0, 0, 0) << at(9999, 12, 31, 23, 59, 59, 999)
        << qint64{3'652'059} * 86'400'000 - 1;
}

void TimeStampTest::gap()
{
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    QFETCH(qint64, milliseconds);
    QCOMPARE(TTimeStamp::MillisecondsBetween(TTimeStamp::FromDateTime(from),
                                             TTimeStamp::FromDateTime(to)),
             milliseconds);
}

void TimeStampTest::clockSourceIsReplaceable()
{
    const TTimeStamp fixed{1234, 567};
    LocalClock::SetSource([&] { return fixed; });
    QCOMPARE(LocalClock::Now(), fixed);
    LocalClock::SetSource({});
    const TTimeStamp now = LocalClock::Now();
    // Only the day is compared, since the milliseconds move on between the two readings.
    QCOMPARE(now.Date, TTimeStamp::FromDateTime(QDateTime::currentDateTime()).Date);
}

void TimeStampTest::deliveryReadsWhenTheEventWasMade_data()
{
    QTest::addColumn<qint64>("handledAfter"); // ms on the clock after a promptly handled event
    QTest::addColumn<quint64>("stamp");       // the next event's time stamp; the first had 5000
    QTest::addColumn<qint64>("reads");        // what Now() reads while it is delivered
    // The clock has moved 3000 ms but the event stamps only 100, so the event was made 100 ms
    // after the first and waited for the rest.
    QTest::newRow("held up by a busy window") << qint64{3000} << quint64{5100} << qint64{100};
    QTest::newRow("handled promptly") << qint64{100} << quint64{5100} << qint64{100};
    // Going by the stamps this event would lie 300 ms after the start, yet the clock stands at
    // 100; the reading must not run ahead of the clock.
    QTest::newRow("more promptly than the first") << qint64{100} << quint64{5300} << qint64{100};
    // Here clock and stamps disagree by 60,900 ms, too much to count as waiting, so the clock's
    // own reading stands.
    QTest::newRow("a minute late: another epoch")
        << qint64{61'000} << quint64{5100} << qint64{61'000};
    QTest::newRow("no time stamp") << qint64{3000} << quint64{0} << qint64{3000};
}

void TimeStampTest::deliveryReadsWhenTheEventWasMade()
{
    QFETCH(qint64, handledAfter);
    QFETCH(quint64, stamp);
    QFETCH(qint64, reads);
    // One minute before midnight, so that the 61,000 ms row also crosses into the next day.
    const TTimeStamp start{23 * 3600 * 1000 + 59 * 60 * 1000, 739'000};
    TTimeStamp now = start;
    LocalClock::SetSource([&] { return now; });
    {
        // Ties stamp 5000 to the start time; the stamp of the second delivery is measured against
        // this pair.
        const LocalClock::Delivery prompt(5000);
        QCOMPARE(LocalClock::Now(), start);
    }
    now.Time += static_cast<qint32>(handledAfter);
    // Keeps the time below one day: 86,340,000 + 61,000 becomes 1,000 on the following day.
    if (now.Time >= 86'400'000) {
        now.Time -= 86'400'000;
        ++now.Date;
    }
    {
        const LocalClock::Delivery late(stamp);
        QCOMPARE(TTimeStamp::MillisecondsBetween(start, LocalClock::Now()), reads);
    }
    // The shifted reading lasts only as long as the Delivery object; after its scope the clock
    // reads the source again.
    QCOMPARE(LocalClock::Now(), now);
    // The source refers to a local variable, so it must be removed before the function returns.
    LocalClock::SetSource({});
}

QTEST_GUILESS_MAIN(TimeStampTest)
#include "tst_timestamp.moc"
