#pragma once

#include <QtGlobal>

class QDateTime;

// A local date and time to the millisecond, in the two fields the search controller keeps.
struct TTimeStamp {
    qint32 Time = 0; // milliseconds since local midnight
    qint32 Date = 0; // one plus the days since 1 January of year 1 (proleptic Gregorian)

    static TTimeStamp FromDateTime(const QDateTime& local);
    // Milliseconds from `from` to `to`, whole days included; negative when `to` is earlier.
    static qint64 MillisecondsBetween(const TTimeStamp& from, const TTimeStamp& to);

    friend bool operator==(const TTimeStamp&, const TTimeStamp&) = default;
};
