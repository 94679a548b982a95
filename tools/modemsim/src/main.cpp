// modemsim: a simulated modem on a pseudo-terminal. Prints the terminal's path as its first line,
// then takes runtime commands, one per line, on standard input and on --control.
#include "CTimeScale.h"
#include "IpcPeerCredentials.h"
#include "ModemSimulator.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QSocketNotifier>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Carries a signal from the handler to the event loop: index 0 is the read end, 1 the write end.
// It is global because a signal handler receives no context pointer.
int g_signalPipe[2] = {-1, -1};

// Restricted to write(), which is async-signal-safe. Calling Qt from here could deadlock or
// corrupt state if the signal interrupts an allocation or a lock.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// Shown by --help as part of the description. The text is not parsed, so it has to be kept in step
// by hand with what runCommand accepts.
const char kCommands[] =
    "Runtime commands (standard input or --control), one per line:\n"
    "  path                                  the pseudo-terminal now in use\n"
    "  deliver <number> <text>               a text from a number, stored and announced with +CMTI\n"
    "  deliver-part <ref> <part> <number> <text>  one part of a concatenated text\n"
    "  deliver-pdu <hex>                     a given SMS-DELIVER PDU\n"
    "  ussd <status> <dcs> <text>            a network-initiated +CUSD line\n"
    "  stk <number> <text>                   a pending proactive command ($STKPEND)\n"
    "  signal <rssi> | registration <state> | operator <numeric>\n"
    "  fault <regex> [refuse] error|cme <n>|cms <n>|silence|delay <ms>|garbage <lines> <length> [times <n>]\n"
    "                                        (refuse: the command is not carried out)\n"
    "  fault-clear | unplug | plug | dump <file>\n"
    "Texts may hold \\r and \\n.\n";

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("modemsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated modem on a pseudo-terminal.\n\n")
                                     + QLatin1String(kCommands));
    parser.addHelpOption();
    const QCommandLineOption scenarioOpt(QStringLiteral("scenario"), QStringLiteral("Starting state (value file)."),
                                         QStringLiteral("file"));
    const QCommandLineOption linkOpt(QStringLiteral("link"), QStringLiteral("Symbolic link kept to the terminal."),
                                     QStringLiteral("path"));
    const QCommandLineOption controlOpt(QStringLiteral("control"),
                                        QStringLiteral("Owner-only local socket for runtime commands."),
                                        QStringLiteral("path"));
    const QCommandLineOption scaleOpt(QStringLiteral("time-scale"),
                                      QStringLiteral("Factor applied to every scripted delay."),
                                      QStringLiteral("factor"));
    parser.addOptions({scenarioOpt, linkOpt, controlOpt, scaleOpt});
    parser.process(app);

    if (parser.isSet(scaleOpt))
        CTimeScale::setScale(parser.value(scaleOpt).toDouble());

    ModemSimulator sim;
    QString error;
    // Without --scenario the simulator starts from its built-in state. Exit code 2 marks a
    // scenario that could not be loaded; 1 stands for a failed start or control socket.
    if (parser.isSet(scenarioOpt) && !sim.loadScenario(parser.value(scenarioOpt), &error)) {
        std::fprintf(stderr, "modemsim: %s\n", qPrintable(error));
        return 2;
    }
    if (parser.isSet(linkOpt))
        sim.setLinkPath(parser.value(linkOpt));
    if (!sim.start(&error)) {
        std::fprintf(stderr, "modemsim: %s\n", qPrintable(error));
        return 1;
    }
    QLocalServer server;
    if (parser.isSet(controlOpt)) {
        const QString path = parser.value(controlOpt);
        // A socket file left behind by a run that did not end cleanly would make listen fail.
        QLocalServer::removeServer(path);
        // Must be set before listen, which applies the access rights when it creates the socket.
        server.setSocketOptions(QLocalServer::UserAccessOption);
        if (!server.listen(path)) {
            std::fprintf(stderr, "modemsim: cannot listen on %s: %s\n", qPrintable(path),
                         qPrintable(server.errorString()));
            return 1;
        }
        // Connecting after listen loses no client, since signals are delivered once app.exec()
        // runs. The captured references stay valid because server and sim live until main returns.
        QObject::connect(&server, &QLocalServer::newConnection, [&server, &sim] {
            while (QLocalSocket *s = server.nextPendingConnection()) {
                // A peer running as another user is dropped before a read handler is attached, so
                // its input never reaches runCommand.
                if (!IpcPeerCredentials::isSameUser(s->socketDescriptor())) {
                    s->abort();
                    s->deleteLater();
                    continue;
                }
                QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
                QObject::connect(s, &QLocalSocket::readyRead, s, [s, &sim] {
                    // One readyRead can bring several lines or part of one. The loop runs the
                    // complete lines, and an unfinished one waits in the socket's buffer.
                    while (s->canReadLine()) {
                        const QString line = QString::fromUtf8(s->readLine());
                        s->write(sim.runCommand(line).toUtf8() + '\n');
                    }
                });
            }
        });
    }

    // The first line says the modem is ready: the terminal serves and the control socket listens.
    std::printf("%s\n", qPrintable(sim.ptyPath()));
    // Standard output is fully buffered when it is a pipe, so without the flush a parent process
    // would wait for the path in vain.
    std::fflush(stdout);

    // Standard input: commands until end of file, which leaves the modem running.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // Holds an unfinished line between reads: "signal 1" followed by "7" and a newline runs as the
    // single command signal 17.
    QByteArray inputBuffer;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            // At end of file the descriptor stays readable, so an enabled notifier would fire
            // without pause.
            input.setEnabled(false);
            return;
        }
        inputBuffer.append(buf, int(n));
        int nl;
        while ((nl = inputBuffer.indexOf('\n')) >= 0) {
            // Decoding whole lines keeps a UTF-8 character intact when its bytes arrive in two
            // reads.
            const QString line = QString::fromUtf8(inputBuffer.left(nl));
            inputBuffer.remove(0, nl + 1);
            if (line.trimmed().isEmpty())
                continue;
            std::printf("%s\n", qPrintable(sim.runCommand(line)));
            std::fflush(stdout);
        }
    });

    // Non-blocking, so the handler cannot hang on a full pipe; close-on-exec keeps the ends out of
    // executed programs. The handlers are installed after the pipe exists, as they write to it.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }
    QSocketNotifier stopSignals(g_signalPipe[0], QSocketNotifier::Read);
    // Turns the signal into a normal quit, so exec returns and the cleanup below runs. The byte is
    // not read back, as a single activation is enough.
    QObject::connect(&stopSignals, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    const int rc = app.exec();
    sim.stop();
    // Removes the symbolic link itself, not the terminal it points to.
    if (parser.isSet(linkOpt))
        QFile::remove(parser.value(linkOpt));
    return rc;
}
