#pragma once

#include <functional>

class QObject;

// Work the window takes on in steps of its own (the rows a count adds, the columns widened over
// a whole table): calls made one at a time, in the order posted, each on a later pass of the
// thread's event loop than the one before it, and behind every event of normal priority posted
// by the time it runs. So a search's answer posted while one of them runs lands before the next.
// A call whose `context` is destroyed first is dropped. Posted and called on the application's
// thread, the thread of `context`.
class DeferredCall {
public:
    static void Post(QObject& context, std::function<void()> call);
};
