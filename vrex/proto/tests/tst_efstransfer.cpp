/*
 * Checks EfsTransfer against a simulated device: writing, reading, renaming and deleting files,
 * restoring NV records and writing a band configuration. The init slot builds a new simulator and
 * transfer object for each test or data row; a test then prepares the file tree or adds fault
 * rules, calls the transfer, and checks the result code. The simulator's stored files and items,
 * its recorded requests and the recorded pauses show how that result was reached. Requests are
 * told apart by their first bytes, for example 4B1302 for an open and 27 for an NV write.
 */
#include "DiagClient.h"
#include "EfsTransfer.h"
#include "SimLink.h"

#include <QTest>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The prefix picks the requests a rule applies to, and may reach into the arguments: "27f401"
// matches NV writes of item 500 alone. The meaning of value depends on the action, for example the
// status for NvStatus.
SimFaultRule rule(const char *prefix, SimFaultRule::Action action, const QByteArray &text = QByteArray(),
                  int value = 0, SimFaultRule::Occurrence occurrence = SimFaultRule::All, int n = 1)
{
    SimFaultRule r;
    r.prefix = hex(prefix);
    r.action = action;
    r.text = text;
    r.value = value;
    r.occurrence = occurrence;
    r.n = n;
    return r;
}

// The pointer is good only as long as the array lives. A temporary such as u8(nvRecord(5, 1))
// lasts until the end of the full call, which is enough here.
const uint8_t *u8(const QByteArray &b)
{
    return reinterpret_cast<const uint8_t *>(b.constData());
}

// Builds one 136-byte record: size in bytes 0 and 1, item in bytes 4 and 5, low byte first, and
// 128 data bytes from byte 8. Item 300 is 0x012C, so bytes 4 and 5 become 2C 01. Bytes 6 and 7
// keep the fill character.
QByteArray nvRecord(int item, char fill)
{
    QByteArray r(136, fill);
    r[0] = char(136);
    r[1] = 0;
    r[2] = 0x11; // not used by the restore
    r[3] = 0x22;
    r[4] = char(item & 0xFF);
    r[5] = char(item >> 8);
    return r;
}

} // namespace

class TestEfsTransfer : public QObject
{
    Q_OBJECT

private slots:
    // The transfer object gets pointers into the SimLink, so the SimLink has to exist and be open
    // first.
    void init()
    {
        m.reset(new SimLink);
        QVERIFY(m->open());
        efs.reset(new EfsTransfer(&m->link, &m->progress, &m->sleeper));
    }
    // The transfer object goes before the SimLink it points into. The FCS count covers the frames
    // of the whole test.
    void cleanup()
    {
        QCOMPARE(m->sim.badFcsCount(), 0);
        efs.reset();
        m.reset();
    }

    // Counts recorded requests; startsWith adds 1 for a match and 0 otherwise.
    int requestsStartingWith(const QByteArray &prefix) const
    {
        int n = 0;
        for (const QByteArray &r : m->sim.requests())
            n += r.startsWith(prefix);
        return n;
    }

    void writeCreatesMissingFolders()
    {
        // Only "a" exists, so the first open fails, "a/b" is created, and a second open succeeds:
        // two opens and one folder request.
        m->sim.withEfs(false, [](SimEfsTree &t) { t.makePath("a"); });
        const QByteArray data(3000, 'z');
        QCOMPARE(efs->writeDeviceFile(false, "a/b/c", u8(data), uint32_t(data.size()), false), 0);
        QCOMPARE(m->sim.efsFile(false, "a/b/c"), data);
        QCOMPARE(requestsStartingWith(hex("4B1309 00 0000") + "a/b"), 1);
        // The length 2 keeps the terminating zero in the prefix; without it the request for "a/b"
        // would match too.
        QCOMPARE(requestsStartingWith(hex("4B1309 00 0000") + QByteArray("a\0", 2)), 0);
        QCOMPARE(requestsStartingWith(hex("4B1302")), 2);
        // The probe of "a" was closed again.
        QCOMPARE(requestsStartingWith(hex("4B130D")), requestsStartingWith(hex("4B130B")) - 1);
    }

