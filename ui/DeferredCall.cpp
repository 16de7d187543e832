#include "ui/DeferredCall.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>

#include <deque>
#include <utility>

namespace {
const QEvent::Type callType = static_cast<QEvent::Type>(QEvent::registerEventType());

// One thread's calls. Qt sends the events posted by the start of a pass of its event loop in
// one batch, and sorts by priority only the events posted after that: with one event posted for
// the next call only once the call before it is taken, each call has a batch of its own, and an
// event of normal priority posted meanwhile goes ahead of it.
class Queue : public QObject {
public:
    explicit Queue(QObject* application)
        : QObject(application)
    {
    }

    void Add(QObject& context, std::function<void()> call)
    {
        calls_.push_back({&context, std::move(call)});
        PostNext();
    }

    bool event(QEvent* event) override
    {
        if (event->type() != callType)
            return QObject::event(event);
        posted_ = false;
        while (!calls_.empty() && !calls_.front().Context)
            calls_.pop_front();
        if (calls_.empty())
            return true;
        const std::function<void()> call = std::move(calls_.front().Run);
        calls_.pop_front();
        PostNext();
        call();
        return true;
    }

private:
    struct Call {
        QPointer<QObject> Context;
        std::function<void()> Run;
    };

    void PostNext()
    {
        if (posted_ || calls_.empty())
            return;
        posted_ = true;
        QCoreApplication::postEvent(this, new QEvent(callType), Qt::LowEventPriority);
    }

    std::deque<Call> calls_;
    bool posted_ = false;
};
} // namespace

// Kept by the application, so that it goes, and the event posted for its next call with it,
// while Qt is still there to take that event back.
void DeferredCall::Post(QObject& context, std::function<void()> call)
{
    static QPointer<Queue> queue;
    if (!queue)
        queue = new Queue(QCoreApplication::instance());
    queue->Add(context, std::move(call));
}
