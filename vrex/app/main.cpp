// VREX: upgrades the modem's firmware with the package appended to this program.
#include "SingleInstance.h"
#include "WinMsgProApp.h"
#include "WizardDlg.h"

#include <QLibraryInfo>
#include <QSocketNotifier>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

// How long a second start waits for the running VREX to answer, before the time scale.
constexpr int AskToShowMs = 5000;

void onSignal(int)
{
    const char byte = 1;
    (void)::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so that the normal shutdown removes the host folder.
void quitOnSignals(QCoreApplication *app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, &QCoreApplication::quit);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    auto *app = new WinMsgProApp(argc, argv);
    quitOnSignals(app);

    auto *translator = new QTranslator(app);
    if (translator->load(QStringLiteral("qt_") + QLocale::system().name(), QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        app->installTranslator(translator);
    else
        delete translator;

    // One instance per user; a second start brings the running one's window to the front.
    auto *instance = new SingleInstance;
    switch (instance->claim()) {
    case SingleInstance::AlreadyRunning: {
        // A refusal, not a run: callers and scripts must not take it for success.
        qInfo("Another VREX holds the lock; it is asked to show its window.");
        if (instance->askToShow(AskToShowMs / app->timingDivisor())) {
            qInfo("Another VREX is running; its window is shown.");
        } else {
            qInfo("Another VREX is running and does not answer; the user is told on screen.");
            QMessageBox *box = SingleInstance::alreadyRunningBox();
            box->exec();
            delete box;
        }
        delete instance;
        delete app;
        return 1;
    }
    case SingleInstance::Unusable:
        qWarning("No folder of this user can hold the single-instance lock: this VREX runs without it.");
        break;
    case SingleInstance::First:
        QObject::connect(instance, &SingleInstance::showRequested, app, [] {
            if (SingleInstance::showRunningWindows())
                qInfo("The running window is shown for another start.");
        });
        break;
    }

    auto *wizard = new WizardDlg(app);
    wizard->show();
    const int result = app->exec();
    delete wizard;
    delete instance;
    delete app;
    return result;
}
