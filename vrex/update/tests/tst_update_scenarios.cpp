// Whole update runs on a worker thread against the in-process simulator, one row per scenario.
#include "DownloadFunction.h"
#include "ScenarioSetup.h"

#include <QFileInfo>
#include <QThread>

#include <memory>

namespace {

// Changes four bytes of the package's config.xml where marker begins, in the built file.
using Damage = std::function<void(const Setup &, QByteArray &)>;
Damage flipInConfig(const QByteArray &marker)
{
    return [marker](const Setup &s, QByteArray &file) {
        const QByteArray config = imageData(s.recipe, "config.xml");
        const int at = file.indexOf(config);
        const int inside = config.indexOf(marker);
        QVERIFY(at > 0 && inside >= 0 && file.indexOf(config, at + 1) < 0);
        for (int i = 0; i < 4; ++i)
            file[at + inside + i] = char(file[at + inside + i] ^ 0x24);
    };
}

// A package that names one image twice: dsp1.mbn renamed to the dsp2.mbn beside it.
const Adjust dsp1NamedDsp2 = [](Setup &s) {
    for (PackageImage &image : s.recipe.images)
        if (image.name == "dsp1.mbn")
            image.name = "dsp2.mbn";
};

// Changes one byte of the built file: the first one of `marker` found at or after where `after`
// begins (the package directory comes before the data), XORed with `bits`.
Damage flipByte(const QByteArray &marker, int inside, quint8 bits, const QByteArray &after = QByteArray())
{
    return [=](const Setup &s, QByteArray &file) {
        const int from = after.isEmpty() ? 0 : file.indexOf(imageData(s.recipe, after));
        const int at = file.indexOf(marker, qMax(0, from));
        QVERIFY(from >= 0 && at >= 0);
        file[at + inside] = char(file[at + inside] ^ bits);
    };
}

// A kind-4 package for a model-4051 device whose LTEBANDCFG differs, so the extras step writes
// its device files, with the first "/brew/cfg.dat" named `name` instead.
Adjust deviceFileNamed(const QByteArray &name)
{
    return [name](Setup &s) {
        s = baseSetup(4, 4051);
        s.deviceConfig.replace("LBC-20", "LBC-19");
        for (PackageImage &image : s.recipe.images)
            if (image.name == "/brew/cfg.dat") {
                image.name = name;
                break;
            }
    };
}

Adjust without(const QByteArray &name)
{
    return [name](Setup &s) {
        for (int i = s.recipe.images.size() - 1; i >= 0; --i)
            if (s.recipe.images[i].name == name)
                s.recipe.images.removeAt(i);
    };
}

} // namespace

Q_DECLARE_METATYPE(Damage)
Q_DECLARE_METATYPE(DiagSim::Mode)

class tst_update_scenarios : public QObject
{
    Q_OBJECT

private slots:
    void scenarios_data();
    void scenarios();
    void damagedPackageNeverReachesTheDevice_data();
    void damagedPackageNeverReachesTheDevice();
    void incompleteSnapshotKeepsThePortShut_data();
    void incompleteSnapshotKeepsThePortShut();
    void secondUpdateOnOneDevice_data();
    void secondUpdateOnOneDevice();
};

