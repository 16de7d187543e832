#include "data/records/WorkerStepHook.h"

#include "core/Exception.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace {
// A hook with its calls under way.
struct Installed {
    WorkerStepHook::Hook Call;
    int CallsUnderWay = 0;
};

std::mutex hookMutex;
std::condition_variable callEnded;
std::shared_ptr<Installed> installed;
} // namespace

// Waits for the calls of the hook it replaces, so that what that hook reaches may go once it is
// replaced, even while a worker that outlived its table is still in it.
void WorkerStepHook::Set(Hook hook)
{
    std::unique_lock lock(hookMutex);
    const std::shared_ptr<Installed> replaced =
        std::exchange(installed, hook ? std::make_shared<Installed>(Installed{std::move(hook)})
                                      : nullptr);
    if (replaced)
        callEnded.wait(lock, [&] { return replaced->CallsUnderWay == 0; });
}

// The hook runs unlocked, so that it may block its worker.
WorkerStepHook::Fault WorkerStepHook::At(const Step& step)
{
    std::shared_ptr<Installed> hook;
    {
        const std::lock_guard lock(hookMutex);
        if (!installed)
            return Fault::None;
        hook = installed;
        ++hook->CallsUnderWay;
    }
    const auto ended = qScopeGuard([&] {
        {
            const std::lock_guard lock(hookMutex);
            --hook->CallsUnderWay;
        }
        callEnded.notify_all();
    });
    return hook->Call(step);
}

Exception WorkerStepHook::Failure(const QString& tableName)
{
    return Exception(QCoreApplication::translate(
                         "WorkerStepHook", "Reading table \"%1\" failed where a test made it fail")
                         .arg(tableName));
}
