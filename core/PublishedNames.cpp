/*
 * Reads and assigns Qt properties by name through the meta-object, turning a failed lookup, type
 * check or write into an Exception that names the property. Both methods find the property with
 * publishedProperty, then check its type before touching the value, so a mismatch is reported
 * rather than converted.
 */
#include "core/PublishedNames.h"

#include "core/Exception.h"

#include <QMetaProperty>
#include <QObject>

namespace {
QString describe(const QObject* object)
{
    const QString className = QString::fromLatin1(object->metaObject()->className());
    return object->objectName().isEmpty()
               ? className
               : QStringLiteral("%1 (%2)").arg(object->objectName(), className);
}

QMetaProperty publishedProperty(const QObject* object, const char* name)
{
    // This comes first because describe, used in the later messages, dereferences the object.
    if (!object)
        throw Exception(PublishedNames::tr("No object to read the property \"%1\" from")
                            .arg(QString::fromLatin1(name)));
    const QMetaObject* meta = object->metaObject();
    const int index = meta->indexOfProperty(name);
    // The lookup includes inherited properties; a negative index means that none has this name.
    if (index < 0)
        throw Exception(PublishedNames::tr("%1 has no published property \"%2\"")
                            .arg(describe(object), QString::fromLatin1(name)));
    return meta->property(index);
}
} // namespace

QObject* PublishedNames::ReadObject(const QObject* object, const char* name)
{
    const QMetaProperty property = publishedProperty(object, name);
    if (!(property.metaType().flags() & QMetaType::PointerToQObject))
        throw Exception(PublishedNames::tr("The property \"%1\" of %2 holds no object reference")
                            .arg(QString::fromLatin1(name), describe(object)));
    const QVariant value = property.read(object);
    // The variant stores the pointer itself, so constData() is the address of that pointer. The
    // cast relies on the PointerToQObject check above.
    return *static_cast<QObject* const*>(value.constData());
}

void PublishedNames::AssignEventValue(QObject* object, const char* name, const QVariant& event)
{
    const QMetaProperty property = publishedProperty(object, name);
    // QMetaProperty::write may convert a value of another type, so the types must match exactly: a
    // TKeyPressEvent is refused for a TNotifyEvent property.
    if (property.metaType() != event.metaType())
        throw Exception(PublishedNames::tr("The property \"%1\" of %2 is not an event of kind %3")
                            .arg(QString::fromLatin1(name), describe(object),
                                 QString::fromLatin1(event.metaType().name())));
    if (!property.isWritable() || !property.write(object, event))
        throw Exception(PublishedNames::tr("The event \"%1\" of %2 cannot be assigned")
                            .arg(QString::fromLatin1(name), describe(object)));
}
