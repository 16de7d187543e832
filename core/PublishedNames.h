#pragma once

#include <QCoreApplication>

#include <QVariant>

class QObject;

// By-name access to an object's published (Q_PROPERTY) properties and events: the run-time
// type information that lets a controller attach to any component by two names.
class PublishedNames {
    Q_DECLARE_TR_FUNCTIONS(PublishedNames)

public:
    // The object held by the object-reference property `name`, or nullptr when it is empty.
    // Raises Exception when `object` has no such property or it holds no object reference.
    static QObject* ReadObject(const QObject* object, const char* name);

    // Assigns `event` to the event property `name`, replacing the handler it had.
    // Raises Exception when `object` has no such property, it is of another event kind or
    // it refuses the value.
    template <class Event>
    static void AssignEvent(QObject* object, const char* name, const Event& event)
    {
        AssignEventValue(object, name, QVariant::fromValue(event));
    }

private:
    static void AssignEventValue(QObject* object, const char* name, const QVariant& event);
};