void tst_update_scenarios::scenarios_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<quint32>("model");
    QTest::addColumn<Adjust>("adjust");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<Check>("check");

    const Adjust none = [](Setup &) {};

    for (quint32 model : {33u, 29u}) {
        QTest::addRow("kind1-model%u", model)
            << 1 << model << none << kFullRun << Check([](const Setup &s, DiagSim &sim, ScenarioHost &host) {
                   QCOMPARE(sim.efsFile(false, "b.vhd"), imageData(s.recipe, "b.vhd"));
                   QCOMPARE(sim.efsFile(false, "kvncfg/config.xml"), imageData(s.recipe, "config.xml"));
                   const QByteArray firsts = "01120001";
                   for (int n = 1; n <= 8; ++n)
                       QCOMPARE(sim.efsFile(false, "kvncfg/cfgitem_0" + QByteArray::number(n) + ".txt"), firsts.mid(n - 1, 1));
                   QVERIFY(sim.hasNvItem(946)); // band configuration
                   QCOMPARE(sim.nvItem(4526).at(0), char(11));
                   checkStaticNv(host, sim);
                   checkProgrammer(s, sim, 0x00800000);
                   checkImages(s, sim, {{2, "qcsblhd_cfgdata.mbn"}, {3, "qcsbl.mbn"}, {4, "oemsbl.mbn"}, {5, "amss.mbn"}});
                   QCOMPARE(sim.flash().headers.value(4), imageData(s.recipe, "oemsblhd.mbn"));
                   QCOMPARE(sim.flash().headers.value(5), imageData(s.recipe, "amsshd.mbn"));
               });
    }
    for (quint32 model : {4043u, 19u}) {
        QTest::addRow("kind2-model%u", model)
            << 2 << model << none << kFullRun << Check([](const Setup &s, DiagSim &sim, ScenarioHost &) {
                   for (int n = 1; n <= 8; ++n)
                       QCOMPARE(sim.efsFile(false, "kvncfg/cfgitem_000" + QByteArray::number(n)), kItemNumbers.mid(n - 1, 1));
                   checkProgrammer(s, sim, 0x00800000);
                   checkImages(s, sim, {{15, "dbl.mbn"}, {16, "osbl.mbn"}, {17, "fsbl.mbn"}, {5, "amss.mbn"}});
               });
    }
    QTest::newRow("kind3-model8")
        << 3 << 8u << none << kFullRun << Check([](const Setup &s, DiagSim &sim, ScenarioHost &) {
               QCOMPARE(sim.efsFile(true, "b.vhd"), imageData(s.recipe, "b.vhd"));
               QVERIFY(!sim.efsExists(false, "b.vhd"));
               checkNvItems(sim, kItemNumbers);
               checkProgrammer(s, sim, 0x00100000);
               checkImages(s, sim, {{15, "dbl.mbn"}, {16, "osbl.mbn"}, {17, "fsbl.mbn"}, {5, "amss.mbn"},
                                    {13, "dsp1.mbn"}, {18, "dsp2.mbn"}});
           });
    QTest::newRow("webui-marker")
        << 4 << 8u << Adjust([](Setup &s) {
               s.identity.marker = 2;
               s.identity.webuiFlag = 1;
               s.deviceConfig.replace("<WEBUI>1.8.0", "<WEBUI>1.7.0");
           })
        << kFullRun << Check([](const Setup &, DiagSim &sim, ScenarioHost &) {
               QVERIFY(!sim.efsExists(false, "kvnres/profile/build_in/old.txt"));
               QCOMPARE(sim.efsFile(false, "brew/cfg.dat"), generatedImage("/brew/cfg.dat", 900));
               QCOMPARE(sim.efsFile(false, "nv/item_files/conf.bin"), generatedImage("/nv/item_files/conf.bin", 300));
               QCOMPARE(sim.identity().vendorText, QByteArray("SIMVENDOR0AFF"));
               QByteArray flag(128, '\0');
               flag[0] = 1;
               QCOMPARE(sim.nvItem(15011), flag);
               QVERIFY(sentRequest(sim, QByteArray::fromHex("4bfa0e00")));
           });
    QTest::newRow("model4051-extras")
        << 4 << 4051u << Adjust([](Setup &s) { s.deviceConfig.replace("LBC-20", "LBC-19"); })
        << ids({19, 25, 27, 29, 36, 39, 40, 60, 42, 60, 51}) << Check([](const Setup &s, DiagSim &sim, ScenarioHost &host) {
               QCOMPARE(sim.efsFile(false, "brew/cfg.dat"), generatedImage("/brew/cfg.dat", 900));
               QCOMPARE(sim.identity().cdFlag, quint8(1));
               QCOMPARE(sim.flash().images.value(14), imageData(s.recipe, "b.vhd"));
               QCOMPARE(sim.flash().headers.value(14), QByteArray("0:FTL", 6));
               checkNvItems(sim, kItemNumbers);
               // The NV restore leaves the base at 2: the configuration steps report it.
               QVERIFY(host.progress.contains(2));
           });
    // The band configuration and the composition id as the package states them, through the NV
    // tables: the sample's own values, each table's ends, and numbers with blanks and a sign.
    const auto settingsWritten = [](QByteArray compId, QByteArray nv, QByteArray ltePreference = QByteArray()) {
        return Check([=](const Setup &, DiagSim &sim, ScenarioHost &) {
            // Each item's bytes from byte 1 on, as hex, in the order 10, 441, 946, 2954, 848, 850.
            QByteArrayList written;
            for (const auto &[item, width] : {std::pair{10, 2}, {441, 2}, {946, 2}, {2954, 4}, {848, 2}, {850, 2}})
                written << sim.nvItem(item).mid(1, width).toHex();
            QCOMPARE(written.join(' '), nv);
            QCOMPARE(quint8(sim.nvItem(4526).at(0)), quint8(compId.toUInt()));
            const QByteArray preference = "nv/item_files/modem/mmode/lte_bandpref";
            if (ltePreference.isEmpty())
                QVERIFY(!sim.efsExists(false, preference));
            else
                QCOMPARE(sim.efsFile(false, preference).toHex(), ltePreference);
        });
    };
    const auto withSettings = [](QByteArray band, QByteArray mode, QByteArray order, QByteArray domain, QByteArray compId) {
        return Adjust([=](Setup &s) {
            QByteArray config = imageData(s.recipe, "config.xml");
            config = replaced(config, "<Band>0</Band>", "<Band>" + band + "</Band>");
            config = replaced(config, "<Mode>2</Mode>", "<Mode>" + mode + "</Mode>");
            config = replaced(config, "<Order>1</Order>", "<Order>" + order + "</Order>");
            config = replaced(config, "<Domain>2</Domain>", "<Domain>" + domain + "</Domain>");
            config = replaced(config, "<HSU_Comp_id>11</HSU_Comp_id>", "<HSU_Comp_id>" + compId + "</HSU_Comp_id>");
            setImage(s.recipe, "config.xml", config);
            s.deviceConfig = replaced(replaced(config, "QCN-EU-0042", "QCN-EU-0001"), "<WINDOWS>4.2.17", "<WINDOWS>4.2.16");
        });
    };
    QTest::newRow("settings: the sample's")
        << 3 << 8u << none << kFullRun
        << settingsWritten("11", "0e00 8003 f804 00000000 0200 0100");
    QTest::newRow("settings: upper ends")
        << 3 << 8u << withSettings(" 42 ", "+5", "2", "0", "255") << kFullRun
        << settingsWritten("255", "1e00 8003 7801 00000200 0100 0200", "4400000000000000");
    QTest::newRow("settings: lower ends")
        << 3 << 8u << withSettings("25", "0", "0", "1", "0") << kFullRun
        << settingsWritten("0", "0400 8003 f800 00000200 0000 0000");
    // The configuration items as the package states them, with blanks, a sign and leading zeros,
    // in each kind's form: a byte in an NV item or a file, a digit in a kind-1 file; an empty item
    // is 0.
    const auto withItems = [](Setup &s) {
        static const char *const items[][3] = {
            {"Voice_call_enable", "0", "9"}, {"SN_IMEI_access", "1", " 1 "}, {"Special_AT_Support", "1", "+1"},
            {"Disk_attribute", "2", "002"}, {"LED_test_mode", "0", ""},
        };
        QByteArray config = imageData(s.recipe, "config.xml");
        for (const auto &item : items) {
            const QByteArray tag(item[0]);
            config = replaced(config, "<" + tag + ">" + item[1] + "</" + tag + ">", "<" + tag + ">" + item[2] + "</" + tag + ">");
        }
        setImage(s.recipe, "config.xml", config);
    };
    const QByteArray itemBytes("\x09\x01\x01\x02\x00\x00\x00\x01", 8);
    QTest::newRow("items: kind 1") << 1 << 33u << Adjust(withItems) << kFullRun
                                   << Check([](const Setup &, DiagSim &sim, ScenarioHost &) {
                                          const QByteArray digits("91120\0" "01", 8);
                                          for (int n = 1; n <= 8; ++n)
                                              QCOMPARE(sim.efsFile(false, "kvncfg/cfgitem_0" + QByteArray::number(n) + ".txt"),
                                                       digits.mid(n - 1, 1));
                                      });
    QTest::newRow("items: kind 2") << 2 << 4043u << Adjust(withItems) << kFullRun
                                   << Check([itemBytes](const Setup &, DiagSim &sim, ScenarioHost &) {
                                          for (int n = 1; n <= 8; ++n)
                                              QCOMPARE(sim.efsFile(false, "kvncfg/cfgitem_000" + QByteArray::number(n)),
                                                       itemBytes.mid(n - 1, 1));
                                      });
    QTest::newRow("items: kind 3") << 3 << 8u << Adjust(withItems) << kFullRun
                                   << Check([itemBytes](const Setup &, DiagSim &sim, ScenarioHost &) {
                                          checkNvItems(sim, itemBytes);
                                      });
    // A step the message table has no text for, whose device stops answering, is named as the
    // cause, not the step announced before it, with what to do; the device's config.xml still
    // calls for a rerun.
    const auto lostFrom = [](const char *prefix, int n) {
        SimFaultRule rule;
        rule.prefix = QByteArray::fromHex(prefix);
        rule.occurrence = SimFaultRule::From;
        rule.n = n;
        return rule;
    };
    const auto untold = [](QStringList statuses, const QString &text) {
        return statuses << deviceStoppedAnsweringText(text) << QStringLiteral("61");
    };
    const Check configKept([](const Setup &s, DiagSim &sim, ScenarioHost &) {
        QCOMPARE(sim.efsFile(false, "kvncfg/config.xml"), s.deviceConfig);
    });
    QTest::newRow("untold: extra file")
        << 4 << 4051u << Adjust([lostFrom](Setup &s) {
               s.deviceConfig.replace("LBC-20", "LBC-19");
               s.rules << lostFrom("4b1302", 2); // the first open reads the device's config.xml
           })
        << untold(ids({19, 25, 27}), untoldStepFailedText(UntoldStep::DeviceFile, "/brew/cfg.dat")) << configKept;
    const auto webui = [lostFrom](const char *prefix) {
        return Adjust([=](Setup &s) {
            s.identity.marker = 2;
            s.identity.webuiFlag = 1;
            s.deviceConfig.replace("<WEBUI>1.8.0", "<WEBUI>1.7.0");
            s.rules << lostFrom(prefix, 1);
        });
    };
    QTest::newRow("untold: vendor text") << 4 << 8u << webui("4bfa0d00")
                                         << untold(ids({19, 25, 27}), untoldStepFailedText(UntoldStep::VendorText))
                                         << configKept;
    QTest::newRow("untold: WEBUI NV flag") << 4 << 8u << webui("4bfa0f00")
                                           << untold(ids({19, 25, 27, 29}), untoldStepFailedText(UntoldStep::WebuiFlag))
                                           << configKept;
    QTest::newRow("untold: WEBUI confirmation")
        << 4 << 8u << webui("4bfa0e00")
        << untold(ids({19, 25, 27, 29, 31, 36}), untoldStepFailedText(UntoldStep::WebuiConfirm)) << configKept;
    // Each write step of a model-8 run with the device gone from its first write on: the step's own
    // message, then that the device stopped answering and what to do. The device's own refusal of
    // the same step (a status, an error number, a NAK, an error packet) keeps the message alone.
    const auto faults = [](const char *script) {
        return Adjust([script](Setup &s) {
            QString error;
            QVERIFY2(SimFaultRule::parseScript(script, &s.rules, &error), qPrintable(error));
        });
    };
    const QStringList toSettings = ids({19, 25, 27, 29, 31, 36});
    const struct {
        const char *step, *lost, *told;
        QStringList before;
        int message;
    } steps[] = {
        {"static NV", "27 all silence", "27 all nv-status 4", ids({19, 25, 27, 29}), 30},
        {"CD image", "4b3e0500 all silence", "4b3e0500 all raw 4b3e0500000000000000000000000000" "1c000000",
         ids({19, 25, 27, 29, 31}), 32},
        {"config.xml", "4b130500 from:2 silence", "4b130500 nth:2 raw 4b130500000000000004000000000000" "1c000000",
         toSettings, 37},
        {"composition id", "27ae11 all silence", "27ae11 all nv-status 1", toSettings, 65},
        {"configuration item", "279b3a all silence", "279b3a all nv-status 4", toSettings, 66},
        {"band configuration", "27b203 all silence", "27b203 all nv-status 1", toSettings, 67},
        {"config.xml moved into place", "4b130e all silence", "4b130e all raw 4b130e001c000000", toSettings, 37},
        {"programmer", "0f from:2 silence", "0f nth:2 nak 3", toSettings + ids({39}), 43},
        {"images", "07 from:2 silence", "07 all error 5 write refused", toSettings + ids({39, 40}), 44},
    };
    for (const auto &step : steps) {
        // The device's config.xml names the package only once the settings are written.
        const Check check = step.message == 43 || step.message == 44 ? Check() : configKept;
        QTest::addRow("lost: %s", step.step)
            << 3 << 8u << faults(step.lost)
            << (step.before + QStringList{QStringLiteral("%1 stopped").arg(step.message), QStringLiteral("61")}) << check;
        QTest::addRow("told: %s", step.step)
            << 3 << 8u << faults(step.told) << (step.before + ids({step.message, 61})) << check;
    }
    QTest::newRow("same-firmware-model8")
        << 3 << 8u << Adjust([](Setup &s) { s.identity.buildId = kPackageBuild; })
        << ids({19, 25, 27, 29, 31, 36, 42, 60, 51}) << Check([](const Setup &, DiagSim &sim, ScenarioHost &) {
               QVERIFY(sim.flash().images.isEmpty());
               QVERIFY(sim.dmssMemory().isEmpty());
               QVERIFY(sentRequest(sim, QByteArray::fromHex("290200")));
           });
    QTest::newRow("same-firmware-cd-only-4051")
        << 4 << 4051u << Adjust([](Setup &s) {
               s.identity.buildId = kPackageBuild;
               s.identity.cdFlag = 1;
               s.deviceConfig.replace("<WINDOWS>4.2.16", "<WINDOWS>4.2.17");
           })
        << ids({19, 25, 27, 29, 36, 39, 31, 60, 42, 51}) << Check([](const Setup &s, DiagSim &sim, ScenarioHost &) {
               QCOMPARE(sim.flash().images.keys(), QList<int>{14});
               QCOMPARE(sim.flash().images.value(14), imageData(s.recipe, "b.vhd"));
               checkProgrammer(s, sim, 0x00100000);
           });
    QTest::newRow("recovery")
        << 3 << 8u << Adjust([](Setup &s) { s.mode = DiagSim::Mode::Download; })
        << (ids({19, 58, 39, 40, 60, 41}) << replugStatusText()) << Check([](const Setup &s, DiagSim &sim, ScenarioHost &) {
               checkImages(s, sim, {{15, "dbl.mbn"}, {16, "osbl.mbn"}, {17, "fsbl.mbn"}, {5, "amss.mbn"},
                                    {13, "dsp1.mbn"}, {18, "dsp2.mbn"}});
               QVERIFY(!sentRequest(sim, QByteArray::fromHex("27"))); // no NV write
               QVERIFY(!sim.efsExists(false, "b.vhd"));
               QCOMPARE(sim.efsFile(false, "kvncfg/config.xml"), s.deviceConfig);
           });
    QTest::newRow("silent")
        << 3 << 8u << Adjust([](Setup &s) { s.mode = DiagSim::Mode::Silent; }) << ids({19, 20, 61}) << Check();
    QTest::newRow("old-build")
        << 1 << 33u << Adjust([](Setup &s) { s.identity.buildId = "B1002-SIM-0001"; }) << ids({19, 64, 61})
        << Check([](const Setup &, DiagSim &sim, ScenarioHost &) { QVERIFY(!sentRequest(sim, kUpdateEnd)); });
    QTest::newRow("flash-type")
        << 3 << 8u << Adjust([](Setup &s) { s.identity.flashType = 3; }) << ids({19, 23, 61})
        << Check([](const Setup &, DiagSim &sim, ScenarioHost &) { QVERIFY(sentRequest(sim, kUpdateEnd)); });
    QTest::newRow("customer-id")
        << 3 << 8u << Adjust([](Setup &s) { s.deviceConfig.replace("SKYVANE-EU", "OTHER-CO"); })
        << ids({19, 25, 27, 47, 61}) << Check([](const Setup &s, DiagSim &sim, ScenarioHost &) {
               QVERIFY(!sentRequest(sim, QByteArray::fromHex("27")));
               QCOMPARE(sim.efsFile(false, "kvncfg/config.xml"), s.deviceConfig);
               QVERIFY(!sim.efsExists(true, "b.vhd"));
               QVERIFY(sim.flash().images.isEmpty());
           });
    QTest::newRow("device-lacks-pcb")
        << 3 << 8u << Adjust([](Setup &s) { s.deviceConfig.replace("<PCB>PCB-V3.1</PCB>", ""); })
        << (ids({19, 25, 27}) << QStringLiteral("Compare error:PCB") << QStringLiteral("61")) << Check();
    QTest::newRow("device-config-missing")
        << 3 << 8u << Adjust([](Setup &s) { s.deviceConfig.clear(); }) << ids({19, 25, 26, 61}) << Check();
    QTest::newRow("model-refused") << 3 << 33u << none << ids({19, 57, 61}) << Check();
    QTest::newRow("wrong-spc")
        << 3 << 8u << Adjust([](Setup &s) { s.identity.spc = "000000"; })
        << ids({19, 24, 25, 27, 29, 31, 36, 39, 40, 60, 42, 60, 51})
        << Check([](const Setup &, DiagSim &, ScenarioHost &host) { QCOMPARE(host.recorder.durations().first(), 6000); });
    QTest::newRow("nv-never-acknowledged")
        << 3 << 8u << Adjust([](Setup &s) {
               SimFaultRule rule;
               rule.prefix = QByteArray::fromHex("27");
               rule.action = SimFaultRule::NvStatus;
               rule.value = 20;
               s.rules << rule;
           })
        << ids({19, 25, 27, 29, 30, 61}) << Check();
    // An NV item whose first write the device refuses (status 1, not stored) is written again after
    // a second and counts only once the device stored it.
    const auto refusedOnce = [](const char *prefix, SimFaultRule::Occurrence occurrence) {
        return [prefix, occurrence](Setup &s) {
            SimFaultRule rule;
            rule.prefix = QByteArray::fromHex(prefix);
            rule.occurrence = occurrence;
            rule.action = SimFaultRule::NvStatus;
            rule.value = 1;
            s.rules << rule;
        };
    };
    const auto storedAfterRetry = [](int item, char value) {
        return Check([item, value](const Setup &, DiagSim &sim, ScenarioHost &host) {
            QCOMPARE(sim.nvWrites(item), 2);
            QVERIFY(sim.hasNvItem(item));
            QCOMPARE(sim.nvItem(item).at(0), value);
            // The retry's pause, besides the streaming's own before the security mode.
            QCOMPARE(host.recorder.count(1000), 2);
        });
    };
    QTest::newRow("nv-4526-refused-once")
        << 3 << 8u << Adjust(refusedOnce("27ae11", SimFaultRule::Nth)) << kFullRun << storedAfterRetry(4526, 11);
    QTest::newRow("nv-15003-refused-once")
        << 3 << 8u << Adjust(refusedOnce("279b3a", SimFaultRule::Nth)) << kFullRun << storedAfterRetry(15003, 1);
    QTest::newRow("nv-15011-refused-once")
        << 4 << 8u << Adjust([refusedOnce](Setup &s) {
               s.identity.marker = 2;
               s.identity.webuiFlag = 1;
               s.deviceConfig.replace("<WEBUI>1.8.0", "<WEBUI>1.7.0");
               refusedOnce("27a33a", SimFaultRule::Nth)(s);
           })
        << kFullRun << storedAfterRetry(15011, 1);
    // Refused twice: the run ends with the item's own message, never with "Download OK!".
    const auto neverStored = [](int item) {
        return Check([item](const Setup &, DiagSim &sim, ScenarioHost &) {
            QCOMPARE(sim.nvWrites(item), 2);
            QVERIFY(!sim.hasNvItem(item));
        });
    };
    // A refused composition id is that item's fault; only an item the firmware lacks says the
    // firmware is not supported.
    QTest::newRow("nv-4526-refused-twice")
        << 3 << 8u << Adjust(refusedOnce("27ae11", SimFaultRule::All)) << ids({19, 25, 27, 29, 31, 36, 65, 61})
        << neverStored(4526);
    QTest::newRow("nv-4526-not-for-this-target")
        << 3 << 8u << Adjust([](Setup &s) {
               SimFaultRule rule;
               rule.prefix = QByteArray::fromHex("27ae11");
               rule.action = SimFaultRule::NvStatus;
               rule.value = 8;
               s.rules << rule;
           })
        << ids({19, 25, 27, 29, 31, 36, 64, 61}) << neverStored(4526);
    // The device says the item does not apply, then the retry's answer is lost: what it said
    // still stands.
    QTest::newRow("nv-4526-not-for-this-target-then-lost")
        << 3 << 8u << Adjust([](Setup &s) {
               SimFaultRule said;
               said.prefix = QByteArray::fromHex("27ae11");
               said.occurrence = SimFaultRule::Nth;
               said.action = SimFaultRule::NvStatus;
               said.value = 8;
               SimFaultRule lost = said;
               lost.n = 2;
               lost.action = SimFaultRule::Silence;
               s.rules << said << lost;
           })
        << ids({19, 25, 27, 29, 31, 36, 64, 61}) << Check([](const Setup &, DiagSim &sim, ScenarioHost &) {
               QVERIFY(!sim.hasNvItem(4526));
           });
    // The third static NV record answered on every attempt: "could not store" fails the run before
    // the device's config.xml names this package; "does not apply" is taken and the run goes on.
    const auto thirdStaticRecord = [](SimFaultRule::Occurrence occurrence, int status) {
        return Adjust([occurrence, status](Setup &s) {
            SimFaultRule rule;
            rule.prefix = QByteArray::fromHex("27");
            rule.occurrence = occurrence;
            rule.n = 3;
            rule.action = SimFaultRule::NvStatus;
            rule.value = status;
            s.rules << rule;
        });
    };
    const auto thirdItem = [](ScenarioHost &host) {
        const QByteArray block = host.state.filteredNvBlock;
        return quint8(block[2 * 136 + 4]) | quint8(block[2 * 136 + 5]) << 8;
    };
    for (int status : {1, 4})
        QTest::addRow("static-nv-not-stored-status%d", status)
            << 3 << 8u << thirdStaticRecord(SimFaultRule::From, status) << ids({19, 25, 27, 29, 30, 61})
            << Check([thirdItem](const Setup &s, DiagSim &sim, ScenarioHost &host) {
                   QCOMPARE(sim.nvWrites(thirdItem(host)), 4);
                   QVERIFY(!sim.hasNvItem(thirdItem(host)));
                   QCOMPARE(sim.efsFile(false, "kvncfg/config.xml"), s.deviceConfig);
                   QVERIFY(!sim.efsExists(false, "kvncfg/config.xml.new"));
                   QVERIFY(sim.flash().images.isEmpty());
               });
    QTest::newRow("static-nv-does-not-apply")
        << 3 << 8u << thirdStaticRecord(SimFaultRule::Nth, 5) << kFullRun
        << Check([thirdItem](const Setup &s, DiagSim &sim, ScenarioHost &host) {
               QCOMPARE(sim.nvWrites(thirdItem(host)), 1);
               QVERIFY(!sim.hasNvItem(thirdItem(host)));
               QCOMPARE(sim.efsFile(false, "kvncfg/config.xml"), imageData(s.recipe, "config.xml"));
           });
    QTest::newRow("nv-15003-refused-twice")
        << 3 << 8u << Adjust(refusedOnce("279b3a", SimFaultRule::All)) << ids({19, 25, 27, 29, 31, 36, 66, 61})
        << neverStored(15003);
    // Model 4051 streams the CD image, which cannot be empty: refused once the model is known,
    // before anything is written.
    QTest::newRow("model4051-empty-cd-image")
        << 4 << 4051u << Adjust([](Setup &s) { setImage(s.recipe, "b.vhd", QByteArray()); })
        << (ids({19, 25, 27})
            << damagedPackageText(QStringLiteral("the image \"b.vhd\" is empty, and a device of model 4051 takes it as a "
                                                 "streamed image"))
            << QStringLiteral("61"))
        << Check([](const Setup &s, DiagSim &sim, ScenarioHost &) {
               QVERIFY(!sentRequest(sim, QByteArray::fromHex("27")));
               QVERIFY(!sim.efsExists(false, "brew/cfg.dat"));
               QCOMPARE(sim.efsFile(false, "kvncfg/config.xml"), s.deviceConfig);
               QVERIFY(sim.dmssMemory().isEmpty());
               QVERIFY(sentRequest(sim, kUpdateEnd));
           });
    QTest::newRow("image-block-errors")
        << 3 << 8u << Adjust([](Setup &s) {
               SimFaultRule rule;
               rule.prefix = QByteArray::fromHex("07");
               rule.action = SimFaultRule::Error;
               rule.value = 5;
               rule.text = "write refused";
               s.rules << rule;
           })
        << ids({19, 25, 27, 29, 31, 36, 39, 40, 44, 61}) << Check();
    QTest::newRow("model4051-one-extra")
        << 4 << 4051u << Adjust([](Setup &s) {
               for (int i = s.recipe.images.size() - 1; i >= 0; --i)
                   if (s.recipe.images[i].name.startsWith('/'))
                       s.recipe.images.removeAt(i);
               s.recipe.images.append({"/brew/one.dat", generatedImage("/brew/one.dat", 333)});
               s.deviceConfig.replace("LBC-20", "LBC-19");
           })
        << ids({19, 25, 27, 29, 36, 39, 40, 60, 42, 60, 51}) << Check([](const Setup &, DiagSim &sim, ScenarioHost &host) {
               QCOMPARE(host.state.imageTable.size(), 18);
               QCOMPARE(sim.efsFile(false, "brew/one.dat"), generatedImage("/brew/one.dat", 333));
           });
    // Device-file names at the device's limits, and a doubled "/" as the tool's own paths have it:
    // each written where its names lead.
    const QByteArray atNameLimit = "/" + QByteArray(MaxDevicePathLength - 1, 'c');
    const QByteArray atPathLimit = "/brew/sub/" + QByteArray(MaxDevicePathLength - 10, 'p');
    const QPair<const char *, QByteArray> goodNames[] = {
        {"a name of 58 bytes", atNameLimit}, {"a path of 59 bytes", atPathLimit}, {"doubled", "/brew//sub//x.dat"}};
    for (const auto &[tag, name] : goodNames) {
        QTest::addRow("device file: %s", tag)
            << 4 << 4051u << deviceFileNamed(name) << ids({19, 25, 27, 29, 36, 39, 40, 60, 42, 60, 51})
            << Check([name](const Setup &s, DiagSim &sim, ScenarioHost &) {
                   QCOMPARE(sim.efsFile(false, QByteArray(name).replace("//", "/")), imageData(s.recipe, name));
                   QCOMPARE(sim.efsFile(false, "brew/cfg.dat"), generatedImage("/brew/cfg.dat", 900));
               });
    }
    QTest::newRow("empty-cd-image")
        << 3 << 8u << Adjust([](Setup &s) {
               setImage(s.recipe, "b.vhd", QByteArray());
               s.identity.buildId = kPackageBuild;
           })
        << ids({19, 25, 27, 29, 31, 36, 42, 60, 51}) << Check([](const Setup &, DiagSim &sim, ScenarioHost &host) {
               QVERIFY(sim.efsExists(true, "b.vhd"));
               QCOMPARE(sim.efsFile(true, "b.vhd"), QByteArray());
               // Share 0: the configuration steps report the unchanged base.
               QCOMPARE(host.progress, (QList<int>{5, 100, 100}));
           });
}