    void openFailureWithExistingFolders()
    {
        m->sim.withEfs(false, [](SimEfsTree &t) { t.makePath("x"); });
        // The reply carries the descriptor -1 and the error 13, both low byte first. The folder is
        // there, so the client has no reason to try the open again.
        m->sim.addRule(rule("4B1302", SimFaultRule::Raw, hex("4B 13 02 00 FFFFFFFF 0D000000")));
        const QByteArray data("abc");
        QCOMPARE(efs->writeDeviceFile(false, "x/y", u8(data), 3, false), 21);
        QCOMPARE(requestsStartingWith(hex("4B1302")), 1);
        // A name without a folder part leaves nothing to create and fails the same way. An empty
        // name or null data is refused with 2.
        QCOMPARE(efs->writeDeviceFile(false, "y", u8(data), 3, false), 21);
        QCOMPARE(efs->writeDeviceFile(false, QByteArray(), u8(data), 3, false), 2);
        QCOMPARE(efs->writeDeviceFile(false, "y", nullptr, 3, false), 2);
    }

    void replaceAndAlternate()
    {
        const QByteArray data("new contents");
        // The first argument picks between two file trees; the file must appear in the one asked
        // for and not in the other.
        QCOMPARE(efs->replaceDeviceFile(true, "b.vhd", u8(data), uint32_t(data.size())), 0);
        QCOMPARE(m->sim.efsFile(true, "b.vhd"), data);
        QVERIFY(!m->sim.efsExists(false, "b.vhd"));
        // Two bytes over twelve: the old tail must not remain behind the new contents.
        const QByteArray shorter("xy");
        QCOMPARE(efs->replaceDeviceFile(true, "b.vhd", u8(shorter), 2), 0);
        QCOMPARE(m->sim.efsFile(true, "b.vhd"), shorter);
    }

    // A file moved into place replaces the old one whole; a missing source leaves the old one.
    void renameReplacesTheTarget()
    {
        m->sim.withEfs(false, [](SimEfsTree &t) {
            t.putFile("kvncfg/config.xml", "old");
            t.putFile("kvncfg/config.xml.new", "new contents");
        });
        QCOMPARE(efs->renameDeviceFile(false, "kvncfg/config.xml.new", "kvncfg/config.xml"), 0);
        QCOMPARE(m->sim.efsFile(false, "kvncfg/config.xml"), QByteArray("new contents"));
        QVERIFY(!m->sim.efsExists(false, "kvncfg/config.xml.new"));
        // The first rename used up the source, so the same call now fails with 1 and must leave
        // the target as it is.
        QCOMPARE(efs->renameDeviceFile(false, "kvncfg/config.xml.new", "kvncfg/config.xml"), 1);
        QCOMPARE(m->sim.efsFile(false, "kvncfg/config.xml"), QByteArray("new contents"));
        QCOMPARE(efs->renameDeviceFile(false, QByteArray(), "x"), 2);
    }

