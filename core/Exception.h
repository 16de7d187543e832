#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The one error type every layer raises. Its message is meant for the user: it names the
// alias, file, table, field or value at fault, so the error display can show it as it is.
class Exception : public std::exception {
public:
    explicit Exception(QString message);

    const QString& Message() const noexcept { return message_; }
    // The message in UTF-8, for std::exception's callers.
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};
