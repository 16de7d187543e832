/*
 * Splits a local date-time into a day number and milliseconds, and measures the distance between
 * two such stamps.
 */
#include "core/TimeStamp.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace {
constexpr qint64 MillisecondsPerDay = 24LL * 60 * 60 * 1000;
}

TTimeStamp TTimeStamp::FromDateTime(const QDateTime& local)
{
    static const qint64 dayZero = QDate(1, 1, 1).toJulianDay() - 1;
    return {local.time().msecsSinceStartOfDay(),
            static_cast<qint32>(local.date().toJulianDay() - dayZero)};
}

qint64 TTimeStamp::MillisecondsBetween(const TTimeStamp& from, const TTimeStamp& to)
{
    // Widening each first operand keeps the differences from overflowing 32 bits.
    return (qint64{to.Date} - from.Date) * MillisecondsPerDay + (qint64{to.Time} - from.Time);
}
