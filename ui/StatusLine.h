#pragma once

#include <QString>
#include <QWidget>

// One line of plain text telling the user what the window is doing, cut with an ellipsis when
// it is wider than the line. It never takes the focus, so the control the user types into
// keeps it. Assistive technology sees a status bar named by the text and is told of every
// change, so a screen reader can speak it.
class TStatusLine : public QWidget {
    Q_OBJECT

public:
    explicit TStatusLine(QWidget* parent = nullptr);

    const QString& Text() const { return text_; }
    // Repaints and announces the text only when it differs from the one shown.
    void SetText(const QString& text);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};
