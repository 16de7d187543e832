#pragma once

#include "core/TimeStamp.h"

#include <functional>

// The local date-and-time clock. Production reads the system clock; tests replace the
// source to step time by the millisecond, across midnight or backwards.
class LocalClock {
public:
    using Source = std::function<TTimeStamp()>;

    static TTimeStamp Now();
    // An empty source restores the system clock.
    static void SetSource(Source source);
};
