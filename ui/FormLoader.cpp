/*
 * Builds a form's components from a JSON layout in passes. The whole tree is created first, with
 * each component's properties queued in pending_; only then are the queued properties applied, so
 * that one may refer to a component that comes later in the layout. Last, the form's own pointer
 * properties are filled with the components of the same names. The map components_ serves all the
 * passes: it detects duplicate names, resolves references and supplies the fields. The first error
 * throws an Exception naming the layout, and what was created or set by then is not undone.
 */
#include "ui/FormLoader.h"

#include "core/Event.h"
#include "core/Exception.h"
#include "ui/ComponentRegistry.h"
#include "ui/FontSettings.h"
#include "ui/Form.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaEnum>
#include <QMetaObject>
#include <QMetaProperty>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace {
const QStringList nodeKeys{QStringLiteral("name"), QStringLiteral("class"),
                           QStringLiteral("properties"), QStringLiteral("children")};

QString describe(const QObject* object)
{
    return QStringLiteral("%1 (%2)").arg(object->objectName(),
                                         QString::fromLatin1(object->metaObject()->className()));
}

// The value as an error message quotes it. Lists and objects are written as compact JSON, since
// their QVariants would give an empty string.
QString shown(const QJsonValue& value)
{
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    return value.toVariant().toString();
}

bool isWidgetClass(const QMetaObject& meta)
{
    return meta.inherits(&QWidget::staticMetaObject);
}

// Calls the form's published method `index` with `args` (return slot first) straight through
// the form's own meta-call, so an exception from the handler travels only through our frames.
void invokeFormMethod(const QPointer<TForm>& form, int index, void** args)
{
    // The pointer is null once the form is destroyed, so an event that fires later does nothing.
    if (form)
        form->qt_metacall(QMetaObject::InvokeMetaMethod, index, args);
}
} // namespace

void TFormLoader::Load(TForm& form, const QString& resource)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(tr("The stored layout \"%1\" of %2 cannot be read: %3")
                            .arg(resource, QString::fromLatin1(form.metaObject()->className()),
                                 file.errorString()));
    LoadFrom(form, file.readAll(), resource);
}

void TFormLoader::LoadFrom(TForm& form, const QByteArray& layout, const QString& source)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(layout, &error);
    if (error.error != QJsonParseError::NoError)
        throw Exception(tr("Layout \"%1\" is not valid JSON: %2 at offset %3")
                            .arg(source, error.errorString())
                            .arg(error.offset));
    // A top-level list is valid JSON too, and is refused here.
    if (!document.isObject())
        throw Exception(tr("Layout \"%1\" does not describe a form object").arg(source));
    // The loader lives for this one Build, so names and queued settings do not carry over from one
    // layout to the next.
    TFormLoader(form, source).Build(document.object());
}

TFormLoader::TFormLoader(TForm& form, QString source)
    : form_(form)
    , source_(std::move(source))
{
}

void TFormLoader::Build(const QJsonObject& root)
{
    CheckNode(root, tr("the form"));
    const QString className = root.value(QStringLiteral("class")).toString();
    if (className != QString::fromLatin1(form_.metaObject()->className()))
        Fail(tr("it describes class \"%1\", not the form's class %2")
                 .arg(className, QString::fromLatin1(form_.metaObject()->className())));
    const QString name = root.value(QStringLiteral("name")).toString();
    // A form that has no object name yet takes the layout's; one that has a name must match it
    // exactly.
    if (!form_.objectName().isEmpty() && form_.objectName() != name)
        Fail(tr("it names the form \"%1\", but the form is created as \"%2\"")
                 .arg(name, form_.objectName()));
    form_.setObjectName(name);
    // Entered before any child is created, so that no component can take the form's name and a
    // property can refer to the form.
    components_.insert(form_.objectName(), &form_);
    pending_.append({&form_, root.value(QStringLiteral("properties")).toObject()});
    CreateChildren(root, &form_);
    // The queue runs parents before children, with the form first. Nothing is added to it here, as
    // every component exists by now.
    for (const PendingSettings& settings : std::as_const(pending_))
        ApplySettings(settings);
    // Comes after the settings, so a setter called while they are applied finds the form's fields
    // not yet filled.
    FillPublishedFields();
}

