// Hubcontroller: the GUI host. One instance per user; a later start only brings it forward.
#include "CMApplication.h"
#include "HubController.h"

#include <CLogFile.h>
#include <CMainAppGlobal.h>
#include <CTimeScale.h>
#include <QtLocalPeer.h>

#include <QtCore/QDir>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTextCodec>
#include <QtWidgets/QDialog>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: the main thread's notifier does the rest.
void onTerminate(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// A plain kill (the user, the session's end) is an end on purpose: it takes the ordered way out, so the
// launcher hears the exit notice and does not start the GUI again as after a crash. A signal caught while
// starting waits in the pair until the event loop runs, since a quit before it would be lost.
class TerminationSignals
{
public:
    static bool catchThem()
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
            return false;
        struct sigaction action = {};
        action.sa_handler = onTerminate;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
        return true;
    }

    // Right before the event loop starts.
    static void closeAppOnThem(CMApplication *app)
    {
        if (g_signalPipe[0] < 0)
            return;
        auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, app);
        QObject::connect(notifier, &QSocketNotifier::activated, app, [app] {
            char c;
            [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &c, 1);
            emit app->closeApp();
        });
    }
};

} // namespace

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
    if (!TerminationSignals::catchThem())
        CLogFile("main", "main") << "no end on purpose by signal: cannot open its socket pair";

    int exitCode = 0;
    try {
        HubController *controller = new HubController(nullptr);
        controller->init(-1);
        controller->combine();
        if (QDialog *dialog = controller->GetMainDlg()) {
            app->setActivationWindow(dialog, peer, true);
            dialog->setVisible(true);
            CLogFile("main", "main") << "the main window is shown";
            TerminationSignals::closeAppOnThem(app);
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
