// uninstall: removes the connection manager through its removal tool, run as the administrator.
#include "UninstallWindow.h"

#include <QtWidgets/QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    UninstallWindow window({ QStringLiteral("pkexec") }, QStringLiteral(UNINSTALL_TOOL_PATH), 0,
                           QStringLiteral(UNINSTALL_APP_NAME));
    QObject::connect(&window, &UninstallWindow::finished, &app, &QApplication::quit);
    window.show();
    return app.exec();
}
