#pragma once

#include "core/Exception.h"

// A driver lost its connection to the database (a server restarted, a session ended by an
// administrator): nothing more can be read through that connection, and the same error would
// come back from every read until the table is opened again, which connects anew.
class EConnectionLost : public Exception {
public:
    using Exception::Exception;
};
