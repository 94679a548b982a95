// The launcher: watches for the modem, serves "applicationcontroller" and starts the GUI host.
#include "ApplicationController.h"

#include "CDevMgr.h"
#include "CDevMgr_linux.h"

#include "CLogFile.h"
#include "CTimeScale.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// onTerminate writes to index 1 and the notifier in main reads index 0. The pair is global because
// a signal handler gets no context argument.
int g_signalPipe[2] = { -1, -1 };

// Only async-signal-safe work here: the main thread's notifier does the rest.
void onTerminate(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

} // namespace

int main(int argc, char *argv[])
{
    // The pair must exist before the handler is installed, since the handler writes to it.
    // SOCK_CLOEXEC closes both ends in the programs the launcher executes.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return 1;
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    // A write to a socket whose peer has gone now fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    int result = 0;
    {
        QCoreApplication app(argc, argv);
        CTimeScale::setScaleFromEnvironment();
        QCommandLineParser parser;
        const QCommandLineOption devRoot(QStringLiteral("dev-root"), QStringLiteral("Device folder (tests)"),
                                         QStringLiteral("path"));
        parser.addOption(devRoot);
        parser.addHelpOption();
        parser.process(app);
        if (parser.isSet(devRoot)) {
            LinuxDevOptions options;
            options.devRoot = parser.value(devRoot);
            // The lambda keeps its own copy of options, which goes out of scope with this block
            // while the factory can be called later.
            CDevMgr::setFactory([options] { return new CDevMgr_linux(makeLinuxLayers(options)); });
        }
        InitLog(nullptr);

        // A SIGTERM that came earlier is not lost: its byte waits in the socket until the event
        // loop polls this notifier.
        QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] {
            char c;
            // The byte has to be taken out, or the notifier would fire again for the same signal.
            [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &c, 1);
            QCoreApplication::quit();
        });

        try {
            ApplicationController controller;
            if (!controller.start()) {
                controller.quit();
                // The desktop entry starts the launcher again: the one that runs shows the window.
                const bool shown = ApplicationController::showGuiOfRunningLauncher();
                if (shown)
                    CLogFile("main", "main") << "another launcher runs; it was asked to show the window";
                else
                    CLogFile("main", "main") << "the server could not start; the launcher ends";
                DestroyLog();
                return shown ? 0 : 1;
            }
            result = app.exec();
            controller.quit();
        } catch (...) {
            CLogFile("main", "main") << "serious error,process terminated";
            result = 0;
        }
        // The controller's scope has closed by now, so its destructor ran while the log still
        // existed.
        DestroyLog();
    }
    return result;
}
