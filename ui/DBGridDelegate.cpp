/*
 * Draws grid cells in two passes: the style paints background, selection and focus with the text
 * taken out, then the delegate paints the text as a single line. Alignment, NULL state and matched
 * length come from the model's roles, and painting and tooltips place text through the same area
 * and margin helpers. Text widths are cached in mutable members, since painting is const, and the
 * cache serves one font at a time.
 */
#include "ui/DBGridDelegate.h"

#include "ui/DBGridModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <utility>

namespace {
// The limit is checked before a lookup, so the cache reaches 4097 entries and the next call
// empties it whole.
constexpr qsizetype keptWidths = 4096;

const QStyle* styleOf(const QStyleOptionViewItem& cell)
{
    return cell.widget ? cell.widget->style() : QApplication::style();
}

QPalette::ColorGroup colorGroupOf(const QStyleOptionViewItem& cell)
{
    // Disabled is tested first, so a disabled cell in an active window still gets the disabled
    // colours.
    if (!(cell.state & QStyle::State_Enabled))
        return QPalette::Disabled;
    return cell.state & QStyle::State_Active ? QPalette::Normal : QPalette::Inactive;
}

// The text's own colour, or half of it for a NULL's label.
QColor textColor(const QStyleOptionViewItem& cell, bool null)
{
    const QPalette::ColorRole role =
        cell.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text;
    QColor color = cell.palette.color(colorGroupOf(cell), role);
    // Halving the alpha rather than picking a grey keeps the label dimmed on the selection's
    // colour too: 1.0 becomes 0.5.
    if (null)
        color.setAlphaF(color.alphaF() / 2);
    return color;
}

// As a tooltip shows it: whole and literal, never read as markup.
QString tooltipText(const QString& text)
{
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}
} // namespace

void TDBGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // Emptying the option's text stops the style from drawing it as well, which would put the text
    // on the cell twice.
    QString text = std::exchange(cell.text, QString());
    styleOf(cell)->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);
    // Only an empty text can be a NULL, so only then is the model asked.
    const bool null = text.isEmpty() && index.data(TDBGridModel::NullRole).toBool();
    if (null)
        text = TDBGridModel::NullLabel;
    if (text.isEmpty())
        return;

    const QRect area = TextArea(cell);
    const QFontMetrics& metrics = cell.fontMetrics;
    // A number is never cut for long: the grid widens its column after this paint.
    if (cell.displayAlignment & Qt::AlignRight) {
        // The width asked for keeps what surrounds the text: a cell 60 wide with a 54 wide text
        // area and a number of 80 asks for 60 + 80 - 54 = 86.
        const int width = TextWidth(text, cell);
        if (width > area.width())
            emit NumberCut(index.column(), cell.rect.width() + width - area.width());
    }
    const int baseline = area.top() + (area.height() - metrics.height()) / 2 + metrics.ascent();
    // The painter goes on to other cells, so the clip, pen and font set from here on must be
    // undone by the restore.
    painter->save();
    painter->setClipRect(area, Qt::IntersectClip);
    painter->setPen(textColor(cell, null));
    // A NULL's label is not the record's text, so no part of it can be matched.
    const int matched = null ? 0 : index.data(TDBGridModel::MatchedLengthRole).toInt();
    if (matched > 0)
        DrawMatched(painter, cell, area, baseline, text, matched);
    else
        DrawPlain(painter, cell, area, baseline, text);
    painter->restore();
}

void TDBGridDelegate::DrawPlain(QPainter* painter, const QStyleOptionViewItem& cell,
                                const QRect& area, int baseline, QString text) const
{
    int width = TextWidth(text, cell);
    if (width > area.width()) {
        text = cell.fontMetrics.elidedText(text, Qt::ElideRight, area.width());
        // Measured again because right alignment starts from the width of the shortened text.
        width = TextWidth(text, cell);
    }
    // QRect's right() is the last pixel inside, hence the + 1: an area from 10, 50 wide, has
    // right() 59, and a text of 30 starts at 60 - 30 = 30.
    const int left =
        cell.displayAlignment & Qt::AlignRight ? area.right() + 1 - width : area.left();
    painter->setFont(cell.font);
    painter->drawText(QPoint(left, baseline), text);
}

// The matched beginning in bold, the rest as usual; the rest is cut first when the cell is too
// narrow, so the eye still finds what matched.
void TDBGridDelegate::DrawMatched(QPainter* painter, const QStyleOptionViewItem& cell,
                                  const QRect& area, int baseline, const QString& text,
                                  int matched) const
{
    QFont bold = cell.font;
    bold.setBold(true);
    // Bold text needs its own metrics and bypasses TextWidth, whose cache is keyed by text alone
    // and holds widths in the cell's font.
    const QFontMetrics boldMetrics(bold, cell.widget);
    const QString head = boldMetrics.elidedText(text.left(matched), Qt::ElideRight, area.width());
    const int headWidth = boldMetrics.horizontalAdvance(head);
    // The tail gets what the head leaves: with an area of 100 and a head of 70, 30 remain. The
    // lower bound of 0 keeps the room from going negative.
    const QString tail = cell.fontMetrics.elidedText(text.mid(matched), Qt::ElideRight,
                                                     std::max(0, area.width() - headWidth));
    const int width = headWidth + cell.fontMetrics.horizontalAdvance(tail);
    const int left =
        cell.displayAlignment & Qt::AlignRight ? area.right() + 1 - width : area.left();
    painter->setFont(bold);
    painter->drawText(QPoint(left, baseline), head);
    painter->setFont(cell.font);
    painter->drawText(QPoint(left + headWidth, baseline), tail);
}

bool TDBGridDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    if (cell.text.isEmpty() || TextWidth(cell.text, cell) <= TextArea(cell).width()) {
        // Takes down a tooltip still showing from another cell when this one has nothing to add.
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    QToolTip::showText(event->globalPos(), tooltipText(cell.text), view->viewport(), cell.rect);
    return true;
}

int TDBGridDelegate::TextWidth(const QString& text, const QStyleOptionViewItem& cell) const
{
    // A few screens' worth, for one font: a screen shows mostly the same texts repaint after
    // repaint.
    if (cell.font != widthsFont_ || widths_.size() > keptWidths) {
        widths_.clear();
        widthsFont_ = cell.font;
    }
    const auto kept = widths_.constFind(text);
    if (kept != widths_.constEnd())
        return *kept;
    const int width = cell.fontMetrics.horizontalAdvance(text);
    widths_.insert(text, width);
    return width;
}

int TDBGridDelegate::TextMargin(const QWidget* widget)
{
    const QStyle* style = widget ? widget->style() : QApplication::style();
    return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
}

QRect TDBGridDelegate::TextArea(const QStyleOptionViewItem& cell)
{
    const int margin = TextMargin(cell.widget);
    return styleOf(cell)
        ->subElementRect(QStyle::SE_ItemViewItemText, &cell, cell.widget)
        .adjusted(margin, 0, -margin, 0);
}
