/*
 * Sets up a top-level window from its stored layout, runs its creation and destruction events, and
 * converts between outer frame and client sizes. Construct loads, arranges and then fires
 * OnCreate, in that order, because the loader is what binds the handler and makes the components
 * it works with.
 */
#include "ui/Form.h"

#include "ui/AccessibleFactory.h"
#include "ui/Application.h"
#include "ui/FontSettings.h"
#include "ui/FormLoader.h"

#include <QCloseEvent>
#include <QPalette>

#include <utility>

namespace {
QPalette::ColorRole roleOf(TColor color)
{
    switch (color) {
    case Controls::clBtnFace:
        return QPalette::Button;
    case Controls::clWindow:
        return QPalette::Base;
    case Controls::clWindowText:
        return QPalette::WindowText;
    case Controls::clHighlight:
        return QPalette::Highlight;
    case Controls::clHighlightText:
        return QPalette::HighlightedText;
    }
    // A colour not listed above is shown as a button face.
    return QPalette::Button;
}
} // namespace

TForm::TForm(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    AccessibleFactory::Install();
    SetColor(color_);
}

TForm::~TForm() = default;

void TForm::Construct()
{
    TFormLoader::Load(*this, LayoutResource());
    ArrangeControls();
    const TNotifyEvent handler = onCreate_;
    TApplication::Guard([this, &handler] { handler(this); });
}

void TForm::Destroy()
{
    // The flag is set before the handler runs, so a handler that calls Destroy again returns here.
    if (std::exchange(destroyed_, true))
        return;
    const TNotifyEvent handler = onDestroy_;
    TApplication::Guard([this, &handler] { handler(this); });
}

QString TForm::LayoutResource() const
{
    return QStringLiteral(":/forms/") + QString::fromLatin1(metaObject()->className()).toUpper();
}

void TForm::SetWidth(int value)
{
    resize(value - 2 * FrameWidth, height());
}

void TForm::SetHeight(int value)
{
    // An outer Height of 240 leaves 240 - 8 - 19 = 213 pixels of client area.
    resize(width(), value - 2 * FrameWidth - CaptionHeight);
}

void TForm::SetColor(TColor value)
{
    color_ = value;
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(roleOf(value)));
    setPalette(colours);
    setAutoFillBackground(true);
}

void TForm::SetFont(const QVariantMap& settings)
{
    fontSettings_ = settings;
    // Works from the form's present font, so a second call without Name keeps the family set by
    // the first.
    setFont(FontSettings::Apply(settings, font()));
}

void TForm::ArrangeControls()
{
    int top = 0;
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control->property("Align").value<TAlign>() != Controls::alTop)
            continue;
        // Stacks in child order: heights 30 and 20 give tops 0 and 30.
        control->setGeometry(0, top, width(), control->height());
        top += control->height();
    }
}

void TForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ArrangeControls();
}

void TForm::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        emit Closed();
}
