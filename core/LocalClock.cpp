#include "core/LocalClock.h"

#include <QDateTime>

namespace {
LocalClock::Source& currentSource()
{
    static LocalClock::Source source;
    return source;
}
} // namespace

TTimeStamp LocalClock::Now()
{
    const auto& source = currentSource();
    return source ? source() : TTimeStamp::FromDateTime(QDateTime::currentDateTime());
}

void LocalClock::SetSource(Source source)
{
    currentSource() = std::move(source);
}
