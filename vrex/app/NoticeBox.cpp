#include "NoticeBox.h"

#include <QScrollBar>
#include <QTextDocument>

namespace {
constexpr qreal SizeStep = 0.5;
} // namespace

NoticeBox::NoticeBox(const QFont &font, QWidget *parent) : QTextEdit(parent), m_font(font)
{
    setReadOnly(true);
    setEnabled(false);
    setFont(m_font);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A long unbroken word (a value a package quotes) wraps too rather than run out of the box.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void NoticeBox::setNotice(const QString &text)
{
    m_text = text;
    setPlainText(text);
    fit();
}

// The viewport's resizes arrive here too, also those that a scroll bar coming or going makes: only
// a change of the room inside the frame refits.
void NoticeBox::resizeEvent(QResizeEvent *e)
{
    QTextEdit::resizeEvent(e);
    if (contentsRect().size() != m_fitted)
        fit();
}

// Laid out as the box lays out its own text, in the room inside its frame without a scroll bar.
bool NoticeBox::fitsIn(const QFont &font) const
{
    QTextDocument doc;
    doc.setDefaultFont(font);
    doc.setDocumentMargin(document()->documentMargin());
    doc.setDefaultTextOption(document()->defaultTextOption());
    doc.setPlainText(m_text);
    doc.setTextWidth(contentsRect().width());
    return doc.size().height() <= contentsRect().height();
}

void NoticeBox::fit()
{
    m_fitted = contentsRect().size();
    QFont font = m_font;
    for (qreal size = m_font.pointSizeF(); size >= MinPointSize; size -= SizeStep) {
        font.setPointSizeF(size);
        if (fitsIn(font))
            break;
    }
    const bool whole = fitsIn(font);
    setFont(font);
    // Scrolling needs an enabled box; read-only, it still takes no input.
    setEnabled(!whole);
    setVerticalScrollBarPolicy(whole ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setValue(0);
}
