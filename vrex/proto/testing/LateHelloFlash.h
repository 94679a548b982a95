#ifndef VREX_LATEHELLOFLASH_H
#define VREX_LATEHELLOFLASH_H

#include "DiagSim.h"
#include "HdlcLink.h"
#include "ProgressReporter.h"
#include "RecordingSleeper.h"
#include "StreamingClient.h"

#include <QByteArray>
#include <QString>

// One whole flash against the simulator, whose fault script holds the answer to the first hello
// (the one sent without waiting) for 1200 ms, past two of the client's waits for a hello answer:
// the answers to the hellos then arrive late, while the client waits for the answers to later
// requests. Sleeps are recorded, not slept, so nothing but the client's own matching keeps the
// late answers apart.
struct LateHelloFlash
{
    // Port time-outs of 5001 / 10 = 500 ms, as in the other simulator tests, so a loaded machine
    // does not run out of time on the answers that are not held: the held one comes during the
    // third hello's wait.
    static constexpr int Divisor = 10;
    static constexpr const char *Script = "# the first hello is answered late\n01 nth:1 delay 1200\n";

    int result = -1;
    int hellos = 0;        // hello requests the device received
    bool written = false;  // every image arrived whole
    int badFrames = 0;

    static LateHelloFlash run(int latencyMs, const QString &capturePath = QString())
    {
        LateHelloFlash out;
        DiagSim sim;
        QList<SimFaultRule> rules;
        QString error;
        if (!SimFaultRule::parseScript(Script, &rules, &error))
            return out;
        for (const SimFaultRule &rule : rules)
            sim.addRule(rule);
        if (!capturePath.isEmpty())
            sim.setCaptureFile(capturePath);
        sim.setLatency(latencyMs);
        HdlcLink link;
        link.setTimingDivisor(Divisor);
        if (!sim.start(DiagSim::Mode::Streaming) || link.openDiagPort(sim.slavePath()) != 0)
            return out;
        const QByteArray part(64, 'p'), amss(5000, 'a'), dbl(2048, 'd');
        auto image = [](const QByteArray &b) {
            return ImageData{uint32_t(b.size()), reinterpret_cast<const uint8_t *>(b.constData())};
        };
        ImageDataTable table;
        table.mask = 0x40 | 0x20000;
        table.partitionTable = image(part);
        table.amss = image(amss);
        table.dbl = image(dbl);
        ProgressReporter progress;
        RecordingSleeper sleeper;
        StreamingClient client(&link, &table, &progress, &sleeper);
        out.result = client.flashImages();
        link.close();
        sim.stop();
        for (const QByteArray &request : sim.requests())
            out.hellos += request.startsWith('\x01');
        const DiagSim::Flash flash = sim.flash();
        out.written = flash.images.value(5) == amss && flash.images.value(15) == dbl && flash.partitionTable == part;
        out.badFrames = sim.badFcsCount();
        return out;
    }
};

#endif
