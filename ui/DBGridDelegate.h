#pragma once

#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>

// Paints a grid cell as one line of text on the background, selection and focus the style
// draws: numbers right-aligned, other text left-aligned, a NULL as a dimmed label, and text
// wider than the cell cut with an ellipsis (a number cut so says, by NumberCut). A cell whose text
// is cut shows its whole text in a tooltip. The beginning of a found cell's text that the search
// matched is drawn in bold. The style's own item text lays each cell out for wrapping as well as
// eliding, shaping its text twice; a screenful of those dominated the repaint after every
// keystroke.
class TDBGridDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The room a cell's text leaves on either side, the same the style gives item text.
    static int TextMargin(const QWidget* widget);

signals:
    // A number in `column` was painted cut: its column must be `width` wide to show it whole.
    // Emitted while painting, so a receiver that resizes the column connects queued.
    void NumberCut(int column, int width) const;

private:
    void DrawPlain(QPainter* painter, const QStyleOptionViewItem& cell, const QRect& area,
                   int baseline, QString text) const;
    void DrawMatched(QPainter* painter, const QStyleOptionViewItem& cell, const QRect& area,
                     int baseline, const QString& text, int matched) const;
    int TextWidth(const QString& text, const QStyleOptionViewItem& cell) const;
    // Where the text of `cell`, as initStyleOption filled it, goes.
    static QRect TextArea(const QStyleOptionViewItem& cell);

    mutable QHash<QString, int> widths_;
    mutable QFont widthsFont_;
};