    void progress_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("span");
        QTest::addColumn<int>("base");
        QTest::addColumn<QList<int>>("reports");
        // A report is base + span * done / size, capped at 100. For 50 bytes with span 20 and base
        // 10 it is 30; an empty file goes straight to the end of its range, 40 + 50 = 90.
        QTest::newRow("150 bytes") << 150 << 100 << 0 << QList<int>{100};
        QTest::newRow("empty file") << 0 << 50 << 40 << QList<int>{90};
        QTest::newRow("50 bytes in a range") << 50 << 20 << 10 << QList<int>{30};
        // The first report is 50 + 34 = 84, after about a third of the file. Later ones would pass
        // 100 and are held there.
        QTest::newRow("3000 bytes capped") << 3000 << 100 << 50 << QList<int>{84, 100};
    }
    void progress()
    {
        QFETCH(int, size);
        QFETCH(int, span);
        QFETCH(int, base);
        QFETCH(QList<int>, reports);
        efs->setProgressRange(span, base);
        const QByteArray data(size, 'q');
        QCOMPARE(efs->writeDeviceFile(false, "p", u8(data.isNull() ? QByteArray("") : data), uint32_t(size), true), 0);
        QCOMPARE(m->reported, reports);
        // An empty file has to be created all the same, but without a single write request.
        QVERIFY(m->sim.efsExists(false, "p"));
        QCOMPARE(m->sim.efsFile(false, "p"), data);
        if (size == 0)
            QCOMPARE(requestsStartingWith(hex("4B1305")), 0);
    }

    void silentFileSystem()
    {
        m->sim.setMode(DiagSim::Mode::Silent);
        const QByteArray data("x");
        // The pauses show the retries: five of 1000 ms for the file, ten of 500 ms for the NV
        // record. The list is cleared in between so that the second comparison sees only its own.
        QCOMPARE(efs->writeDeviceFile(false, "f", u8(data), 1, false), 19);
        QCOMPARE(m->sleeper.durations(), QVector<int>(5, 1000));
        m->sleeper.clear();
        QCOMPARE(efs->restoreStaticNv(u8(nvRecord(5, 1)), 136), 44);
        QCOMPARE(m->sleeper.durations(), QVector<int>(10, 500));
    }

    void readWholeFile()
    {
        // The pattern repeats every 251 bytes, which does not line up with block sizes that are
        // powers of two, so a misplaced block shows up in the comparison.
        QByteArray data(5000, '\0');
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i % 251);
        m->sim.withEfs(false, [&](SimEfsTree &t) { t.putFile("cfg/file.xml", data); });
        QByteArray buffer(6000, '\0');
        uint32_t size = 0;
        QCOMPARE(efs->readDeviceFile("cfg/file.xml", reinterpret_cast<uint8_t *>(buffer.data()), 6000, &size), 0);
        QCOMPARE(size, 5000u);
        QCOMPARE(buffer.left(5000), data);
        // Too large for the caller: the size is told, nothing is read.
        size = 0;
        // Taken before the call, since the successful read above already left read requests in the
        // record.
        const int reads = requestsStartingWith(hex("4B1304"));
        // The limit is one byte below the file size, the closest case that must be refused.
        QCOMPARE(efs->readDeviceFile("cfg/file.xml", reinterpret_cast<uint8_t *>(buffer.data()), 4999, &size),
                 int(EfsTransfer::TooLarge));
        QCOMPARE(size, 5000u);
        QCOMPARE(requestsStartingWith(hex("4B1304")), reads);
        QCOMPARE(efs->readDeviceFile("cfg/none", reinterpret_cast<uint8_t *>(buffer.data()), 6000, &size), 1);
    }

    void hugeReportedSizeIsRefused()
    {
        m->sim.withEfs(false, [](SimEfsTree &t) { t.putFile("big", "tiny"); });
        // The third four-byte value is the size: 00000080 read low byte first is 0x80000000. As a
        // signed number it would be negative and pass a plain "fits the buffer" test.
        m->sim.addRule(rule("4B130F", SimFaultRule::Raw, hex("4B 13 0F 00 00000000 A4810000 00000080 01000000") + QByteArray(12, '\0')));
        QByteArray buffer(64, '\0');
        uint32_t size = 0;
        QCOMPARE(efs->readDeviceFile("big", reinterpret_cast<uint8_t *>(buffer.data()), 64, &size),
                 int(EfsTransfer::TooLarge));
        QCOMPARE(size, 0x80000000u);
        // The refusal must rest on the reported size alone, before the file is opened or read.
        QCOMPARE(requestsStartingWith(hex("4B1302")), 0);
        QCOMPARE(requestsStartingWith(hex("4B1304")), 0);
    }

    // The middle record answered with one status on every write: an item the device says does not
    // apply is taken at once; one it could not store is tried four times and stops the restore.
    void restoreNv_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("taken");
        QTest::newRow("inactive") << 5 << true;
        QTest::newRow("bad parameter") << 6 << true;
        QTest::newRow("read-only") << 7 << true;
        QTest::newRow("not for this target") << 8 << true;
        QTest::newRow("busy") << 1 << false;
        QTest::newRow("bad command") << 2 << false;
        QTest::newRow("full") << 3 << false;
        QTest::newRow("failed") << 4 << false;
        QTest::newRow("no memory") << 9 << false;
        QTest::newRow("not allocated") << 10 << false;
    }
    void restoreNv()
    {
        QFETCH(int, status);
        QFETCH(bool, taken);
        // The records around the middle one show both sides: item 100 must be stored before the
        // trouble, and item 102 tells whether the restore went on.
        const QByteArray block = nvRecord(100, 'a') + nvRecord(101, 'b') + nvRecord(102, 'c');
        m->sim.setNvStatus(101, status);
        QCOMPARE(efs->restoreStaticNv(u8(block), block.size()), taken ? 0 : 1);
        QCOMPARE(m->sim.nvItem(100), QByteArray(128, 'a'));
        QCOMPARE(m->sim.nvWrites(101), taken ? 1 : 4);
        // The device stored nothing in either case; "taken" means only that the restore moves on
        // to the next record.
        QVERIFY(!m->sim.hasNvItem(101));
        QCOMPARE(m->sim.nvWrites(102), taken ? 1 : 0);
        QCOMPARE(m->sim.hasNvItem(102), taken);
        // An answered write is tried again without a pause, unlike the silent device, where the
        // restore waits between tries.
        QVERIFY(m->sleeper.durations().isEmpty());
    }

    void restoreNvStopsAtTheEnd()
    {
        // The tail is shorter than a record; its size field must not make it one.
        QByteArray tail = nvRecord(301, 'c').left(100);
        const QByteArray block = nvRecord(300, 'b') + tail;
        QCOMPARE(efs->restoreStaticNv(u8(block), block.size()), 0);
        QVERIFY(m->sim.hasNvItem(300));
        QCOMPARE(m->sim.nvWrites(301), 0);
        // A record whose size field is not 136 ends the block.
        QByteArray odd = nvRecord(302, 'd') + nvRecord(303, 'e');
        // Byte 136 is the low size byte of the second record, which then reads 100 instead of 136.
        odd[136] = char(100);
        QCOMPARE(efs->restoreStaticNv(u8(odd), odd.size()), 0);
        QVERIFY(m->sim.hasNvItem(302));
        QCOMPARE(m->sim.nvWrites(303), 0);
    }

    void restoreNvRetriesCutReplies()
    {
        // The first write reaches the simulator but its reply comes back cut, so the client writes
        // the same item again: two writes for one record.
        m->sim.addRule(rule("27", SimFaultRule::Cut, QByteArray(), 120, SimFaultRule::Nth, 1));
        const QByteArray block = nvRecord(400, 'x');
        QCOMPARE(efs->restoreStaticNv(u8(block), block.size()), 0);
        QCOMPARE(m->sim.nvWrites(400), 2);
        // Busy on the first three writes: the fourth stores it.
        m->sim.addRule(rule("27f401", SimFaultRule::NvStatus, QByteArray(), 1, SimFaultRule::FirstK, 3));
        QCOMPARE(efs->restoreStaticNv(u8(nvRecord(500, 'z')), 136), 0);
        QCOMPARE(m->sim.nvWrites(500), 4);
        QCOMPARE(m->sim.nvItem(500), QByteArray(128, 'z'));
        // Status 11 lies outside the table of restoreNv_data and is treated like a failed store:
        // four tries, then 1.
        m->sim.addRule(rule("27", SimFaultRule::NvStatus, QByteArray(), 11));
        QCOMPARE(efs->restoreStaticNv(u8(nvRecord(401, 'y')), 136), 1);
        QCOMPARE(m->sim.nvWrites(401), 4);
    }

    void bandConfig_data()
    {
        QTest::addColumn<QList<int>>("config");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QList<uint>>("values"); // NV 10, 441, 946, 2954, 848, 850
        QTest::addColumn<QByteArray>("preference");
        // The config columns are band, mode, order and domain. Mode sets item 10 (0 gives 4, 5
        // gives 30), order sets item 848 (0, 1, 2 give 0, 2, 1) and domain sets item 850 (0, 1, 2
        // give 2, 0, 1). The band sets the three items between them and, for bands 40 and 42, the
        // preference file.
        QTest::newRow("band 13") << QList<int>{13, 0, 0, 0} << true << QList<uint>{4, 0x380, 0x78, 0x20000, 0, 2} << QByteArray();
        QTest::newRow("band 7, mode 5, order 2, domain 2") << QList<int>{7, 5, 2, 2} << true
                                                           << QList<uint>{30, 0x80, 0, 0, 1, 1} << QByteArray();
        QTest::newRow("band 23") << QList<int>{23, 3, 1, 1} << true << QList<uint>{31, 0x380, 0xCF8, 0x40000, 2, 0} << QByteArray();
        QTest::newRow("band 40") << QList<int>{40, 1, 0, 0} << true << QList<uint>{13, 0x380, 0x178, 0x20000, 0, 2}
                                 << hex("C5 00 08 00 00 00 00 00");
        QTest::newRow("band 42") << QList<int>{42, 2, 0, 0} << true << QList<uint>{14, 0x380, 0x178, 0x20000, 0, 2}
                                 << hex("44 00 00 00 00 00 00 00");
        QTest::newRow("band 30") << QList<int>{30, 0, 0, 0} << false << QList<uint>{} << QByteArray();
        QTest::newRow("band -1") << QList<int>{-1, 0, 0, 0} << false << QList<uint>{} << QByteArray();
        QTest::newRow("mode 6") << QList<int>{1, 6, 0, 0} << false << QList<uint>{} << QByteArray();
        QTest::newRow("domain 3") << QList<int>{1, 0, 0, 3} << false << QList<uint>{} << QByteArray();
        QTest::newRow("order -1") << QList<int>{1, 0, -1, 0} << false << QList<uint>{} << QByteArray();
    }
    void bandConfig()
    {
        QFETCH(QList<int>, config);
        QFETCH(bool, ok);
        QFETCH(QList<uint>, values);
        QFETCH(QByteArray, preference);
        BandConfig c{config[0], config[1], config[2], config[3]};
        QCOMPARE(c.unwritableField() == BandConfig::None, ok);
        QCOMPARE(efs->writeBandConfig(c), ok);
        // A configuration that cannot be written must be refused before the first request, so that
        // the device is not left half changed.
        if (!ok) {
            QVERIFY(m->sim.requests().isEmpty());
            return;
        }
        const int items[] = {10, 441, 946, 2954, 848, 850};
        QList<int> order;
        for (const QByteArray &r : m->sim.requests())
            if (r.startsWith('\x27'))
                order.append(uint8_t(r[1]) | uint8_t(r[2]) << 8);
        QCOMPARE(order, (QList<int>{10, 441, 946, 2954, 848, 850}));
        for (int i = 0; i < 6; ++i) {
            const QByteArray nv = m->sim.nvItem(items[i]);
            QCOMPARE(nv.size(), 128);
            QCOMPARE(nv[0], '\0');
            // The value starts at byte 1, low byte first, after a zero byte. It fills four bytes
            // in item 2954 and two in the others, whose next two bytes must then be zero. 0x20000
            // is stored as 00 00 02 00.
            const uint value = uint8_t(nv[1]) | uint8_t(nv[2]) << 8 | uint8_t(nv[3]) << 16 | uint8_t(nv[4]) << 24;
            QCOMPARE(value, values[i]);
            // The rest of the 128 bytes is zero: 123 behind a four-byte value, 125 behind a
            // two-byte one.
            QCOMPARE(nv.mid(items[i] == 2954 ? 5 : 3), QByteArray(items[i] == 2954 ? 123 : 125, '\0'));
        }
        QCOMPARE(m->sim.efsFile(false, "nv/item_files/modem/mmode/lte_bandpref"), preference);
    }

    void bandConfigNeedsStatusZero()
    {
        m->sim.setNvStatus(441, 3);
        QVERIFY(!efs->writeBandConfig(BandConfig{1, 0, 0, 0}));
        // Five writes are tried before giving up, one more than in the restore. Item 946, next in
        // order, must not be touched.
        QCOMPARE(m->sim.nvWrites(441), 5);
        QCOMPARE(m->sim.nvWrites(946), 0);
    }

    // Names a device reports must not lead the delete outside the tree.
    void deleteTreeGuards()
    {
        const QByteArray unterminated = QByteArray(60, 'k');
        m->sim.withEfs(false, [&](SimEfsTree &t) {
            t.putFile("kvnres/profile/build_in/one.xml", "1");
            t.putFile("kvnres/profile/build_in/sub/two.xml", "2");
            t.putLink("kvnres/profile/build_in/link", "one.xml");
            t.putFile("kvnres/profile/victim", "keep me");
            // The name begins like the deleted folder, so a delete that compared only the start of
            // the path would take it as well.
            t.putFile("kvnres/profile/build_in_keep", "keep me too");
            const QByteArray dir = "kvnres/profile/build_in";
            t.addListingEntry(dir, {".", 1, 0, true});
            t.addListingEntry(dir, {"..", 1, 0, true});
            // These entries appear in the listing without being real files. Joined to the folder's
            // path, they would lead to the file "victim" one level up.
            t.addListingEntry(dir, {"../victim", 0, 0, true});
            t.addListingEntry(dir, {"sub/../../victim", 0, 0, true});
            t.addListingEntry(dir, {unterminated, 0, 0, false});
        });
        // The same 1 comes back in the tests below where part of a tree stays, so the checks look
        // at the tree itself.
        QCOMPARE(efs->deleteDeviceTree("kvnres/profile/build_in"), 1);
        QVERIFY(!m->sim.efsExists(false, "kvnres/profile/build_in"));
        QCOMPARE(m->sim.efsFile(false, "kvnres/profile/victim"), QByteArray("keep me"));
        QCOMPARE(m->sim.efsFile(false, "kvnres/profile/build_in_keep"), QByteArray("keep me too"));
        // It is not enough that the files survive: no request may even name them, nor the name
        // that has no terminator.
        for (const QByteArray &r : m->sim.requests()) {
            QVERIFY2(!r.contains("victim"), r.constData());
            QVERIFY(!r.contains("kkkk"));
        }
    }

    void deleteTreeThatNeverEmpties()
    {
        m->sim.withEfs(false, [](SimEfsTree &t) {
            t.putFile("t/real", "r");
            t.addListingEntry("t", {"ghost", 0, 0, true}); // listed, but its unlink always fails
        });
        QCOMPARE(efs->deleteDeviceTree("t"), 1);
        // Each pass opens the top folder once, so counting those opens counts the passes. The zero
        // in the prefix keeps longer paths out. Without the cap the listed ghost would keep the
        // loop running.
        QCOMPARE(requestsStartingWith(hex("4B130B 00") + QByteArray("t\0", 2)), EfsTransfer::MaxTreePasses);
        QVERIFY(!m->sim.efsExists(false, "t/real"));
        QCOMPARE(efs->deleteDeviceTree(QByteArray()), 2);
    }

    void deleteTreeDepthIsCapped()
    {
        QByteArray deepest = "t";
        for (int i = 0; i < 10; ++i)
            deepest += "/a";
        m->sim.withEfs(false, [&](SimEfsTree &t) { t.putFile(deepest + "/f", "x"); });
        QCOMPARE(efs->deleteDeviceTree("t"), 1);
        // Passes reach eight levels below the top; the two below stay.
        QVERIFY(m->sim.efsExists(false, "t/a/a/a/a/a/a/a/a/a"));
        QVERIFY(m->sim.efsExists(false, deepest + "/f"));
        // The path has nine levels below "t", one more than the passes reach, so no request may
        // mention it.
        for (const QByteArray &r : m->sim.requests())
            QVERIFY(!r.contains("t/a/a/a/a/a/a/a/a/a"));
    }

    void serviceCodeNeverLogged()
    {
        // Static because a message handler is a plain function pointer and its lambda can capture
        // nothing. It is cleared since it would otherwise keep text from an earlier run.
        static QByteArray logged;
        logged.clear();
        const QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &msg) {
            logged += msg.toUtf8() + '\n';
        });
        DiagClient *client = efs->client();
        QCOMPARE(client->sendSpc(), 0);
        // A reply too long for the buffer fails the receive and writes the debug line.
        m->sim.addRule(rule("41", SimFaultRule::Raw, QByteArray("\x41") + QByteArray(4100, '4')));
        QCOMPARE(client->sendSpc(), 13);
        qInstallMessageHandler(old);
        QVERIFY(logged.contains("RcvDIAGPkt failure"));
        // The code is looked for as text, as hex and as hex with spaces, the forms a log line
        // could give it.
        for (const QByteArray &secret : {QByteArray("482915"), QByteArray("343832393135"), QByteArray("34 38 32 39 31 35")})
            QVERIFY(!logged.contains(secret));
    }

private:
    // Members are destroyed in reverse order, so efs goes before the SimLink it points into, as in
    // cleanup.
    std::unique_ptr<SimLink> m;
    std::unique_ptr<EfsTransfer> efs;
};

QTEST_GUILESS_MAIN(TestEfsTransfer)
#include "tst_efstransfer.moc"
