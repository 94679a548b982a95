#ifndef VREX_SIMLINK_H
#define VREX_SIMLINK_H

#include "DiagSim.h"
#include "HdlcLink.h"
#include "ProgressReporter.h"
#include "RecordingSleeper.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QTest>

// The in-process simulator with a link opened on its slave, short port timeouts and recorded sleeps.
// Every test records a capture for the capture checker when DIAGSIM_CAPTURE_DIR is set.
struct SimLink
{
    static constexpr int Divisor = 10; // 5000 ms time-outs become 500 ms

    DiagSim sim;
    HdlcLink link;
    RecordingSleeper sleeper{100};
    ProgressReporter progress;
    QList<int> reported;

    explicit SimLink(DiagSim::Mode mode = DiagSim::Mode::Firmware)
    {
        const QByteArray dir = qgetenv("DIAGSIM_CAPTURE_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(QString::fromLocal8Bit(dir));
            const QString name = QStringLiteral("%1/%2-%3.cap")
                                     .arg(QString::fromLocal8Bit(dir), QFileInfo(QString::fromLocal8Bit(QTest::currentAppName())).baseName(),
                                          QString::fromLatin1(QTest::currentTestFunction()));
            QString tag = QString::fromLatin1(QTest::currentDataTag());
            sim.setCaptureFile(tag.isEmpty() ? name : name.chopped(4) + QLatin1Char('-') + tag.replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral(".cap"));
        }
        sim.setRestartDelay(50);
        sim.start(mode);
        link.setTimingDivisor(Divisor);
        progress.setCallback([this](int percent) { reported.append(percent); });
    }

    bool open() { return link.openDiagPort(sim.slavePath()) == 0; }

    ~SimLink()
    {
        link.close();
        sim.stop();
    }
};

#endif