void tst_update_scenarios::scenarios()
{
    QFETCH(int, kind);
    QFETCH(quint32, model);
    QFETCH(Adjust, adjust);
    QFETCH(QStringList, statuses);
    QFETCH(Check, check);

    Setup s = baseSetup(kind, model);
    adjust(s);
    QString error;
    const QByteArray file = buildPackageFile(s.recipe, &error);
    QVERIFY2(!file.isEmpty(), qPrintable(error));
    ScenarioHost host(file);
    QVERIFY(host.state.packageValid);

    DiagSim sim;
    const QString captures = QStringLiteral(CAPTURE_DIR);
    QDir().mkpath(captures);
    QVERIFY(sim.setCaptureFile(captures + QStringLiteral("/scenario-%1.cap").arg(QString::fromLatin1(QTest::currentDataTag()))));
    sim.setIdentity(s.identity);
    sim.setRestartDelay(50);
    sim.setRecordRequests(true);
    for (const SimFaultRule &rule : s.rules)
        sim.addRule(rule);
    if (!s.deviceConfig.isEmpty())
        sim.withEfs(false, [&](SimEfsTree &efs) {
            efs.putFile("kvncfg/config.xml", s.deviceConfig);
            efs.putFile("kvnres/profile/build_in/old.txt", "old");
        });
    QVERIFY(sim.start(s.mode));
    host.portPath = sim.slavePath();

    DownloadFunction function(&host);
    std::unique_ptr<QThread> worker(QThread::create([&] { function.run(); }));
    worker->start();
    QVERIFY(worker->wait(240000));

    QVERIFY2(host.statuses == statuses, qPrintable(host.statuses.join(QLatin1Char(' '))));
    const bool ok = statuses.last() == QLatin1String("51");
    // The advice to replug ends a run that wrote every image: the step left to the user, no failure.
    const bool replug = statuses.last() == replugStatusText();
    QCOMPARE(host.exitButtons, 1);
    QCOMPARE(host.startRequests, QList<bool>{false});
    QCOMPARE(host.colors, ok ? QList<bool>{false} : QList<bool>{});
    QCOMPARE(host.nextSteps, replug ? QStringList{replugToFinishText()} : QStringList{});
    QVERIFY(!host.progress.isEmpty());
    QCOMPARE(host.progress.last(), ok || replug ? 100 : 0);
    // The bar takes 0 and larger values: no report may reset it during a run, none exceeds 100.
    const QList<int> during = host.progress.mid(0, host.progress.size() - 1);
    int bar = 0;
    for (int value : during) {
        QVERIFY(value >= 0 && value <= 100);
        QVERIFY2(value != 0 || bar == 0, "progress reset during the run");
        bar = qMax(bar, value);
    }

    // The restarts: every one clears the mode switch and brings the listener back.
    const bool restarted = host.listenerRestarts > 0;
    QCOMPARE(!host.modeSwitchEnable, restarted);
    QCOMPARE(restarted, statuses.contains(QStringLiteral("60")));
    QCOMPARE(host.deviceRestarts, host.listenerRestarts);

    // The run's own 6000 ms pauses: after every "Restart device", after a refused code, after
    // the recovery warning and after a failure's message; the streaming assumption waits 3000 ms.
    const QVector<int> sleeps = host.recorder.durations();
    const QString failure = statuses.size() >= 2 ? statuses.at(statuses.size() - 2) : QString();
    // The extras and the vendor text keep their 3000 ms, the WEBUI NV flag its end at once.
    const bool shortPause = failure.startsWith(QLatin1String("ERROR:The package's device file"))
                            || failure.startsWith(untoldStepFailedText(UntoldStep::VendorText))
                            || failure.startsWith(untoldStepFailedText(UntoldStep::WebuiFlag));
    if (shortPause && !failure.startsWith(untoldStepFailedText(UntoldStep::WebuiFlag)))
        QCOMPARE(sleeps.last(), 3000);
    const bool failedWithMessage = !ok && !replug && !failure.isEmpty() && failure != QLatin1String("20") && !shortPause;
    const int expected6000 = statuses.count(QStringLiteral("60")) + statuses.count(QStringLiteral("24"))
                             + statuses.count(QStringLiteral("41")) + (failedWithMessage ? 1 : 0);
    QCOMPARE(host.recorder.count(6000), expected6000);
    if (failedWithMessage || statuses.contains(QStringLiteral("41")))
        QCOMPARE(sleeps.last(), 6000);
    if (statuses.contains(QStringLiteral("20"))) {
        QCOMPARE(sleeps.last(), 3000);
        QCOMPARE(host.recorder.count(6000), 0);
    }
    if (statuses.contains(QStringLiteral("40")))
        QVERIFY(sleeps.contains(500)); // the pause before the images

    if (check)
        check(s, sim, host);
    sim.stop();
}

