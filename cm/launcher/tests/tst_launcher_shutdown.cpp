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
        QTest::addColumn<bool>("released");
        QTest::newRow("eject released by the test") << true;
        QTest::newRow("eject ended by its time-out") << false;
    }

    void quitDuringABlockedEject()
    {
        QFETCH(bool, released);
        LauncherRig rig(deviceIdConfig({ { 0, { "4817", "7937", "ZUL_CDROM" } } }), false, 0.05);
        const QString release = rig.env.rootPath() + QStringLiteral("/release");
        rig.env.setEnv("LAUNCHER_EJECT_RELEASE", QFile::encodeName(release));
        // The real time-out: 10 s scaled to 500 ms.
        rig.useEjectCommand(QStringLiteral(LAUNCHER_TEST_SCRIPTS "/blocking-eject.sh"), kEjectTimeoutMs);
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
