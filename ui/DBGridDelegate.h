#pragma once

#include <QStyledItemDelegate>

// Paints a grid cell as one line of left-aligned text, cut off at the cell's edge as a data grid
// does, on the background, selection and focus the style draws. The style's own item text
// lays each cell out for wrapping and eliding, shaping its text twice; a screenful of those
// dominated the repaint after every keystroke.
class TDBGridDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
