/*
 * Gives the tests an application environment without hardware: a temporary folder holds a
 * generated package file, a configuration folder and a fake sysfs tree, and the service doubles
 * record what the application asks of them. The constructor prepares all of this before an
 * application object exists, and the application is then built from executable() and services. A
 * switch command submitted to the SCSI double calls back into the fixture, which takes the CD-ROM
 * away and adds a tty leading to the simulator. The doubles are members handed out by pointer, so
 * the fixture must outlive the application object.
 */
#ifndef VREX_APPFIXTURE_H
#define VREX_APPFIXTURE_H

#include "DeviceEnumerator.h"
#include "DeviceEventSource.h"
#include "DiagSim.h"
#include "HelpOpener.h"
#include "ListenerLauncher.h"
#include "RecordingSleeper.h"
#include "ScsiTransport.h"
#include "SimSysfs.h"
#include "WinMsgProApp.h"
#include "packagewriter.h"
#include "samplepackage.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// The platform doubles and the simulated modem behind an in-process application object. The fake
// sysfs tree starts with the modem's CD-ROM; the switch command brings up its diagnostic tty.
struct AppFixture
{
    class Scsi : public ScsiTransport
    {
    public:
        explicit Scsi(AppFixture *f) : m_f(f) {}
        int openDevice(const QString &path) override
        {
            opened << path;
            // Any number that passes for an open descriptor will do, since submit and closeDevice
            // ignore it.
            return 3;
        }
        bool submit(int, sg_io_hdr_t *header) override
        {
            // The stored header keeps just a pointer to the command bytes, which belong to the
            // caller, so the bytes themselves are copied into cdbs.
            headers.push_back(*header);
            const QByteArray cdb(reinterpret_cast<const char *>(header->cmdp), header->cmd_len);
            cdbs << cdb;
            // Other commands are recorded and reported as successful too, but leave the device
            // tree as it is.
            if (cdb == QByteArray::fromHex("57e412239683"))
                m_f->showModem();
            return true;
        }
        void closeDevice(int) override {}

        QStringList opened;
        std::vector<sg_io_hdr_t> headers;
        QList<QByteArray> cdbs;

    private:
        AppFixture *m_f;
    };

    class Launcher : public ListenerLauncher
    {
    public:
        void restart() override
        {
            QMutexLocker lock(&mutex);
            ++restarts;
        }
        int count()
        {
            QMutexLocker lock(&mutex);
            return restarts;
        }
        // Lets restart run on another thread while a test reads the count.
        QMutex mutex;
        int restarts = 0;
    };

    class Help : public HelpOpener
    {
    public:
        void open(const QString &path) override { opened << path; }
        QStringList opened;
    };

    // A package of kind 3 with a CD image, and two more languages: "xx" on and "tw" off.
    static QByteArray packageFile(PackageRecipe::Damage damage = PackageRecipe::Damage::None)
    {
        PackageRecipe recipe;
        QString error;
        samplePackageRecipe(3, QStringLiteral(VREXPACK_SAMPLE_DIR), QStringLiteral(VREXPACK_ASSET_DIR), &recipe, &error);
        recipe.putImage("b.vhd", generatedImage("b.vhd", 4096));
        QFile strings(QStringLiteral(VREXPACK_SAMPLE_DIR "/strings.txt"));
        strings.open(QIODevice::ReadOnly);
        QByteArray source = strings.readAll();
        // Without a final newline the first added entry would run into the last line of the
        // sample.
        if (!source.endsWith('\n'))
            source += '\n';
        // Each language takes two entries here, the switch and, 72 numbers further on, its menu
        // text: 1200 goes with 1272, 1300 with 1372.
        source += "1200###xx=YES\n1272###xx\n1300###tw=NO\n1372###Taiwanese\n";
        recipe.stringTable = stringTableBlob(source);
        recipe.damage = damage;
        return buildPackageFile(recipe, &error);
    }

    // An invalid package has a dynamic NV list of the wrong version.
    explicit AppFixture(bool validPackage = true)
        : AppFixture(validPackage ? PackageRecipe::Damage::None : PackageRecipe::Damage::NvListVersion11)
    {
    }

    explicit AppFixture(PackageRecipe::Damage damage) : scsi(this), sysfs(dir.filePath(QStringLiteral("root")))
    {
        QFile file(dir.filePath(QStringLiteral("VREX")));
        file.open(QIODevice::WriteOnly);
        file.write(packageFile(damage));
        file.close();
        // Settings looked up through this variable come from the temporary folder and not from the
        // user's own.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
        QDir().mkpath(dir.filePath(QStringLiteral("config/vrex")));

        sim.setRestartDelay(50);
        DiagSim::Identity id;
        id.modelId = 8;
        id.dmssModel = 8;
        id.flashType = 0;
        sim.setIdentity(id);
        const QByteArray config = sampleConfig();
        // The device holds the sample configuration with two lower versions, 0001 for 0042 and
        // 4.2.16 for 4.2.17, so it differs from the sample file.
        sim.withEfs(false, [&](SimEfsTree &efs) {
            efs.putFile("kvncfg/config.xml", QByteArray(config).replace("QCN-EU-0042", "QCN-EU-0001").replace("<WINDOWS>4.2.17", "<WINDOWS>4.2.16"));
        });
        sim.start();
        sysfs.addCdRom(SimSysfs::Usb());
        enumerator.reset(new DeviceEnumerator(sysfs.sysfsRoot(), sysfs.devRoot()));
        // Every member is set, as a null one would bring in the system's own service.
        services.enumerator = enumerator.get();
        services.scsi = &scsi;
        services.launcher = &launcher;
        services.help = &help;
        services.events = &events;
        services.sleeper = &sleeper;
    }

    static QByteArray sampleConfig()
    {
        QFile f(QStringLiteral(VREXPACK_SAMPLE_DIR "/config.xml"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    void showModem()
    {
        sysfs.removeCdRom();
        sysfs.addTty(SimSysfs::Usb(), 0, QStringLiteral("ttyUSB0"), sim.slavePath());
    }

    QString executable() const { return dir.filePath(QStringLiteral("VREX")); }
    QString port() const { return sysfs.devRoot() + QStringLiteral("/ttyUSB0"); }

    // Stays ahead of sysfs: members are built in order of declaration, and sysfs takes its root
    // from this folder.
    QTemporaryDir dir;
    DiagSim sim;
    Scsi scsi;
    Launcher launcher;
    Help help;
    DeviceEventSource events;
    RecordingSleeper sleeper{20}; // pauses stay well above the latency some tests give the device
    SimSysfs sysfs;
    std::unique_ptr<DeviceEnumerator> enumerator;
    AppServices services;
};

#endif
