/*
 * Keeps one process-wide map from class name to meta object, which RegisterClass extends and Find
 * reads.
 */
#include "ui/ComponentRegistry.h"

#include "data/DataSource.h"
#include "data/Table.h"
#include "ui/DBGrid.h"
#include "ui/SpeedButton.h"

#include <QHash>
#include <QMetaObject>

namespace {
QHash<QString, const QMetaObject*> makeBuiltIns()
{
    QHash<QString, const QMetaObject*> classes;
    for (const QMetaObject* meta : {&TDBGrid::staticMetaObject, &TSpeedButton::staticMetaObject,
                                    &TDataSource::staticMetaObject, &TTable::staticMetaObject})
        classes.insert(QString::fromLatin1(meta->className()), meta);
    return classes;
}

// Built on the first call, so whichever of RegisterClass and Find runs first sees the built-in
// classes.
QHash<QString, const QMetaObject*>& classes()
{
    static QHash<QString, const QMetaObject*> registered = makeBuiltIns();
    return registered;
}
} // namespace

void ComponentRegistry::RegisterClass(const QMetaObject& meta)
{
    // Registering a name again replaces its entry. Only the address is kept, so the meta object
    // must stay alive.
    classes().insert(QString::fromLatin1(meta.className()), &meta);
}

const QMetaObject* ComponentRegistry::Find(const QString& className)
{
    return classes().value(className);
}
