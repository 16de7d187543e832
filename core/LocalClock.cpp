#include "core/LocalClock.h"

#include <QDateTime>

namespace {
constexpr qint64 MillisecondsPerDay = 24LL * 60 * 60 * 1000;
// An event handled this much later than the most prompt one seen is no event held up by a busy
// window but a new epoch (the clock set forward, another display server): it becomes the new
// measure of promptness.
constexpr qint64 LongestStallMs = 60'000;

LocalClock::Source& currentSource()
{
    static LocalClock::Source source;
    return source;
}

// Each thread that delivers events keeps its own measure and its own event in delivery.
struct DeliveryState {
    std::optional<qint64> promptLag; // clock minus event time, for the most prompt event seen
    std::optional<TTimeStamp> delivering;
};

DeliveryState& deliveryState()
{
    thread_local DeliveryState state;
    return state;
}

TTimeStamp clockReading()
{
    const auto& source = currentSource();
    return source ? source() : TTimeStamp::FromDateTime(QDateTime::currentDateTime());
}

qint64 absoluteMilliseconds(const TTimeStamp& stamp)
{
    return qint64{stamp.Date} * MillisecondsPerDay + stamp.Time;
}

TTimeStamp fromAbsoluteMilliseconds(qint64 milliseconds)
{
    return {static_cast<qint32>(milliseconds % MillisecondsPerDay),
            static_cast<qint32>(milliseconds / MillisecondsPerDay)};
}
} // namespace

TTimeStamp LocalClock::Now()
{
    const auto& delivering = deliveryState().delivering;
    return delivering ? *delivering : clockReading();
}

void LocalClock::SetSource(Source source)
{
    currentSource() = std::move(source);
    // Another clock: how promptly events arrive is measured against it afresh.
    deliveryState().promptLag.reset();
}

LocalClock::Delivery::Delivery(quint64 eventTimestamp)
    : outer_(deliveryState().delivering)
{
    if (eventTimestamp == 0)
        return;
    DeliveryState& state = deliveryState();
    const qint64 made = static_cast<qint64>(eventTimestamp);
    const qint64 lag = absoluteMilliseconds(clockReading()) - made;
    std::optional<qint64>& prompt = state.promptLag;
    if (!prompt || lag < *prompt || lag - *prompt > LongestStallMs)
        prompt = lag;
    state.delivering = fromAbsoluteMilliseconds(made + *prompt);
}

LocalClock::Delivery::~Delivery()
{
    deliveryState().delivering = outer_;
}
