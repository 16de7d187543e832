#pragma once

#include "core/TimeStamp.h"

#include <QtGlobal>

#include <functional>
#include <optional>

// The local date-and-time clock. Production reads the system clock; tests replace the
// source to step time by the millisecond, across midnight or backwards.
class LocalClock {
public:
    using Source = std::function<TTimeStamp()>;

    static TTimeStamp Now();
    // An empty source restores the system clock. On the calling thread, event time stamps are
    // mapped to the new clock afresh.
    static void SetSource(Source source);

    // While a Delivery lives on a thread, Now() on that thread reads when the input event being
    // delivered was made, not when it is handled, so a key typed while the window was busy
    // keeps its place in time. An event's time stamp counts milliseconds from an epoch of its
    // own (the display server's); it is mapped to the clock by the smallest lag between the two
    // yet seen, that of a promptly delivered event. A stamp of 0 is unknown: Now() reads the
    // clock.
    class Delivery {
    public:
        explicit Delivery(quint64 eventTimestamp);
        ~Delivery();
        Delivery(const Delivery&) = delete;
        Delivery& operator=(const Delivery&) = delete;

    private:
        std::optional<TTimeStamp> outer_;
    };
};
