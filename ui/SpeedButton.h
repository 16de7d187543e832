#pragma once

#include "core/Event.h"

#include <QString>
#include <QWidget>

// A flat toggle button that never takes the keyboard focus: clicking it leaves the focus
// where it was, so typing into the focused control goes on.
//
// Group rules: GroupIndex 0 never stays down. Buttons with the same GroupIndex (> 0) and the
// same parent are exclusive: one going down puts the others up. A down button goes up on a
// click, or on `Down = false`, only with AllowAllUp; so a button alone in its group with
// AllowAllUp flips on every click. The flip happens before OnClick, whose sender is the
// button.
class TSpeedButton : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(int GroupIndex READ GroupIndex WRITE SetGroupIndex)
    Q_PROPERTY(bool AllowAllUp READ AllowAllUp WRITE SetAllowAllUp)
    Q_PROPERTY(bool Down READ Down WRITE SetDown)
    Q_PROPERTY(TNotifyEvent OnClick READ OnClick WRITE SetOnClick)

public:
    Q_INVOKABLE explicit TSpeedButton(QWidget* parent = nullptr);

    int Left() const { return x(); }
    void SetLeft(int value) { move(value, y()); }
    int Top() const { return y(); }
    void SetTop(int value) { move(x(), value); }
    int Width() const { return width(); }
    void SetWidth(int value) { resize(value, height()); }
    int Height() const { return height(); }
    void SetHeight(int value) { resize(width(), value); }

    QString Caption() const { return caption_; }
    void SetCaption(const QString& value);
    int GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int value);
    bool AllowAllUp() const { return allowAllUp_; }
    void SetAllowAllUp(bool value) { allowAllUp_ = value; }
    bool Down() const { return down_; }
    // Refused (left as it was) where the group rules forbid the change.
    void SetDown(bool value);

    TNotifyEvent OnClick() const { return onClick_; }
    void SetOnClick(const TNotifyEvent& event) { onClick_ = event; }

    // What a mouse click does: the group rules' flip, then OnClick. Errors from OnClick go to
    // TApplication::HandleException.
    void Click();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ReleaseGroupSiblings();
    // Tells assistive technology that Down, which it reads as checked and pressed, changed.
    void AnnounceDown();

    QString caption_;
    int groupIndex_ = 0;
    bool allowAllUp_ = false;
    bool down_ = false;
    bool pressed_ = false;
    TNotifyEvent onClick_;
};
