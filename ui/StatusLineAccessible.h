#pragma once

#include <QAccessibleWidget>

class TStatusLine;

// A TStatusLine as assistive technology sees it: a status bar whose name is the text shown.
class TStatusLineAccessible : public QAccessibleWidget {
public:
    explicit TStatusLineAccessible(TStatusLine* line);

    QString text(QAccessible::Text kind) const override;
};
