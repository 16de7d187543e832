/*
 * Answers a name query with the line's current text unless the widget has its own accessible name;
 * other queries go to the base class.
 */
#include "ui/StatusLineAccessible.h"

#include "ui/StatusLine.h"

TStatusLineAccessible::TStatusLineAccessible(TStatusLine* line)
    : QAccessibleWidget(line, QAccessible::StatusBar)
{
}

QString TStatusLineAccessible::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
        return static_cast<const TStatusLine*>(widget())->Text();
    return QAccessibleWidget::text(kind);
}
