/*
 * Runs the simulator as a child process, reads the device path it prints, and drives that path
 * through HdlcLink, DiagClient and EfsTransfer. Once the simulator has ended, the test looks at
 * the state folder and the capture it left behind. The second test needs no simulator: it hands a
 * capture written by hand to the Python checker, which both tests run through checkCaptures.
 */
#include "DiagClient.h"
#include "EfsTransfer.h"
#include "HdlcLink.h"
#include "ProgressReporter.h"
#include "RecordingSleeper.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The stand-alone simulator, driven from this separate process as the tool would drive a modem.
class TestDiagSimProgram : public QObject
{
    Q_OBJECT

private:
    // Returns the checker's exit code, or -1 when it has not finished within 60 seconds; in that
    // case output is left untouched.
    static int checkCaptures(const QString &path, QByteArray *output)
    {
        QProcess check;
        check.start(QStringLiteral(VREX_PYTHON3), {QStringLiteral(CHECK_CAPTURE), path});
        if (!check.waitForFinished(60000))
            return -1;
        *output = check.readAll();
        return check.exitCode();
    }

private slots:
    void exchangeAndState()
    {
        QTemporaryDir dir;
        const QString state = dir.filePath(QStringLiteral("state"));
        const QString capture = dir.filePath(QStringLiteral("run.cap"));
        QProcess sim;
        sim.start(QStringLiteral(DIAGSIM_PROGRAM), {QStringLiteral("--model"), QStringLiteral("8"), QStringLiteral("--build-id"),
                                                    QStringLiteral("PROG-1"), QStringLiteral("--state"), state,
                                                    QStringLiteral("--capture"), capture});
        QVERIFY(sim.waitForStarted());
        // The path is the first line the program prints, so it must have arrived before readLine
        // is called.
        QVERIFY(sim.waitForReadyRead(10000));
        const QString slave = QString::fromLocal8Bit(sim.readLine().trimmed());
        QVERIFY2(slave.startsWith(QLatin1String("/dev/")), qPrintable(slave));

        HdlcLink link;
        link.setTimingDivisor(25);
        QCOMPARE(link.openDiagPort(slave), 0);
        {
            // The inner scope ends client and efs, which were given a pointer to link, before the
            // link is closed.
            DiagClient client(&link);
            uint8_t record[44];
            QCOMPARE(client.queryExtendedBuildId(record), 0);
            QCOMPARE(uint32_t(record[8] | record[9] << 8), 8u);
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(record + 12)), QByteArray("PROG-1"));
            QCOMPARE(client.sendSpc(), 0);
            ProgressReporter progress;
            RecordingSleeper sleeper;
            EfsTransfer efs(&link, &progress, &sleeper);
            const QByteArray data(1500, 'w');
            QCOMPARE(efs.writeDeviceFile(false, "dir/file.txt", reinterpret_cast<const uint8_t *>(data.constData()), 1500, false), 0);
            // Bytes 4 and 5 hold the item, 0x2A = 42, and the data starts at byte 8, which is why
            // nv.txt later begins with "42 55000000".
            uint8_t nv[136] = {136, 0, 0, 0, 0x2A, 0};
            nv[8] = 0x55;
            QCOMPARE(efs.restoreStaticNv(nv, 136), 0);
        }
        link.close();
        sim.terminate();
        QVERIFY(sim.waitForFinished(10000));
        // The simulator has to answer terminate with an orderly exit; a process killed by the
        // signal would report CrashExit.
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.exitCode(), 0);

        QFile written(state + QStringLiteral("/efs-main/dir/file.txt"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray(1500, 'w'));
        QFile nvList(state + QStringLiteral("/nv.txt"));
        QVERIFY(nvList.open(QIODevice::ReadOnly));
        QVERIFY(nvList.readAll().startsWith("42 55000000"));
        QVERIFY(QFile::exists(state + QStringLiteral("/flash/partition.bin")));

        QByteArray output;
        QCOMPARE(checkCaptures(capture, &output), 0);
        // This is the hex of the first service code digits that sendSpc sent; the checker's output
        // must not show them.
        QVERIFY(!output.contains("34 38 32"));
    }

    void checkerFindsBadFramesAndMasksTheCode()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bad.cap"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A good ACK, then a service code request and a reply whose FCS bytes are wrong.
        file.write("1 D 7e026ad37e\n"
                   "2 H 41343832393135ffff7e\n"
                   "3 D 0a0b0c0d7e\n");
        file.close();
        QByteArray output;
        // Bad frames turn the exit code from 0 to 1. The command byte 41 stays readable while the
        // digits behind it are masked.
        QCOMPARE(checkCaptures(path, &output), 1);
        QVERIFY2(output.contains("41 <masked"), output.constData());
        QVERIFY(output.contains("0a 0b 0c 0d"));
        QVERIFY(!output.contains("34 38") && !output.contains("3438"));
        QVERIFY(output.contains("1 frames with a good FCS, 2 bad"));
    }
};

QTEST_GUILESS_MAIN(TestDiagSimProgram)
#include "tst_diagsimprogram.moc"
