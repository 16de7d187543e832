/*
 * Gives the silent abort one fixed message, with no translation.
 */
#include "core/EAbort.h"

EAbort::EAbort()
    : Exception(QStringLiteral("Operation aborted"))
{
}
