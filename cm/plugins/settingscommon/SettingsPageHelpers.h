#ifndef SETTINGSPAGEHELPERS_H
#define SETTINGSPAGEHELPERS_H

// Small pieces the settings pages share: finding their controls, their own button styles and
// parenting their boxes and dialogs to the window in front.

#include <CCreateObject.h>
#include <CLogFile.h>

#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QWidget>

namespace SettingsPage {

// The control of that identifier as T; null, with a log line, when it is missing or of another class.
template<class T>
T *control(const char *source, const char *id)
{
    QWidget *widget = globalControlList()->value(QString::fromLatin1(id), nullptr);
    T *typed = qobject_cast<T *>(widget);
    if (!typed)
        CLogFile(source, "control") << "missing control " << id;
    return typed;
}

// A Fusion style of the widget's own, which goes with it.
inline void giveOwnStyle(QWidget *widget)
{
    if (!widget)
        return;
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Fusion"))) {
        style->setParent(widget);
        widget->setStyle(style);
    }
}

// Moves a window under the top window, as a dialog window that keeps its own flags. A top the
// window owns, through windows of its own too (a box it opened that is still the active window
// while a window manager moves the focus), is no parent for it: the chain would close on itself.
inline void adoptBy(QWidget *window, QWidget *top)
{
    if (!window || !top)
        return;
    for (const QWidget *owner = top; owner; owner = owner->parentWidget()) {
        if (owner == window)
            return;
    }
    if (window->parentWidget() != top)
        window->setParent(top, window->windowFlags() | Qt::Dialog);
}

} // namespace SettingsPage

#endif // SETTINGSPAGEHELPERS_H
