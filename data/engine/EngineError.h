#pragma once

#include "core/Exception.h"

#include <utility>

// A driver's failure with what caused it, so that a data set can tell a lasting fault, which
// reading again only repeats, from a passing one.
class EngineError : public Exception {
public:
    enum class Cause {
        // A writer holds the database locked; the same read may succeed later.
        Locked,
        // What was read is damaged; reading it again fails the same way.
        Damaged,
        // The database changed under the read (another program is writing it); the read
        // succeeds again once the change is seen.
        Changed,
        // One value is larger than the program reads; the record's other values, and the
        // records after it, can still be read.
        TooBig,
        // The read took more work than one read may (a view whose rows are endless or too slow
        // to compute); what it gave before it stopped is sound.
        TooMuchWork,
        Other,
    };

    EngineError(Cause cause, QString message)
        : Exception(std::move(message))
        , cause_(cause)
    {
    }

    Cause Reason() const { return cause_; }

private:
    Cause cause_;
};
