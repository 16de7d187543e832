#pragma once

#include <QString>

#include <functional>

class Exception;

// A seam for tests: the workers that read a whole table (the record counter and the builds of
// locate indexes) call At before every step, where a test may make the step fail or stop; a
// refresh's read calls it once before it reads, where a test may hold it. One
// hook for the process, called on the workers' threads.
class WorkerStepHook {
public:
    // A refresh's read, as Step::Field.
    static constexpr int Refresh = -2;
    // A step of field Field's build (Field >= 0) or of the count (Field -1): before reading
    // range Range, before sorting (Range -1), before building the ranks of the index sorted
    // (Range -2), or before reading the field's kept index back (Range -3: failing or stopping
    // it reads nothing back); or a refresh's read (Field Refresh, Range 0).
    struct Step {
        int Field;
        int Range;
    };
    enum class Fault { None, Fail, Stop };
    using Hook = std::function<Fault(const Step&)>;

    // An empty hook lets every step run.
    static void Set(Hook hook);
    static Fault At(const Step& step);
    // What a step that a test made fail raises, naming the table read.
    static Exception Failure(const QString& tableName);
};
