#include "data/records/WorkerPriority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace {
// How far below the threads that start it a worker runs.
constexpr int workerNiceness = 10;
} // namespace

void WorkerPriority::LowerThisThread()
{
    setpriority(PRIO_PROCESS, gettid(), workerNiceness);
}

bool WorkerPriority::IsLowered()
{
    return getpriority(PRIO_PROCESS, gettid()) >= workerNiceness;
}
