/*
 * Fits one line of text to the width of the field. Both setStatus and a resize end in fit, which
 * starts afresh from m_font and m_status, so a field that grows gets its larger font and whole
 * text back.
 */
#include "StatusLine.h"

#include <QFontMetricsF>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {
// QLineEdit keeps this much room on each side of its text, and one pixel for the cursor.
constexpr int InnerMargin = 2;
constexpr qreal SizeStep = 0.5;
} // namespace

StatusLine::StatusLine(const QFont &font, QWidget *parent) : QLineEdit(parent), m_font(font)
{
    setFont(m_font);
}

void StatusLine::setStatus(const QString &text)
{
    m_status = text;
    setToolTip(text);
    fit();
}

int StatusLine::textRoom() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const QMargins margins = textMargins();
    return contents.width() - margins.left() - margins.right() - 2 * InnerMargin - 1;
}

void StatusLine::resizeEvent(QResizeEvent *e)
{
    QLineEdit::resizeEvent(e);
    fit();
}

void StatusLine::fit()
{
    const int room = textRoom();
    QFont font = m_font;
    QString shown = m_status;
    // With a 10 point font the sizes tried are 10, 9.5 and so on down to 7. A font set in pixels
    // reports -1 and skips the loop.
    for (qreal size = m_font.pointSizeF(); size > 0 && size >= MinPointSize; size -= SizeStep) {
        font.setPointSizeF(size);
        if (QFontMetricsF(font).horizontalAdvance(m_status) <= room)
            break;
    }
    // Measured again, because the loop can also end without a size that fits.
    if (QFontMetricsF(font).horizontalAdvance(m_status) > room) {
        font = m_font;
        shown = QFontMetrics(font).elidedText(m_status, Qt::ElideRight, room);
    }
    setFont(font);
    setText(shown);
    setCursorPosition(0);
}
