#pragma once

#include <QObject>

// The named values a stored layout gives controls, published so the loader converts names
// and the live widgets read them back by name.
namespace Controls {
Q_NAMESPACE

// alTop spans the parent's client width at the top and keeps the control's own height;
// alNone keeps the stored place. The other values are accepted and kept, not arranged.
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
Q_ENUM_NS(TAlign)

// The system colours a layout may name; each maps to a role of the widget's palette.
enum TColor { clBtnFace, clWindow, clWindowText, clHighlight, clHighlightText };
Q_ENUM_NS(TColor)
} // namespace Controls

using TAlign = Controls::TAlign;
using TColor = Controls::TColor;
