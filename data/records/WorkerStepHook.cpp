#include "data/records/WorkerStepHook.h"

#include "core/Exception.h"

#include <QCoreApplication>

#include <mutex>

namespace {
std::mutex hookMutex;
WorkerStepHook::Hook stepHook;
} // namespace

void WorkerStepHook::Set(Hook hook)
{
    const std::lock_guard lock(hookMutex);
    stepHook = std::move(hook);
}

// The hook is copied out, so that it runs unlocked and may block its worker.
WorkerStepHook::Fault WorkerStepHook::At(const Step& step)
{
    Hook hook;
    {
        const std::lock_guard lock(hookMutex);
        hook = stepHook;
    }
    return hook ? hook(step) : Fault::None;
}

Exception WorkerStepHook::Failure(const QString& tableName)
{
    return Exception(QCoreApplication::translate(
                         "WorkerStepHook", "Reading table \"%1\" failed where a test made it fail")
                         .arg(tableName));
}
