/*
 * Gathers errors from the application's sink and throws them joined by newlines.
 */
#include "bench/ErrorLog.h"

#include "core/Exception.h"
#include "ui/Application.h"

ErrorLog::ErrorLog()
{
    TApplication::SetErrorSink([this](const QString& message) { messages_ << message; });
}

ErrorLog::~ErrorLog()
{
    // The sink captured `this`, which is about to dangle.
    TApplication::SetErrorSink({});
}

void ErrorLog::ThrowAny() const
{
    if (!messages_.isEmpty())
        throw Exception(messages_.join(u'\n'));
}
