#pragma once

#include <QAccessibleWidget>

class TSpeedButton;

// A TSpeedButton as assistive technology sees it: a button named by its caption with a press
// action. In a group (GroupIndex > 0) it is a toggle: checkable, checked and pressed while
// down, with a toggle action as well. Both actions do what a click does.
//
// Qt 6.4's AT-SPI bridge has no toggle-button role: it reports this as a push button whose
// "checked" and "pressed" states say whether it is down.
class TSpeedButtonAccessible : public QAccessibleWidget {
public:
    explicit TSpeedButtonAccessible(TSpeedButton* button);

    QString text(QAccessible::Text kind) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    TSpeedButton* Button() const;
};
