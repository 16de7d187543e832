#pragma once

// The workers that read a whole table run below the UI thread, so that a key typed meanwhile
// gets its core at once while they use every other.
class WorkerPriority {
public:
    // Lowers the calling thread; the threads it starts afterwards inherit it.
    static void LowerThisThread();
    // Whether the calling thread runs as low as a worker (or the whole process as low or lower).
    static bool IsLowered();
};
