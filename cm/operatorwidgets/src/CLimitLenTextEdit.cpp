#include "CLimitLenTextEdit.h"

#include "CScrollbarSmallStyle.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextCursor>

namespace {
// One style object serves every edit of the process; it goes with the application object.
CScrollbarSmallStyle *sharedScrollBarStyle()
{
    static QPointer<CScrollbarSmallStyle> style;
    if (!style) {
        style = new CScrollbarSmallStyle;
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

bool splitsPair(const QString &text, int boundary)
{
    return boundary > 0 && boundary < text.size() && text.at(boundary - 1).isHighSurrogate()
        && text.at(boundary).isLowSurrogate();
}
}

CLimitLenTextEdit::CLimitLenTextEdit(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CTextEdit(strID, pdvModule, parent), m_nMaxLength(3000)
{
    connect(this, &QTextEdit::textChanged, this, &CLimitLenTextEdit::textChanged);
    sharedScrollBarStyle()->installOn(this);
}

CLimitLenTextEdit::~CLimitLenTextEdit() = default;

void CLimitLenTextEdit::setMaxLength(int length)
{
    m_nMaxLength = length;
}

int CLimitLenTextEdit::getMaxLength() const
{
    return m_nMaxLength;
}

void CLimitLenTextEdit::setNextWidget(QWidget *widget)
{
    m_pNextWidget = widget;
}

void CLimitLenTextEdit::textChanged()
{
    const QString text = toPlainText();
    const int n = text.size();
    const int m = qMax(0, m_nMaxLength);
    if (n <= m)
        return;

    const int excess = n - m;
    const int position = textCursor().position();
    int from;
    int to;
    if (position >= excess) {
        // Drop what was typed or pasted last and does not fit, never half a surrogate pair.
        from = position - excess;
        to = position;
        if (splitsPair(text, from))
            --from;
        if (splitsPair(text, to))
            ++to;
    } else {
        from = m;
        to = n;
        if (splitsPair(text, from))
            --from;
    }

    // Removed in place: the rest of the document keeps its formatting, and a plain text that
    // looks like markup is not turned into formatting.
    QTextCursor cut(document());
    cut.setPosition(from);
    cut.setPosition(to, QTextCursor::KeepAnchor);
    cut.removeSelectedText();

    if (position >= excess) {
        QTextCursor cursor = textCursor();
        cursor.setPosition(from);
        setTextCursor(cursor);
    }
}

void CLimitLenTextEdit::mousePressEvent(QMouseEvent *event)
{
    QTextEdit::mousePressEvent(event);
    int globalY = 0;
    int defaultTextType = 0;
    emit msg_clicked(globalY, defaultTextType);
}

void CLimitLenTextEdit::mouseMoveEvent(QMouseEvent *event)
{
    QTextEdit::mouseMoveEvent(event);
}

void CLimitLenTextEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Tab) {
        if (m_pNextWidget)
            m_pNextWidget->setFocus(Qt::OtherFocusReason);
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}
