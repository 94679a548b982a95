/*
 * Repaints the visible top-level windows, runs pending events, then grabs the primary screen into
 * an image.
 */
#include "DemoShot.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

QImage grabShownScreen()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->isVisible())
            window->repaint();
    }
    // Runs only after the loop, since handlers called here may delete windows still listed.
    QCoreApplication::processEvents();
    QScreen *screen = QGuiApplication::primaryScreen();
    // Window 0 means the whole screen; without a screen the caller gets a null image.
    return screen ? screen->grabWindow(0).toImage() : QImage();
}
