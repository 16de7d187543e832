/*
 * Sets a worker step hook that blocks the calling thread at a step whose Field is -1 until the
 * flag is raised; other steps pass straight through.
 */
#include "HeldCount.h"

#include "data/records/WorkerStepHook.h"

HeldCount::HeldCount()
{
    WorkerStepHook::Set([this](const WorkerStepHook::Step& step) {
        if (step.Field == -1) {
            std::unique_lock lock(mutex_);
            released_.wait(lock, [this] { return free_; });
        }
        return WorkerStepHook::Fault::None;
    });
}

HeldCount::~HeldCount()
{
    // Wakes blocked threads first; clearing the hook alone would leave them waiting.
    Release();
    WorkerStepHook::Set({});
}

void HeldCount::Release()
{
    {
        const std::lock_guard lock(mutex_);
        free_ = true;
    }
    released_.notify_all();
}
