#pragma once

#include "core/Exception.h"

// A database holds several tables and views and none of them was asked for by a name it has:
// which one to show is the user's to choose. The message lists them and says how to choose.
class ENoTableNamed : public Exception {
public:
    using Exception::Exception;
};
