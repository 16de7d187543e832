/*
 * Wraps Qt's event delivery in a try block and turns whatever escapes a handler into an error
 * report.
 */
#include "ui/GuardedApplication.h"

#include "core/Exception.h"
#include "ui/Application.h"

TGuardedApplication::TGuardedApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool TGuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        TApplication::HandleException(error);
    } catch (...) {
        TApplication::HandleException(Exception(TApplication::tr("An unknown error occurred")));
    }
    // The real result is lost with the exception, so the event counts as handled.
    return true;
}
