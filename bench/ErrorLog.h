#pragma once

#include <QStringList>

// Errors that reach the application's handler during a benchmark, kept to fail the run with
// them instead of a message box that nobody closes offscreen.
class ErrorLog {
public:
    ErrorLog();
    ~ErrorLog();
    ErrorLog(const ErrorLog&) = delete;
    ErrorLog& operator=(const ErrorLog&) = delete;

    // Raises the errors seen so far as one Exception.
    void ThrowAny() const;
    const QStringList& Messages() const { return messages_; }

private:
    QStringList messages_;
};
