#include "LauncherTestSupport.h"

#include "DevMgrLayers.h"

#include <QtTest>

#include <thread>

namespace {

constexpr int kWait = 60000;

} // namespace

// The launcher quits while the watch thread hangs in an eject: the device thread is deleted only
// after it has ended, the eject ends by its release or its time-out, and nothing aborts.
class tst_launcher_shutdown : public QObject
{
    Q_OBJECT

private slots:
    void quitDuringABlockedEject_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("eject released by the test") << "released";
        QTest::newRow("eject ended by its time-out") << "time-out";
        QTest::newRow("eject outlasts every deadline") << "hung";
    }

    void quitDuringABlockedEject()
    {
        QFETCH(QString, end);
        const bool released = end == QLatin1String("released");
        const bool hung = end == QLatin1String("hung");
        // A hung eject runs into both deadlines, one inside the other; at a larger scale the margin
        // between them outlasts the stalls of a loaded machine.
        LauncherRig rig(deviceIdConfig({ { 0, { "4817", "7937", "ZUL_CDROM" } } }), false, hung ? 0.25 : 0.05);
        const QString release = rig.env.rootPath() + QStringLiteral("/release");
        rig.env.setEnv("LAUNCHER_EJECT_RELEASE", QFile::encodeName(release));
        // The real time-out (10 s, scaled), or one far beyond the launcher's deadlines.
        rig.useEjectCommand(QStringLiteral(LAUNCHER_TEST_SCRIPTS "/blocking-eject.sh"),
                            hung ? 100000000 : kEjectTimeoutMs);
        rig.devices->setVolumes({ { 4817, 7937, "ZUL_CDROM", true, "/dev/sr1" } });
        QVERIFY(rig.start());
        QTRY_VERIFY_WITH_TIMEOUT(rig.log.contains("Run loop"), kWait);
        rig.devices->attach(usbDevice("/sys/devices/usb1/1-2", "12d1", "1f01"));
        // The eject has started and hangs.
        QTRY_COMPARE_WITH_TIMEOUT(rig.ejectRecord(), QStringList { "eject 2 -- /dev/sr1" }, kWait);

        std::thread releaser;
        if (released) {
            releaser = std::thread([release] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                QFile f(release);
                f.open(QIODevice::WriteOnly);
            });
        }
        rig.quit();
        if (releaser.joinable())
            releaser.join();

        QVERIFY(rig.log.contains("Destroy"));
        if (hung) {
            // The manager whose watch thread still ejects is left alive, not deleted while running.
            QVERIFY(rig.log.contains("watch thread did not end in time"));
            QVERIFY(rig.log.contains("left alive"));
            QFile f(release);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            QTRY_VERIFY_WITH_TIMEOUT(rig.log.contains("watch ended"), kWait);
            return;
        }
        QVERIFY(!rig.log.contains("left alive"));
        QVERIFY(!rig.log.contains("did not end in time"));
        QCOMPARE(rig.log.contains("timed out and was ended"), !released);
        // The watch thread finished its pass before the manager went.
        const QStringList lines = rig.log.lines();
        const int ejectEnd = lines.indexOf(QRegularExpression(".*eject of /dev/sr1 .*"));
        const int destroy = lines.indexOf(QRegularExpression(".*Destroy: Destroy.*"));
        QVERIFY(ejectEnd >= 0);
        QVERIFY(destroy > ejectEnd);
    }
};

QTEST_GUILESS_MAIN(tst_launcher_shutdown)
#include "tst_launcher_shutdown.moc"