void tst_update_scenarios::damagedPackageNeverReachesTheDevice_data()
{
    QTest::addColumn<Adjust>("adjust");
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<QString>("shown");

    const Adjust none = [](Setup &) {};
    const Damage built = [](const Setup &, QByteArray &) {};
    const QString parseError = QStringLiteral("45");
    // A damaged config.xml reads as no configuration at all; the device is another customer's, so
    // only the refusal of the package itself protects it.
    QTest::newRow("config: declaration") << none << flipInConfig("version=\"1.0\"") << parseError;
    QTest::newRow("config: customer element") << none << flipInConfig("CustomerID Mandatory") << parseError;
    QTest::newRow("config: customer flag") << none << flipInConfig("yes\">SKYVANE") << parseError;
    QTest::newRow("config: hardware flag") << none << flipInConfig("yes\">\n    <Band") << parseError;
    QTest::newRow("config: last element") << none << flipInConfig("</CONTENT>") << parseError;
    const auto edited = [](const QByteArray &from, const QByteArray &to) {
        return Adjust([from, to](Setup &s) { setImage(s.recipe, "config.xml", replaced(imageData(s.recipe, "config.xml"), from, to)); });
    };
    QTest::newRow("config: no customer")
        << edited("<CustomerID Mandatory=\"yes\">SKYVANE-EU</CustomerID>", "") << built << parseError;
    QTest::newRow("config: mandatory PCB empty") << edited("<PCB>PCB-V3.1</PCB>", "<PCB></PCB>") << built << parseError;
    // A device gives back at most 5095 bytes of its config.xml: every later update would fail to read it.
    QTest::newRow("config: longer than a device gives back")
        << edited("</CONTENT>", "<!--" + QByteArray(6000, 'x') + "-->\n</CONTENT>") << built
        << "the image \"config.xml\" holds 8092 bytes, more than the 5095 bytes a device's config.xml can be read back with";
    // A band configuration, composition id or configuration item no device can be given as the
    // package states it: the band would fail after the NV items and the CD image were written, on
    // every rerun, and a value that is no whole decimal number in range would be written as another
    // number (a kind-1 device's item is a file of one digit).
    const QString bands = QStringLiteral("0 to 25 and 40 to 42");
    const QString modes = QStringLiteral("0 to 5");
    const QString orders = QStringLiteral("0 to 2");
    const QString bytes = QStringLiteral("0 to 255");
    const QString digits = QStringLiteral("0 to 9");
    const struct {
        const char *element;
        QByteArray from, value;
        QString takes;
        bool number;
        int kind = 3;
    } settings[] = {
        {"Band", "0", "abc", bands, false},
        {"Band", "0", "", bands, false},
        {"Band", "0", "1e3", bands, false},
        {"Band", "0", "0x10", bands, false},
        {"Band", "0", "\xd9\xa3", bands, false}, // ARABIC-INDIC DIGIT THREE
        {"Band", "0", "\xef\xbc\x93", bands, false}, // FULLWIDTH DIGIT THREE
        {"Band", "0", "2147483648", bands, true},
        {"Band", "0", QByteArray(40, '9'), bands, true},
        {"Band", "0", "12345", bands, true},
        {"Band", "0", "26", bands, true},
        {"Band", "0", "39", bands, true},
        {"Band", "0", "43", bands, true},
        {"Band", "0", "-1", bands, true},
        {"Mode", "2", "x", modes, false},
        {"Mode", "2", "1.5", modes, false},
        {"Mode", "2", "4294967297", modes, true},
        {"Mode", "2", "6", modes, true},
        {"Mode", "2", "9", modes, true},
        {"Order", "1", "", orders, false},
        {"Order", "1", "2 2", orders, false},
        {"Order", "1", "3", orders, true},
        {"Order", "1", "7", orders, true},
        {"Domain", "2", "", orders, false},
        {"Domain", "2", "2 2", orders, false},
        {"Domain", "2", "-1", orders, true},
        {"HSU_Comp_id", "11", "300", bytes, true},
        {"HSU_Comp_id", "11", "256", bytes, true},
        {"HSU_Comp_id", "11", "-1", bytes, true},
        {"HSU_Comp_id", "11", "abc", bytes, false},
        {"HSU_Comp_id", "11", "1.0", bytes, false},
        {"Voice_call_enable", "0", "300", bytes, true},
        {"Voice_call_enable", "0", "256", bytes, true},
        {"SN_IMEI_access", "1", "-1", bytes, true},
        {"SN_IMEI_access", "1", "abc", bytes, false},
        {"Disk_attribute", "2", "2 (CD)", bytes, false},
        {"Diag_port_enable", "1", "1x", bytes, false},
        {"Disk_attribute", "2", "10", digits, true, 1},
        {"Disk_attribute", "2", "-1", digits, true, 1},
        {"SN_IMEI_access", "1", "y", digits, false, 1},
    };
    const auto bandElements = QByteArrayList{"Band", "Mode", "Order", "Domain"};
    for (const auto &v : settings) {
        const QByteArray tag(v.element);
        const QString what = bandElements.contains(tag) ? QStringLiteral("the band configuration's \"%1\"").arg(QLatin1String(tag))
                                                        : QStringLiteral("\"%1\"").arg(QLatin1String(tag));
        const Adjust edit = edited("<" + tag + ">" + v.from + "</" + tag + ">", "<" + tag + ">" + v.value + "</" + tag + ">");
        const int kind = v.kind;
        QTest::addRow("config: kind %d %s \"%s\"", kind, v.element, v.value.constData())
            << Adjust([kind, edit](Setup &s) {
                   if (kind != 3) {
                       s = baseSetup(kind, 33);
                       s.deviceConfig.replace("SKYVANE-EU", "OTHER-CO");
                   }
                   edit(s);
               })
            << built
            << QStringLiteral("its config.xml sets %1 to \"%2\"%3, and a device takes only %4 there")
                   .arg(what, QString::fromUtf8(v.value),
                        v.number ? QString() : QStringLiteral(", which is not a number"), v.takes);
    }
    // The flash type is only compared: a value no device reports would be blamed on the device.
    const QByteArray flash = "<Flash vendor=\"Samsung\" nand=\"1Gb\" sdram=\"512Mb\">0</Flash>";
    const struct {
        const char *value;
        bool number;
    } flashes[] = {{"0xEC 0xA1", false}, {"abc", false}, {"256", true}, {"-1", true}};
    for (const auto &[value, number] : flashes) {
        QTest::addRow("config: flash \"%s\"", value)
            << edited(flash, QByteArray(flash).replace(">0<", ">" + QByteArray(value) + "<")) << built
            << QStringLiteral("its config.xml sets \"Flash\" to \"%1\"%2, and a device reports a flash type of 0 to 255 only")
                   .arg(QLatin1String(value), number ? QString() : QStringLiteral(", which is not a number"));
    }
    // A written setting given twice: the first would be written, the package may mean the other.
    // Each setting kind, the same value twice, and the whole band configuration twice.
    const struct {
        const char *tag, *value, *again;
        const char *what;
    } twice[] = {
        {"Band", "0", "5", "the band configuration's \"Band\""},
        {"Mode", "2", "3", "the band configuration's \"Mode\""},
        {"Order", "1", "1", "the band configuration's \"Order\""},
        {"Domain", "2", "0", "the band configuration's \"Domain\""},
        {"HSU_Comp_id", "11", "12", "\"HSU_Comp_id\""},
        {"Voice_call_enable", "0", "1", "\"Voice_call_enable\""},
        {"SN_IMEI_access", "1", "", "\"SN_IMEI_access\""},
        {"Special_AT_Support", "1", "0", "\"Special_AT_Support\""},
        {"Disk_attribute", "2", "1", "\"Disk_attribute\""},
        {"Device_setup_mopde", "0", "1", "\"Device_setup_mopde\""},
        {"LED_test_mode", "0", "1", "\"LED_test_mode\""},
        {"EFS_directory_accessible", "0", "1", "\"EFS_directory_accessible\""},
        {"Diag_port_enable", "1", "0", "\"Diag_port_enable\""},
    };
    for (const auto &t : twice) {
        const QByteArray element = "<" + QByteArray(t.tag) + ">" + t.value + "</" + t.tag + ">";
        const QByteArray again = "<" + QByteArray(t.tag) + ">" + t.again + "</" + t.tag + ">";
        QTest::addRow("config: %s twice", t.tag)
            << edited(element, element + again) << built
            << QStringLiteral("its config.xml gives %1 2 times (\"%2\", \"%3\"), and which one a device is to be given "
                              "cannot be told").arg(QLatin1String(t.what), QLatin1String(t.value), QLatin1String(t.again));
    }
    QTest::newRow("config: Flash twice")
        << edited(flash, flash + "<Flash>0</Flash>") << built
        << "its config.xml gives \"Flash\" 2 times (\"0\", \"0\"), and which one a device is to be given cannot be told";
    QTest::newRow("config: Band_conf twice")
        << edited("</SW_config>", "<Band_conf><Band>1</Band></Band_conf></SW_config>") << built
        << "its config.xml gives the band configuration's \"Band\" 2 times (\"0\", \"1\"), and which one a device is "
           "to be given cannot be told";
    QTest::newRow("config: no band order")
        << edited("<Order>1</Order>", "") << built
        << "its config.xml gives the band configuration's \"Order\" no value, and a device takes only 0 to 2 there";
    QTest::newRow("config: no flash")
        << edited("<Flash vendor=\"Samsung\" nand=\"1Gb\" sdram=\"512Mb\">0</Flash>", "") << built << parseError;

    // Directory damage: refused when the package is read, named there, and the run keeps the port shut.
    const auto damaged = [](PackageRecipe::Damage damage) { return Adjust([damage](Setup &s) { s.recipe.damage = damage; }); };
    QTest::newRow("size raised") << damaged(PackageRecipe::Damage::FirstSizeRaised) << built
                                 << "the image \"nandprgcombined.mbn\" and the image \"partition.mbn\" overlap";
    QTest::newRow("last size raised") << damaged(PackageRecipe::Damage::LastSizeRaised) << built
                                      << "runs into the picture";
    QTest::newRow("size lowered") << damaged(PackageRecipe::Damage::FirstSizeLowered) << built
                                  << "do not add up to the package's length";
    QTest::newRow("entries swapped") << damaged(PackageRecipe::Damage::FirstTwoSwapped) << built
                                     << "out of the directory's order";
    QTest::newRow("size past the end") << damaged(PackageRecipe::Damage::EntryPastEnd) << built
                                       << "reaches past the end of the file";
    QTest::newRow("cut short") << damaged(PackageRecipe::Damage::CutShort) << built << "is the file cut short?";
    QTest::newRow("bytes appended") << none << Damage([](const Setup &, QByteArray &file) { file.append(300, 'x'); })
                                    << "300 bytes follow the package's trailer: were bytes added to the end";
    QTest::newRow("bytes inserted")
        << none << Damage([](const Setup &s, QByteArray &file) { file.insert(file.indexOf(imageData(s.recipe, "amss.mbn")) + 100, QByteArray(16, 'x')); })
        << "the file holds 16 bytes more than the trailer counts: were bytes inserted";

    // Incomplete packages: every image of the kind-3 sample missing in turn, each named, before a
    // frame reaches the device.
    for (const char *name : {"nandprgcombined.mbn", "partition.mbn", "dbl.mbn", "fsbl.mbn", "osbl.mbn", "amss.mbn",
                             "dsp1.mbn", "dsp2.mbn", "b.vhd", "config.xml"})
        QTest::addRow("no %s", name) << without(name) << built
                                     << QStringLiteral("the image \"%1\" that an update of platform kind 3 writes is missing")
                                            .arg(QLatin1String(name));
    QTest::newRow("no static.qcn") << without("static.qcn") << built << "the static NV backup \"static.qcn\" is missing";
    QTest::newRow("empty image")
        << Adjust([](Setup &s) { setImage(s.recipe, "dsp1.mbn", QByteArray()); }) << built << "the image \"dsp1.mbn\" is empty";
    // One bit of a directory name: the last image becomes a name of no image; one in the middle ends
    // the walk there, and every image after it is missing.
    QTest::newRow("name flipped: last image")
        << none << flipByte("dsp2.mbn", 3, 0x01)
        << "its directory's entry \"dsp3.mbn\" names no image of the package, and no entry after it is read: the images "
           "\"dsp2.mbn\", \"b.vhd\" and \"config.xml\" that an update of platform kind 3 writes are missing; the static NV "
           "backup \"static.qcn\" is missing.";
    QTest::newRow("name flipped: middle image")
        << none << flipByte("fsbl.mbn", 3, 0x01)
        << "its directory's entry \"fsbm.mbn\" names no image of the package, and no entry after it is read: the images "
           "\"amss.mbn\", \"fsbl.mbn\", \"osbl.mbn\", \"dsp1.mbn\", \"dsp2.mbn\", \"b.vhd\" and \"config.xml\"";
    // A name that is no image and no device file, where nothing is missing: a kind-4 device file
    // whose name lost its leading "/" (on a device whose LTEBANDCFG differs, so the extras step
    // would write it), and a kind-3 name after every image.
    QTest::newRow("kind 4: device file name without its root")
        << Adjust([](Setup &s) {
               s = baseSetup(4, 4051);
               s.deviceConfig.replace("LBC-20", "LBC-19");
           })
        << flipByte("/nv/item_files/conf.bin", 0, '/' ^ 'X')
        << "its directory's entry \"Xnv/item_files/conf.bin\" names no image and no device file. Nothing";
    // Device-file names a device cannot hold as files: the run would write the files before them
    // and stop there on every try, or write outside the folder the name starts in.
    const QByteArray pastNameLimit = "/" + QByteArray(MaxDevicePathLength, 'c');
    const QByteArray pastPathLimit = "/brew/sub/" + QByteArray(MaxDevicePathLength - 9, 'p');
    const struct {
        QByteArray name;
        QString why;
    } badNames[] = {
        {"/brew/", "names a folder, not a device file: the name ends in \"/\""},
        {"/brew/sub/", "names a folder, not a device file"},
        {pastNameLimit, "is 60 bytes long, and a device's file system takes a path of at most 59 bytes"},
        {pastPathLimit, "is 60 bytes long, and a device's file system takes a path of at most 59 bytes"},
        {"/brew/../x.dat", "holds \"..\" in place of a name"},
        {"/brew/../../x.dat", "holds \"..\" in place of a name"},
        {"/../etc/x.dat", "holds \"..\" in place of a name"},
        {"/./brew/x.dat", "holds \".\" in place of a name"},
        {"/brew/.", "holds \".\" in place of a name"},
        {"/brew///x.dat", "holds a folder without a name: three \"/\" in a row"},
        {"///brew/x.dat", "holds a folder without a name"},
        {"/brew", "entries \"/brew\" and \"/brew/cfg.dat\" would need \"/brew\" on the device both as a file and as a folder"},
        {"/nv/item_files/conf.bin/x", "entries \"/nv/item_files/conf.bin\" and \"/nv/item_files/conf.bin/x\" would need"},
        {"/kvncfg/config.xml", "names the device's own record of what it holds"},
        {"//kvncfg//config.xml.new", "names the device's own record of what it holds"},
        {"/kvncfg", "names a device file where the folder of the device's own record of what it holds must stand"},
        {"/kvncfg/config.xml/x", "names a device file inside the device's own record of what it holds"},
    };
    for (const auto &bad : badNames)
        QTest::addRow("kind 4: device file \"%s\"", bad.name.constData())
            << deviceFileNamed(bad.name) << built
            << (bad.why.startsWith(QLatin1String("entries"))
                    ? QStringLiteral("its directory's ") + bad.why
                    : QStringLiteral("its directory's entry \"%1\" %2").arg(QString::fromLatin1(bad.name), bad.why));
    QTest::newRow("kind 3: a name of no image last")
        << Adjust([](Setup &s) { s.recipe.putImage("notes.txt", generatedImage("notes.txt", 100)); }) << built
        << "its directory's entry \"notes.txt\" names no image of the package, and no entry after it is read. Nothing";
    QTest::newRow("duplicate name")
        << dsp1NamedDsp2 << built << "its directory names the image \"dsp2.mbn\" twice";
    // A record length of 137 in the 19th of 44 records: the restore would stop there.
    QTest::newRow("static NV record length")
        << none << flipByte(QByteArray::fromHex("8800"), 18 * 136, 0x01, "static.qcn")
        << "record 19 of the static NV backup \"static.qcn\" (NV item 1060) gives its length as 137 bytes, not 136";
    // A block that ends in part of a record: the restore would leave that item out.
    QTest::newRow("static NV block ends in part of a record")
        << Adjust([](Setup &s) { setImage(s.recipe, "static.qcn", imageData(s.recipe, "static.qcn") + QByteArray(50, '\0')); })
        << built << "the static NV backup \"static.qcn\" ends in 50 bytes that are no whole record";
    // config.xml: one byte of its indentation that is not UTF-8; the device's reader would refuse it.
    QTest::newRow("config: not UTF-8") << none << flipByte("\n    <Band", 2, 0x20 ^ 0xDF, "config.xml") << parseError;
}

