#pragma once

#include "core/Event.h"
#include "ui/ControlEnums.h"

#include <QString>
#include <QVariantMap>
#include <QWidget>

// A window built from its stored layout: the resource ":/forms/" plus its class name
// upper-cased (":/forms/TFORM1" for TForm1). A subclass publishes its components as
// Q_PROPERTY fields and its event handlers as Q_INVOKABLE methods; the loader fills and binds
// them by name.
//
// Left, Top, Width and Height are the outer frame at 96 pixels per inch: 4 pixels of border
// each side and a 19-pixel caption, so the client area is (Width - 8) x (Height - 27).
class TForm : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(int ClientWidth READ ClientWidth)
    Q_PROPERTY(int ClientHeight READ ClientHeight)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(Controls::TColor Color READ Color WRITE SetColor)
    Q_PROPERTY(QVariantMap Font READ Font WRITE SetFont)
    Q_PROPERTY(bool OldCreateOrder MEMBER oldCreateOrder_)
    Q_PROPERTY(int PixelsPerInch MEMBER pixelsPerInch_)
    Q_PROPERTY(int TextHeight MEMBER textHeight_)
    Q_PROPERTY(TNotifyEvent OnCreate READ OnCreate WRITE SetOnCreate)
    Q_PROPERTY(TNotifyEvent OnDestroy READ OnDestroy WRITE SetOnDestroy)

public:
    static constexpr int FrameWidth = 4;
    static constexpr int CaptionHeight = 19;

    explicit TForm(QWidget* parent = nullptr);
    ~TForm() override;

    // Builds the form from its stored layout, then runs OnCreate. An error from OnCreate goes
    // to TApplication::HandleException and creation completes; a broken layout raises
    // Exception.
    void Construct();
    // Runs OnDestroy once, while every component still exists. Whoever deletes a form calls
    // this first (TApplication does); the destructor cannot, as the subclass is gone by then.
    void Destroy();

    // ":/forms/TFORM1" for TForm1.
    QString LayoutResource() const;

    int Left() const { return x(); }
    void SetLeft(int value) { move(value, y()); }
    int Top() const { return y(); }
    void SetTop(int value) { move(x(), value); }
    int Width() const { return width() + 2 * FrameWidth; }
    void SetWidth(int value);
    int Height() const { return height() + 2 * FrameWidth + CaptionHeight; }
    void SetHeight(int value);
    int ClientWidth() const { return width(); }
    int ClientHeight() const { return height(); }

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& value) { setWindowTitle(value); }
    TColor Color() const { return color_; }
    void SetColor(TColor value);
    QVariantMap Font() const { return fontSettings_; }
    void SetFont(const QVariantMap& settings);

    TNotifyEvent OnCreate() const { return onCreate_; }
    void SetOnCreate(const TNotifyEvent& event) { onCreate_ = event; }
    TNotifyEvent OnDestroy() const { return onDestroy_; }
    void SetOnDestroy(const TNotifyEvent& event) { onDestroy_ = event; }

    // Places the aligned controls against the client area; runs after loading and on resize.
    void ArrangeControls();

signals:
    // The window was closed by the user or by close().
    void Closed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    TColor color_ = Controls::clBtnFace;
    QVariantMap fontSettings_;
    bool oldCreateOrder_ = false;
    int pixelsPerInch_ = 96;
    int textHeight_ = 13;
    TNotifyEvent onCreate_;
    TNotifyEvent onDestroy_;
    bool destroyed_ = false;
};
