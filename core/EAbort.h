#pragma once

#include "core/Exception.h"

// The silent abort: leaves a step early, and the error display shows nothing for it.
class EAbort : public Exception {
public:
    EAbort();
};