void TFormLoader::CheckNode(const QJsonObject& node, const QString& where) const
{
    for (auto it = node.begin(); it != node.end(); ++it) {
        if (!nodeKeys.contains(it.key()))
            Fail(tr("%1 has an unknown entry \"%2\"").arg(where, it.key()));
    }
    // toString gives an empty string for an entry that is not text, so a name of 5 is reported as
    // missing, just as an absent or empty one is.
    if (node.value(QStringLiteral("name")).toString().isEmpty())
        Fail(tr("%1 has no name").arg(where));
    if (node.value(QStringLiteral("class")).toString().isEmpty())
        Fail(tr("%1 has no class").arg(where));
    if (node.contains(QStringLiteral("properties")) &&
        !node.value(QStringLiteral("properties")).isObject())
        Fail(tr("the properties of %1 are not an object").arg(where));
    if (node.contains(QStringLiteral("children")) &&
        !node.value(QStringLiteral("children")).isArray())
        Fail(tr("the children of %1 are not a list").arg(where));
}

// Creates the components below `node` depth first, each before its own children. A node without
// "children" gives an empty list and ends the recursion.
void TFormLoader::CreateChildren(const QJsonObject& node, QWidget* parentWidget)
{
    const QJsonArray children = node.value(QStringLiteral("children")).toArray();
    for (const QJsonValue& child : children) {
        if (!child.isObject())
            Fail(tr("a child of %1 is not an object")
                     .arg(node.value(QStringLiteral("name")).toString()));
        const QJsonObject childNode = child.toObject();
        QObject* component = CreateComponent(childNode, parentWidget);
        pending_.append({component, childNode.value(QStringLiteral("properties")).toObject()});
        auto* widget = qobject_cast<QWidget*>(component);
        // A component that is no widget cannot be a widget's parent, so widgets nested in it go to
        // the nearest widget above.
        CreateChildren(childNode, widget ? widget : parentWidget);
    }
}

QObject* TFormLoader::CreateComponent(const QJsonObject& node, QWidget* parentWidget)
{
    // Read ahead of CheckNode so that its messages can quote the name when there is one.
    const QString name = node.value(QStringLiteral("name")).toString();
    CheckNode(node, name.isEmpty() ? tr("a component") : QStringLiteral("\"%1\"").arg(name));
    const QString className = node.value(QStringLiteral("class")).toString();
    if (components_.contains(name))
        Fail(tr("the name \"%1\" is used twice").arg(name));
    const QMetaObject* meta = ComponentRegistry::Find(className);
    if (!meta)
        Fail(tr("the class \"%1\" of \"%2\" is not a registered component class")
                 .arg(className, name));
    // newInstance picks the constructor by its argument type: a widget class needs an invokable
    // one taking QWidget*, any other class one taking QObject*. Components that are not widgets
    // are handed the form itself, however deep they are nested. Without a fitting constructor the
    // result is null.
    QObject* component = isWidgetClass(*meta) ? meta->newInstance(Q_ARG(QWidget*, parentWidget))
                                              : meta->newInstance(Q_ARG(QObject*, &form_));
    if (!component)
        Fail(tr("the class \"%1\" of \"%2\" has no invokable constructor taking its "
                "parent")
                 .arg(className, name));
    // The name is set only after construction, so a component's constructor cannot rely on it.
    component->setObjectName(name);
    components_.insert(name, component);
    return component;
}

