#pragma once

#include <QAccessibleWidget>

class TForm;

// A TForm as assistive technology sees it: a window (a frame, over AT-SPI) named by its
// caption. A plain QWidget window would be an anonymous client area.
class TFormAccessible : public QAccessibleWidget {
public:
    explicit TFormAccessible(TForm* form);
};
