/*
 * Turns mouse input into clicks and keeps the down state exclusive within a group. A left press
 * only sinks the button; releasing it inside calls Click, which asks SetDown for the flip and then
 * runs the handler. SetDown raises the siblings, repaints and announces the change.
 */
#include "ui/SpeedButton.h"

#include "ui/AccessibleFactory.h"
#include "ui/Application.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

TSpeedButton::TSpeedButton(QWidget* parent)
    : QWidget(parent)
{
    AccessibleFactory::Install();
    setFocusPolicy(Qt::NoFocus);
}

void TSpeedButton::SetCaption(const QString& value)
{
    caption_ = value;
    update();
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

void TSpeedButton::SetGroupIndex(int value)
{
    groupIndex_ = value;
    if (groupIndex_ == 0)
        down_ = false;
    update();
}

void TSpeedButton::SetDown(bool value)
{
    // An unchanged value stops here, so it is neither repainted nor announced again.
    if (groupIndex_ == 0 || value == down_)
        return;
    if (!value && !allowAllUp_)
        return;
    down_ = value;
    if (down_)
        ReleaseGroupSiblings();
    update();
    AnnounceDown();
}

void TSpeedButton::Click()
{
    // Without AllowAllUp, SetDown refuses to raise a down button, but the handler below still
    // runs.
    if (groupIndex_ != 0)
        SetDown(!down_);
    // The local copy keeps the running handler alive if it assigns a new OnClick.
    const TNotifyEvent handler = onClick_;
    TApplication::Guard([this, &handler] { handler(this); });
}

QSize TSpeedButton::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(caption_) + 16, fontMetrics().height() + 12);
}

void TSpeedButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    option.initFrom(this);
    option.text = caption_;
    option.state |= (down_ || pressed_) ? QStyle::State_Sunken : QStyle::State_Raised;
    if (down_)
        option.state |= QStyle::State_On;
    painter.drawControl(QStyle::CE_PushButton, option);
}

void TSpeedButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    update();
}

void TSpeedButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressed_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Cleared before Click, so the button does not stay sunken while the handler runs. A release
    // outside the button ends the press without a click.
    pressed_ = false;
    update();
    if (rect().contains(event->position().toPoint()))
        Click();
}

void TSpeedButton::ReleaseGroupSiblings()
{
    if (!parentWidget())
        return;
    for (auto* sibling : parentWidget()->findChildren<TSpeedButton*>(Qt::FindDirectChildrenOnly)) {
        if (sibling != this && sibling->groupIndex_ == groupIndex_ && sibling->down_) {
            // Written directly because SetDown(false) would be refused on a sibling without
            // AllowAllUp.
            sibling->down_ = false;
            sibling->update();
            sibling->AnnounceDown();
        }
    }
}

void TSpeedButton::AnnounceDown()
{
    QAccessible::State changed;
    // These bits mark which states changed, not their new values, so down_ must be set before this
    // call.
    changed.checked = true;
    changed.pressed = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}