void TFormLoader::ApplySettings(const PendingSettings& settings)
{
    // A JSON object keeps no order, so settings go in the order the class declares its
    // properties: a class lists a setting after the ones it depends on (Down after
    // GroupIndex).
    QStringList names = settings.properties.keys();
    const QMetaObject* meta = settings.target->metaObject();
    // Property indexes count from the base class up, so inherited settings come before the class's
    // own. An unknown name has index -1, which as unsigned is the largest value and sorts last:
    // ApplyProperty refuses it after the known settings have been written.
    std::stable_sort(names.begin(), names.end(), [meta](const QString& a, const QString& b) {
        return static_cast<unsigned>(meta->indexOfProperty(a.toLatin1().constData())) <
               static_cast<unsigned>(meta->indexOfProperty(b.toLatin1().constData()));
    });
    for (const QString& name : std::as_const(names))
        ApplyProperty(settings.target, name, settings.properties.value(name));
}

void TFormLoader::ApplyProperty(QObject* target, const QString& name, const QJsonValue& value)
{
    const QMetaObject* meta = target->metaObject();
    const int index = meta->indexOfProperty(name.toLatin1().constData());
    if (index < 0)
        Fail(tr("%1 has no property \"%2\"").arg(describe(target), name));
    const QMetaProperty property = meta->property(index);
    if (!property.isWritable())
        Fail(tr("the property \"%1\" of %2 cannot be set").arg(name, describe(target)));
    // write converts the value to the property's type where Qt can and returns false where it
    // cannot, as with the text "abc" for an int.
    if (!property.write(target, ConvertValue(target, property, value)))
        Fail(tr("the property \"%1\" of %2 does not take the value \"%3\"")
                 .arg(name, describe(target), shown(value)));
}

// Turns a JSON value into what the property's type needs. Events, object pointers and enumerations
// are named by text in the layout and have to be looked up; the other kinds go on as plain
// variants.
QVariant TFormLoader::ConvertValue(QObject* target, const QMetaProperty& property,
                                   const QJsonValue& value) const
{
    const QMetaType type = property.metaType();
    if (type == QMetaType::fromType<TNotifyEvent>() ||
        type == QMetaType::fromType<TKeyPressEvent>())
        return EventValue(target, property, value);
    if (type.flags() & QMetaType::PointerToQObject)
        return ReferenceValue(target, property, value);
    if (property.isEnumType())
        return EnumerationValue(target, property, value);
    if (type == QMetaType::fromType<QVariantMap>()) {
        if (!value.isObject())
            Fail(tr("the property \"%1\" of %2 needs an object of settings")
                     .arg(QString::fromLatin1(property.name()), describe(target)));
        // The check goes by the end of the property's name, so "Font" and "TitleFont" are both
        // covered. Other maps of settings pass unchecked.
        if (QByteArray(property.name()).endsWith("Font"))
            FontSettings::Check(
                value.toObject().toVariantMap(),
                tr("Layout \"%1\": %2.%3")
                    .arg(source_, target->objectName(), QString::fromLatin1(property.name())));
    }
    // Numbers, text and booleans are left for the property's write to convert.
    return value.toVariant();
}

QVariant TFormLoader::ReferenceValue(QObject* target, const QMetaProperty& property,
                                     const QJsonValue& value) const
{
    const QString name = value.toString();
    QObject* referenced = components_.value(name);
    // A value that is not text becomes an empty name, which fails here too, as CheckNode lets no
    // component have one.
    if (!referenced)
        Fail(tr("the property \"%1\" of %2 refers to \"%3\", which is not in the "
                "layout")
                 .arg(QString::fromLatin1(property.name()), describe(target), shown(value)));
    // Has to come before the pointer is stored below, because that goes through untyped storage
    // and would accept an object of the wrong class.
    if (!referenced->metaObject()->inherits(property.metaType().metaObject()))
        Fail(
            tr("the property \"%1\" of %2 cannot refer to %3")
                .arg(QString::fromLatin1(property.name()), describe(target), describe(referenced)));
    // The variant is made with the property's own pointer type, so that write takes it without a
    // conversion, and the pointer is then put straight into its storage.
    QVariant reference(property.metaType());
    *static_cast<QObject**>(reference.data()) = referenced;
    return reference;
}