void tst_update_scenarios::damagedPackageNeverReachesTheDevice()
{
    QFETCH(Adjust, adjust);
    QFETCH(Damage, damage);
    QFETCH(QString, shown);

    Setup s = baseSetup(3, 8);
    s.deviceConfig.replace("SKYVANE-EU", "OTHER-CO");
    adjust(s);
    QString error;
    QByteArray file = buildPackageFile(s.recipe, &error);
    QVERIFY2(!file.isEmpty(), qPrintable(error));
    damage(s, file);
    ScenarioHost host(file);

    DiagSim sim;
    QTemporaryDir dir;
    const QString capture = dir.filePath(QStringLiteral("capture"));
    QVERIFY(sim.setCaptureFile(capture));
    sim.setIdentity(s.identity);
    sim.withEfs(false, [&](SimEfsTree &efs) { efs.putFile("kvncfg/config.xml", s.deviceConfig); });
    QVERIFY(sim.start());
    QVERIFY(sim.saveState(dir.filePath(QStringLiteral("before"))));
    host.portPath = sim.slavePath();

    DownloadFunction function(&host);
    std::unique_ptr<QThread> worker(QThread::create([&] { function.run(); }));
    worker->start();
    QVERIFY(worker->wait(240000));
    QVERIFY(sim.saveState(dir.filePath(QStringLiteral("after"))));
    sim.stop();

    if (shown == QLatin1String("45")) {
        // Read as a package, refused by the run with the package's configuration error.
        QVERIFY(host.state.packageValid);
        QCOMPARE(host.statuses, (QStringList{"45", "61"}));
        QCOMPARE(host.recorder.durations(), QVector<int>{6000});
    } else if (host.state.packageValid) {
        // A value of config.xml the run can use no device with: refused by the run with its cause.
        QCOMPARE(host.statuses, (QStringList{damagedPackageText(shown), "61"}));
        QCOMPARE(host.recorder.durations(), QVector<int>{6000});
    } else {
        QVERIFY(!host.state.packageValid);
        QCOMPARE(host.statuses.size(), 1);
        QVERIFY2(host.statuses.first().startsWith(QLatin1String("ERROR:")) && host.statuses.first().contains(shown),
                 qPrintable(host.statuses.first()));
        QCOMPARE(host.statuses.first(), host.state.damage);
        QVERIFY(host.recorder.durations().isEmpty());
    }
    QCOMPARE(host.exitButtons, 1);
    QCOMPARE(host.startRequests, QList<bool>{false});
    QVERIFY(host.colors.isEmpty());
    QCOMPARE(host.progress, QList<int>{0});

    // Not a frame reached the device, and its state is as it was.
    QVERIFY(sim.requests().isEmpty());
    QFile captured(capture);
    QVERIFY(captured.open(QIODevice::ReadOnly));
    QCOMPARE(captured.readAll(), QByteArray());
    const QMap<QString, QByteArray> before = folderContents(dir.filePath(QStringLiteral("before")));
    QVERIFY(before.contains(QStringLiteral("efs-main/kvncfg/config.xml")));
    QCOMPARE(folderContents(dir.filePath(QStringLiteral("after"))), before);
}

