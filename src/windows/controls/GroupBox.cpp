/*
 * Paints a group box in the classic etched style instead of through the widget style. paintEvent
 * draws the frame down from frameTop, then the caption in captionRect over it; both depend only on
 * the widget's font metrics.
 */
#include "GroupBox.h"

#include <QPainter>
#include <QStyle>

namespace addressbook {

namespace {

constexpr int CaptionIndent = 8;
// The classic scheme's 3D shadow and highlight.
const QColor Shadow(128, 128, 128);
const QColor Highlight(255, 255, 255);

} // namespace

GroupBox::GroupBox(const QString &caption, QWidget *parent) : QGroupBox(caption, parent)
{
    setFocusPolicy(Qt::NoFocus);
}

QRect GroupBox::captionRect() const
{
    if (title().isEmpty())
        return {};
    const QFontMetrics metrics = fontMetrics();
    // The caption's width is its text advance, with no padding on either side.
    return {CaptionIndent, 0, metrics.horizontalAdvance(title()), metrics.height()};
}

int GroupBox::frameTop() const
{
    // Half the font's line height puts the top line through the caption's middle; a 16-pixel line
    // height gives row 8.
    return fontMetrics().height() / 2;
}

void GroupBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int top = frameTop();
    const int right = width() - 1;
    const int bottom = height() - 1;

    // Etched: a shadow rectangle with a highlight one pixel right and below.
    painter.setPen(Highlight);
    // The highlight traces the same rectangle one pixel right and down, ending at the widget's
    // last column and row; the shadow is drawn after it, one pixel inside those edges.
    painter.drawLine(1, top + 1, right, top + 1);
    painter.drawLine(1, top + 1, 1, bottom);
    painter.drawLine(1, bottom, right, bottom);
    painter.drawLine(right, top + 1, right, bottom);
    painter.setPen(Shadow);
    painter.drawLine(0, top, right - 1, top);
    painter.drawLine(0, top, 0, bottom - 1);
    painter.drawLine(0, bottom - 1, right - 1, bottom - 1);
    painter.drawLine(right - 1, top, right - 1, bottom - 1);

    const QRect caption = captionRect();
    if (caption.isEmpty())
        return;
    // Filling with the window brush first blanks out the frame line that runs under the caption.
    painter.fillRect(caption, palette().brush(QPalette::Window));
    style()->drawItemText(&painter, caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, palette(),
                          isEnabled(), title(), QPalette::WindowText);
}

} // namespace addressbook
