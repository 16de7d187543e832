#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

class QJsonValue;
class QMetaProperty;
class QObject;
class QVariant;
class QWidget;
class TForm;

// Builds a form from its stored layout: a JSON object tree whose nodes hold "name", "class",
// "properties" (setting name to value) and "children". The root describes the form itself.
// Loading creates the children by class name (ComponentRegistry) with the form as owner, then
// sets every node's properties by name in creation order: an object reference names a
// component, an event names a published method of the form, an enumeration or flag names
// its values. Last it fills the form's published component fields by name.
//
// Anything the layout names that does not exist (class, property, value, component, method)
// raises Exception naming the layout and the culprit; the form is then only partly built.
class TFormLoader {
    Q_DECLARE_TR_FUNCTIONS(TFormLoader)

public:
    // Builds `form` from the layout stored in the resource `resource`.
    static void Load(TForm& form, const QString& resource);
    // Builds `form` from the layout text `layout`; `source` names it in errors.
    static void LoadFrom(TForm& form, const QByteArray& layout, const QString& source);

private:
    struct PendingSettings {
        QObject* target;
        QJsonObject properties;
    };

    TFormLoader(TForm& form, QString source);

    void Build(const QJsonObject& root);
    void CheckNode(const QJsonObject& node, const QString& where) const;
    void CreateChildren(const QJsonObject& node, QWidget* parentWidget);
    QObject* CreateComponent(const QJsonObject& node, QWidget* parentWidget);
    void ApplySettings(const PendingSettings& settings);
    void ApplyProperty(QObject* target, const QString& name, const QJsonValue& value);
    QVariant ConvertValue(QObject* target, const QMetaProperty& property,
                          const QJsonValue& value) const;
    QVariant ReferenceValue(QObject* target, const QMetaProperty& property,
                            const QJsonValue& value) const;
    QVariant EventValue(QObject* target, const QMetaProperty& property,
                        const QJsonValue& value) const;
    QVariant EnumerationValue(QObject* target, const QMetaProperty& property,
                              const QJsonValue& value) const;
    void FillPublishedFields();
    [[noreturn]] void Fail(const QString& message) const;

    TForm& form_;
    QString source_;
    QHash<QString, QObject*> components_;
    QList<PendingSettings> pending_;
};
