#pragma once

#include <QMetaType>

#include <functional>
#include <utility>

class QObject;

// A single-cast event as a published property holds it: one callable, which an assignment
// replaces. Raising an empty event does nothing.
template <class... Args> class TEvent {
public:
    using Handler = std::function<void(Args...)>;

    TEvent() = default;
    explicit TEvent(Handler handler)
        : handler_(std::move(handler))
    {
    }

    explicit operator bool() const { return static_cast<bool>(handler_); }
    void operator()(Args... args) const
    {
        if (handler_)
            handler_(std::forward<Args>(args)...);
    }

private:
    Handler handler_;
};

using TNotifyEvent = TEvent<QObject*>;
// `Key` is one Unicode code point, passed by reference so a handler could replace it.
using TKeyPressEvent = TEvent<QObject*, char32_t&>;

Q_DECLARE_METATYPE(TNotifyEvent)
Q_DECLARE_METATYPE(TKeyPressEvent)
