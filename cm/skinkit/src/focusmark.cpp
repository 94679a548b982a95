#include "focusmark.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtGui/QPen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace {

// Which control a click on a skinned button took the keyboard from. Qt tells the control that lost
// the focus only after the button has heard why it got it. Also whether the user works the program
// with the keyboard now: Qt hands focus on with the Tab reason as well when the control that held it
// is hidden (a page switched by a click), and a mark then would read as a second selection.
class ClickFocus : public QObject
{
public:
    static ClickFocus *instance()
    {
        static QPointer<ClickFocus> one;
        if (!one && QCoreApplication::instance())
            one = new ClickFocus;
        return one;
    }

    void clicked(QWidget *button) { m_pending = button; }
    bool keyboardInUse() const { return m_keyboard; }

    QWidget *before() const
    {
        QWidget *focus = QApplication::focusWidget();
        return focus && focus == m_button ? m_before.data() : nullptr;
    }

private:
    ClickFocus() : QObject(QCoreApplication::instance())
    {
        connect(qApp, &QApplication::focusChanged, this, &ClickFocus::changed);
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)
            m_keyboard = true;
        else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
            m_keyboard = false;
        return false;
    }

    void changed(QWidget *old, QWidget *now)
    {
        if (now && now == m_pending) {
            m_button = now;
            m_before = old && old->window() == now->window() ? old : nullptr;
        } else if (now != m_button) {
            m_button = nullptr;
            m_before = nullptr;
        }
        m_pending = nullptr;
    }

    QPointer<QWidget> m_pending;
    QPointer<QWidget> m_button;
    QPointer<QWidget> m_before;
    bool m_keyboard = false;
};

} // namespace

void watchKeyboardUse()
{
    ClickFocus::instance();
}

bool buttonFocusIn(QWidget *button, Qt::FocusReason reason, bool wasMarked)
{
    switch (reason) {
    case Qt::MouseFocusReason:
        if (ClickFocus *clicks = ClickFocus::instance())
            clicks->clicked(button);
        return false;
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
        return wasMarked;
    default: {
        ClickFocus *clicks = ClickFocus::instance();
        return clicks && clicks->keyboardInUse();
    }
    }
}

QWidget *keyboardBeforeClick()
{
    ClickFocus *clicks = ClickFocus::instance();
    return clicks ? clicks->before() : nullptr;
}

void paintFocusMark(QWidget *button)
{
    const QRect ring = button->rect().adjusted(2, 2, -3, -3);
    if (ring.width() < 4 || ring.height() < 4)
        return;
    QPainter painter(button);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(button->palette().color(button->foregroundRole()), 1));
    painter.drawRect(ring);
    painter.drawRect(ring.adjusted(1, 1, -1, -1));
}
