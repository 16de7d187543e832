/*
 * Holds one line of text, paints it shortened to the current width and announces each change as a
 * change of the accessible name.
 */
#include "ui/StatusLine.h"

#include "ui/AccessibleFactory.h"

#include <QAccessible>
#include <QPainter>

namespace {
// Above and below the text, so the line does not touch what is around it.
constexpr int verticalPadding = 2;
} // namespace

TStatusLine::TStatusLine(QWidget* parent)
    : QWidget(parent)
{
    AccessibleFactory::Install();
    setFocusPolicy(Qt::NoFocus);
}

void TStatusLine::SetText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    update();
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

QSize TStatusLine::sizeHint() const
{
    // Measures the whole text, not the shortened one; a font height of 15 gives 15 + 2 * 2 = 19.
    return QSize(fontMetrics().horizontalAdvance(text_),
                 fontMetrics().height() + 2 * verticalPadding);
}

void TStatusLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // Elided on each paint, so the cut follows a resize while text_ stays whole.
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text_, Qt::ElideRight, width()));
}
