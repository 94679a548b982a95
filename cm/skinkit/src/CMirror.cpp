/*
 * Mirrors the interface between left-to-right and right-to-left. mirrorApp flips the application's
 * layout direction and then passes each widget without a parent to MirrorWindow, which recurses
 * through the children, moves them and swaps the alignment of text editors. The flip has to come
 * first, because the alignment helper reads the new direction.
 */
#include "CMirror.h"

#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTextEdit>

namespace {

// Reflects x within the parent and keeps y: in a parent 400 wide, a widget at x 30 with width 100
// moves to 400 - 130 = 270. A second call moves it back. The widget must have a parent widget.
void moveToMirroredPosition(QWidget *widget)
{
    const int parentWidth = widget->parentWidget()->width();
    widget->move(parentWidth - (widget->x() + widget->width()), widget->y());
}

Qt::Alignment mirroredAlignment(Qt::Alignment alignment)
{
    // Only the side that disagrees with the current direction is swapped, so a repeated call in
    // the same direction changes nothing.
    switch (QApplication::layoutDirection()) {
    case Qt::RightToLeft:
        if (alignment & Qt::AlignLeft)
            return (alignment & ~Qt::AlignLeft) | Qt::AlignRight;
        break;
    case Qt::LeftToRight:
        if (alignment & Qt::AlignRight)
            return (alignment & ~Qt::AlignRight) | Qt::AlignLeft;
        break;
    default:
        break;
    }
    return alignment;
}

} // namespace

CMirror::CMirror() = default;

bool CMirror::mirrorControl(QWidget *widget)
{
    if (!widget || qobject_cast<QDialog *>(widget) || !widget->parentWidget())
        return false;
    moveToMirroredPosition(widget);
    return true;
}

bool CMirror::mirrorApp()
{
    QApplication::setLayoutDirection(QApplication::layoutDirection() == Qt::LeftToRight
                                         ? Qt::RightToLeft
                                         : Qt::LeftToRight);
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets) {
        // Child widgets are reached by the recursion; starting from them as well would reflect
        // them twice and undo the move.
        if (!widget->parent())
            MirrorWindow(widget);
    }
    return true;
}

void MirrorWindow(QWidget *window)
{
    const QObjectList children = window->children();
    for (QObject *object : children) {
        QWidget *child = qobject_cast<QWidget *>(object);
        if (!child)
            continue;
        // Item views and spin boxes arrange their inner widgets themselves, so these controls are
        // moved only as a whole.
        if (!qobject_cast<QAbstractItemView *>(child) && !qobject_cast<QAbstractSpinBox *>(child))
            MirrorWindow(child);
        if (QLineEdit *edit = qobject_cast<QLineEdit *>(child))
            edit->setAlignment(mirroredAlignment(edit->alignment()));
        else if (QTextEdit *edit = qobject_cast<QTextEdit *>(child))
            edit->setAlignment(mirroredAlignment(edit->alignment()));
        // Dialogs are placed on their own, not within the window.
        if (!child->inherits("CDialog"))
            moveToMirroredPosition(child);
    }
}