// A host that took the package as valid without checking its contents (a headless run of the
// procedure): the run itself makes the whole check, names the cause and never opens the port.
void tst_update_scenarios::incompleteSnapshotKeepsThePortShut_data()
{
    QTest::addColumn<Adjust>("adjust");
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<QString>("why");
    const Adjust none = [](Setup &) {};
    const Damage built = [](const Setup &, QByteArray &) {};
    QTest::newRow("image missing") << without("dsp2.mbn") << built
                                   << "the image \"dsp2.mbn\" that an update of platform kind 3 writes is missing";
    QTest::newRow("static NV record length")
        << none << flipByte(QByteArray::fromHex("8800"), 18 * 136, 0x01, "static.qcn")
        << "record 19 of the static NV backup \"static.qcn\" (NV item 1060) gives its length as 137 bytes, not 136";
    QTest::newRow("duplicate name")
        << dsp1NamedDsp2 << built << "its directory names the image \"dsp2.mbn\" twice";
    QTest::newRow("config.xml longer than a device gives back")
        << Adjust([](Setup &s) {
               setImage(s.recipe, "config.xml", imageData(s.recipe, "config.xml") + "<!--" + QByteArray(6000, 'x') + "-->\n");
           })
        << built << "the image \"config.xml\" holds 8092 bytes, more than the 5095 bytes a device's config.xml can be read back with";
}