QVariant TFormLoader::EventValue(QObject* target, const QMetaProperty& property,
                                 const QJsonValue& value) const
{
    const bool isKeyPress = property.metaType() == QMetaType::fromType<TKeyPressEvent>();
    const QString method = value.toString();
    const QString signature = method + (isKeyPress ? QStringLiteral("(QObject*,char32_t&)")
                                                   : QStringLiteral("(QObject*)"));
    // The lookup compares whole signatures in normalized form, so for a notify event
    // "Button1Click" must be published as "Button1Click(QObject*)". A method with that name but
    // other parameters is not found.
    const int index = form_.metaObject()->indexOfMethod(
        QMetaObject::normalizedSignature(signature.toLatin1().constData()).constData());
    if (method.isEmpty() || index < 0)
        Fail(tr("the event \"%1\" of %2 names \"%3\", but the form %4 publishes no "
                "method %5")
                 .arg(QString::fromLatin1(property.name()), describe(target), method,
                      QString::fromLatin1(form_.metaObject()->className()), signature));
    // The handlers below capture this guarded pointer and the method's index, never the loader,
    // which is gone by the time an event fires.
    const QPointer<TForm> form(&form_);
    if (isKeyPress)
        return QVariant::fromValue(TKeyPressEvent([form, index](QObject* sender, char32_t& key) {
            // The first slot is for a return value and is null, so none is kept. The key goes by
            // address, which lets the handler's change reach the caller.
            void* args[] = {nullptr, &sender, &key};
            invokeFormMethod(form, index, args);
        }));
    return QVariant::fromValue(TNotifyEvent([form, index](QObject* sender) {
        void* args[] = {nullptr, &sender};
        invokeFormMethod(form, index, args);
    }));
}

QVariant TFormLoader::EnumerationValue(QObject* target, const QMetaProperty& property,
                                       const QJsonValue& value) const
{
    const QMetaEnum enumeration = property.enumerator();
    QStringList names;
    // A flag property takes a list of names or a single one. A list given to a plain enumeration
    // becomes an empty name and is refused below.
    if (enumeration.isFlag() && value.isArray()) {
        for (const QJsonValue& name : value.toArray())
            names.append(name.toString());
    } else {
        names.append(value.toString());
    }
    int combined = 0;
    for (const QString& name : std::as_const(names)) {
        bool known = false;
        const int part = enumeration.keyToValue(name.toLatin1().constData(), &known);
        if (!known)
            Fail(tr("the property \"%1\" of %2 has no value \"%3\"")
                     .arg(QString::fromLatin1(property.name()), describe(target), name));
        // Flags of value 1 and 4 combine to 5, and an empty list stays 0. A plain enumeration has
        // one name, so this is just its value.
        combined |= part;
    }
    // The variant copies its content from the int's storage, so this relies on the property's type
    // being stored as an int.
    return QVariant(property.metaType(), &combined);
}

void TFormLoader::FillPublishedFields()
{
    const QMetaObject* meta = form_.metaObject();
    // Starting at TForm's property count skips what TForm and its bases declare and leaves the
    // subclass's own properties.
    for (int i = TForm::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty field = meta->property(i);
        // Only writable object pointers count as component fields; a subclass may publish other
        // properties freely.
        if (!(field.metaType().flags() & QMetaType::PointerToQObject) || !field.isWritable())
            continue;
        const QString name = QString::fromLatin1(field.name());
        QObject* component = components_.value(name);
        // A field needs a component of exactly its name, and the form's own entry does not count
        // as one.
        if (!component || component == &form_)
            Fail(tr("the form's field \"%1\" has no component of that name").arg(name));
        if (!component->metaObject()->inherits(field.metaType().metaObject()))
            Fail(tr("the form's field \"%1\" cannot hold %2").arg(name, describe(component)));
        QVariant reference(field.metaType());
        *static_cast<QObject**>(reference.data()) = component;
        field.write(&form_, reference);
    }
}

// Does not return: callers go on to use the pointer or index they have just tested, so this must
// keep throwing.
void TFormLoader::Fail(const QString& message) const
{
    throw Exception(tr("Layout \"%1\": %2").arg(source_, message));
}
