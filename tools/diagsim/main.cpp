// diagsim: a simulated modem diagnostic port on a pseudo-terminal. Prints the slave path on its
// first line and serves until SIGINT or SIGTERM; then writes its state into the --state folder.
#include "DiagSim.h"
#include "SimSysfs.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <pthread.h>

// Runs in three stages: options are turned into the simulator's settings, start() opens the port,
// and the main thread then sleeps until a stop signal. An option value that is refused here ends
// the program with status 2 before start() is reached; a failure from start() onwards ends it with
// status 1.
int main(int argc, char **argv)
{
    // The serving thread inherits this mask, so the stopSignals reach sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A signal that arrives during setup now stays pending until sigwait takes it. Without the
    // block its default action would end the process before the state folder is written.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated modem diagnostic port"));
    parser.addHelpOption();
    const QCommandLineOption model(QStringLiteral("model"), QStringLiteral("Model id."), QStringLiteral("N"), QStringLiteral("8"));
    const QCommandLineOption buildId(QStringLiteral("build-id"), QStringLiteral("Build id text."), QStringLiteral("TEXT"));
    const QCommandLineOption flashType(QStringLiteral("flash-type"), QStringLiteral("Flash type."), QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption marker(QStringLiteral("marker"), QStringLiteral("Version marker: none, 1 or 2."), QStringLiteral("M"), QStringLiteral("none"));
    const QCommandLineOption mode(QStringLiteral("mode"), QStringLiteral("firmware, download or silent."), QStringLiteral("MODE"), QStringLiteral("firmware"));
    const QCommandLineOption state(QStringLiteral("state"), QStringLiteral("Folder for the final state."), QStringLiteral("DIR"));
    const QCommandLineOption script(QStringLiteral("script"), QStringLiteral("Fault script file."), QStringLiteral("FILE"));
    const QCommandLineOption capture(QStringLiteral("capture"), QStringLiteral("Capture file."), QStringLiteral("FILE"));
    const QCommandLineOption latency(QStringLiteral("latency-ms"), QStringLiteral("Reply latency."), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption sysfsOut(QStringLiteral("sysfs-out"), QStringLiteral("Write a fake sysfs tree and device folder for the modem."), QStringLiteral("DIR"));
    const QCommandLineOption deviceConfig(QStringLiteral("device-config"), QStringLiteral("The device's kvncfg/config.xml."), QStringLiteral("FILE"));
    parser.addOptions({model, buildId, flashType, marker, mode, state, script, capture, latency, sysfsOut, deviceConfig});
    // process() ends the program itself for --help and for an unknown option, so the code below
    // sees only a well-formed command line.
    parser.process(app);

    DiagSim sim;
    DiagSim::Identity identity;
    bool ok = true;
    // Base 0 lets the prefix choose the number base: "8", "0x8" and the octal "010" all give 8.
    // Text that is not a number, or is too large for 32 bits, clears ok.
    identity.modelId = parser.value(model).toUInt(&ok, 0);
    if (!ok) {
        std::fprintf(stderr, "diagsim: bad --model\n");
        return 2;
    }
    // Only the low 16 bits are kept: --model 0x12345 gives 0x2345 here, while modelId keeps the
    // whole value.
    identity.dmssModel = static_cast<quint16>(identity.modelId);
    // The option has no default text, so Identity's own build id stays unless one is given.
    if (parser.isSet(buildId))
        identity.buildId = parser.value(buildId).toLatin1();
    identity.flashType = static_cast<quint8>(parser.value(flashType).toUInt(&ok, 0));
    const QString m = parser.value(marker);
    // Compares the text and not a number, so "01" is refused, and the toInt() below can only meet
    // "1" or "2".
    if (m != QLatin1String("none") && m != QLatin1String("1") && m != QLatin1String("2")) {
        std::fprintf(stderr, "diagsim: --marker is none, 1 or 2\n");
        return 2;
    }
    identity.marker = m == QLatin1String("none") ? 0 : m.toInt();
    sim.setIdentity(identity);
    sim.setLatency(parser.value(latency).toInt());

    DiagSim::Mode startMode = DiagSim::Mode::Firmware;
    const QString modeName = parser.value(mode);
    if (modeName == QLatin1String("download"))
        startMode = DiagSim::Mode::Download;
    else if (modeName == QLatin1String("silent"))
        startMode = DiagSim::Mode::Silent;
    else if (modeName != QLatin1String("firmware")) {
        std::fprintf(stderr, "diagsim: --mode is firmware, download or silent\n");
        return 2;
    }
    if (parser.isSet(script)) {
        QFile file(parser.value(script));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "diagsim: cannot read the script\n");
            return 2;
        }
        // The rules are parsed as a whole first; a script with an error adds none of them. They
        // are then added in script order, before start(), so that they are in place when serving
        // begins.
        QList<SimFaultRule> rules;
        QString error;
        if (!SimFaultRule::parseScript(file.readAll(), &rules, &error)) {
            std::fprintf(stderr, "diagsim: script %s\n", qPrintable(error));
            return 2;
        }
        for (const SimFaultRule &rule : rules)
            sim.addRule(rule);
    }
    if (parser.isSet(capture) && !sim.setCaptureFile(parser.value(capture))) {
        std::fprintf(stderr, "diagsim: cannot write the capture file\n");
        return 2;
    }
    if (parser.isSet(deviceConfig)) {
        QFile file(parser.value(deviceConfig));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "diagsim: cannot read the device configuration\n");
            return 2;
        }
        // The file is read in full before withEfs() is entered, so the callback only has to hand
        // the bytes over.
        const QByteArray config = file.readAll();
        sim.withEfs(false, [&](SimEfsTree &efs) { efs.putFile("kvncfg/config.xml", config); });
    }
    if (!sim.start(startMode)) {
        std::fprintf(stderr, "diagsim: cannot open a pseudo-terminal\n");
        return 1;
    }
    // The modem as the kernel shows it: its diagnostic tty disappears while the device restarts.
    if (parser.isSet(sysfsOut) && !SimSysfs(parser.value(sysfsOut)).showModem(sim, SimSysfs::Usb())) {
        std::fprintf(stderr, "diagsim: cannot write the sysfs tree\n");
        return 1;
    }
    // Comes after the sysfs step: a program that waits for this line finds the tree already
    // written.
    std::printf("%s\n", qPrintable(sim.slavePath()));
    // Standard output is buffered in blocks when it goes to a pipe, so without the flush a waiting
    // reader would not see the path until the program ends.
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stopSignals, &sig);
    // The simulator is stopped before its state is saved, so the folder holds the final state.
    sim.stop();
    if (parser.isSet(state) && !sim.saveState(parser.value(state))) {
        std::fprintf(stderr, "diagsim: cannot write the state folder\n");
        return 1;
    }
    return 0;
}