void tst_update_scenarios::incompleteSnapshotKeepsThePortShut()
{
    QFETCH(Adjust, adjust);
    QFETCH(Damage, damage);
    QFETCH(QString, why);

    Setup s = baseSetup(3, 8);
    adjust(s);
    QString error;
    QByteArray file = buildPackageFile(s.recipe, &error);
    QVERIFY2(!file.isEmpty(), qPrintable(error));
    damage(s, file);
    ScenarioHost host(file);
    QVERIFY(!host.state.packageValid);
    host.state.packageValid = true;
    host.state.damage.clear();

    DiagSim sim;
    sim.setIdentity(s.identity);
    QVERIFY(sim.start());
    host.portPath = sim.slavePath();
    DownloadFunction function(&host);
    std::unique_ptr<QThread> worker(QThread::create([&] { function.run(); }));
    worker->start();
    QVERIFY(worker->wait(240000));
    sim.stop();

    QCOMPARE(host.statuses, QStringList{damagedPackageText(why)});
    QCOMPARE(host.exitButtons, 1);
    QCOMPARE(host.progress, QList<int>{0});
    QVERIFY(sim.requests().isEmpty());
}

void tst_update_scenarios::secondUpdateOnOneDevice_data()
{
    QTest::addColumn<DiagSim::Mode>("mode");
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    // The device keeps the package's config.xml from the first run: the NV set and the CD image match.
    QTest::newRow("two updates") << DiagSim::Mode::Firmware << kFullRun << ids({19, 25, 27, 36, 39, 40, 60, 42, 60, 51});
    // The recovery run ends asking for the device to be removed and the update run again.
    QTest::newRow("recovery, then the rerun")
        << DiagSim::Mode::Download << (ids({19, 58, 39, 40, 60, 41}) << replugStatusText()) << kFullRun;
}

