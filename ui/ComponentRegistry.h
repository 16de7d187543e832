#pragma once

#include <QString>

struct QMetaObject;

// The classes a stored layout may name, by class name. A registered class publishes an
// invokable constructor taking its parent: `(QWidget* parent)` for a widget, `(QObject*
// parent)` for anything else. TDBGrid, TSpeedButton, TDataSource and TTable are registered
// from the start; a higher layer registers its own classes before the first form loads.
class ComponentRegistry {
public:
    template <class T> static void Register() { RegisterClass(T::staticMetaObject); }
    static void RegisterClass(const QMetaObject& meta);

    // The class registered as `className`, or nullptr.
    static const QMetaObject* Find(const QString& className);
};
