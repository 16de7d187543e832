/*
 * Presents the button's caption, group and down state to assistive technology, reading them from
 * the widget on each query, so nothing here can go stale. Requested actions go back through the
 * button's own Click.
 */
#include "ui/SpeedButtonAccessible.h"

#include "ui/SpeedButton.h"

namespace {
// The caption as spoken: a mnemonic's '&' is not read, a doubled one is one '&'.
QString withoutMnemonic(const QString& caption)
{
    QString spoken;
    spoken.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // Skips the '&' and takes the next character as it is, so "Save && E&xit" becomes "Save &
        // Exit"; a lone '&' at the end is dropped.
        if (caption[i] == u'&' && ++i == caption.size())
            break;
        spoken.append(caption[i]);
    }
    return spoken;
}
} // namespace

TSpeedButtonAccessible::TSpeedButtonAccessible(TSpeedButton* button)
    : QAccessibleWidget(button, QAccessible::Button)
{
}

QString TSpeedButtonAccessible::text(QAccessible::Text kind) const
{
    // An accessible name set on the widget wins over the caption.
    if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
        return withoutMnemonic(Button()->Caption());
    return QAccessibleWidget::text(kind);
}

QAccessible::State TSpeedButtonAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    if (Button()->GroupIndex() != 0) {
        state.checkable = true;
        state.checked = Button()->Down();
        state.pressed = Button()->Down();
    }
    return state;
}

QStringList TSpeedButtonAccessible::actionNames() const
{
    if (!widget()->isEnabled())
        return {};
    if (Button()->GroupIndex() == 0)
        return {pressAction()};
    return {pressAction(), toggleAction()};
}

void TSpeedButtonAccessible::doAction(const QString& actionName)
{
    // The list is empty for a disabled button, so this test also keeps a disabled one from being
    // clicked.
    if (actionNames().contains(actionName))
        Button()->Click();
}

TSpeedButton* TSpeedButtonAccessible::Button() const
{
    return static_cast<TSpeedButton*>(widget());
}