// One simulator, two runs: the second loads the programmer into a device that restarted (and
// switched to download mode again) as the first did.
void tst_update_scenarios::secondUpdateOnOneDevice()
{
    QFETCH(DiagSim::Mode, mode);
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);

    const Setup s = baseSetup(3, 8);
    QString error;
    const QByteArray file = buildPackageFile(s.recipe, &error);
    QVERIFY2(!file.isEmpty(), qPrintable(error));
    ScenarioHost host(file);
    QVERIFY(host.state.packageValid);

    DiagSim sim;
    sim.setIdentity(s.identity);
    sim.setRestartDelay(50);
    sim.withEfs(false, [&](SimEfsTree &efs) { efs.putFile("kvncfg/config.xml", s.deviceConfig); });
    QVERIFY(sim.start(mode));
    host.portPath = sim.slavePath();

    const auto run = [&]() {
        {
            QMutexLocker lock(&host.mutex);
            host.statuses.clear();
        }
        DownloadFunction function(&host);
        std::unique_ptr<QThread> worker(QThread::create([&] { function.run(); }));
        worker->start();
        return worker->wait(240000);
    };
    QVERIFY(run());
    QVERIFY2(host.statuses == first, qPrintable(host.statuses.join(QLatin1Char(' '))));
    QTRY_COMPARE_WITH_TIMEOUT(sim.mode(), DiagSim::Mode::Firmware, 10000);
    const int restarts = sim.restarts();
    QVERIFY(run());
    QVERIFY2(host.statuses == second, qPrintable(host.statuses.join(QLatin1Char(' '))));
    QVERIFY(sim.restarts() > restarts || sim.mode() == DiagSim::Mode::Restarting);

    // The device's state after the second run: its programmer and its images.
    QTemporaryDir dir;
    QVERIFY(sim.saveState(dir.path()));
    sim.stop();
    const QMap<QString, QByteArray> state = folderContents(dir.path());
    const QByteArray programmer = imageData(s.recipe, "nandprgcombined.mbn");
    QVERIFY(state.value(QStringLiteral("dmss-memory-00100000.bin")).startsWith(programmer));
    QCOMPARE(state.value(QStringLiteral("flash/type-18.bin")), imageData(s.recipe, "dsp2.mbn"));
    QCOMPARE(state.value(QStringLiteral("flash/type-5.bin")), imageData(s.recipe, "amss.mbn"));
}

QTEST_GUILESS_MAIN(tst_update_scenarios)
#include "tst_update_scenarios.moc"
