// Hubcontroller: the GUI host. One instance per user; a later start only brings it forward.
#include "CMApplication.h"
#include "HubController.h"

#include <CLogFile.h>
#include <CMainAppGlobal.h>
#include <CTimeScale.h>
#include <QtLocalPeer.h>

#include <QtCore/QDir>
#include <QtCore/QTextCodec>
#include <QtWidgets/QDialog>

int main(int argc, char *argv[])
{
    QtLocalPeer *peer = new QtLocalPeer(nullptr, QString());
    if (peer->isClient()) {
        peer->sendMessage(QStringLiteral("raises"), 5000);
        delete peer;
        return 0;
    }
    CMApplication *app = new CMApplication(argc, argv);
    CTimeScale::setScaleFromEnvironment();
    peer->startListen();
    QDir::setCurrent(CMainAppGlobal::getResourcePath());
    // Qt 5 already takes UTF-8 for C strings and translations; only the locale's codec is set.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    InitLog(nullptr);

    int exitCode = 0;
    try {
        HubController *controller = new HubController(nullptr);
        controller->init(-1);
        controller->combine();
        if (QDialog *dialog = controller->GetMainDlg()) {
            app->setActivationWindow(dialog, peer, true);
            dialog->setVisible(true);
            CLogFile("main", "main") << "the main window is shown";
            exitCode = app->exec();
        }
        delete controller;
    } catch (...) {
        CLogFile("main", "main") << "serious error,process terminated";
    }

    DestroyLog();
    delete app;
    delete peer;
    return exitCode;
}
