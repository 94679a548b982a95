// VREX: upgrades the modem's firmware with the package appended to this program.
#include "WinMsgProApp.h"
#include "WizardDlg.h"

#include <QLibraryInfo>
#include <QSocketNotifier>
#include <QLocale>
#include <QSharedMemory>
#include <QTranslator>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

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

    // One instance: a segment left by an instance that died is released by the attach and detach.
    auto *instance = new QSharedMemory(QStringLiteral("VREX"));
    for (int i = 0; i < 2; ++i)
        if (instance->attach(QSharedMemory::ReadOnly))
            instance->detach();
    if (!instance->create(1, QSharedMemory::ReadWrite)) {
        // A refusal, not a run: callers and scripts must not take it for success.
        qInfo("Another VREX is running.");
        delete instance;
        delete app;
        return 1;
    }

    auto *wizard = new WizardDlg(app);
    wizard->show();
    const int result = app->exec();
    delete wizard;
    delete instance;
    delete app;
    return result;
}
