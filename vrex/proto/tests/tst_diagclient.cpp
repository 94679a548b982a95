/*
 * Runs the DIAG client against an in-process simulator and checks both directions: the exact bytes
 * a command sends, and what the client makes of good, late, cut or refused answers. A test first
 * shapes the simulator through its identity, NV statuses, mode or fault rules, then calls the
 * client, then compares the return value, the output arguments and what the simulator recorded.
 * Since init and cleanup run around every data row, no rule, stored item or request log carries
 * over from one row to the next. Functions ending in _data fill the table from which the function
 * of the same name fetches its row. A few tests go below the client, to the link or to the plain
 * exchange call, to send what the client itself would not.
 */
#include "DiagClient.h"
#include "SimLink.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <mutex>

namespace {

// Digits are taken in pairs once the spaces are gone, so spacing is free: "4B 13 0B 00" and
// "4B130B00" give the same four bytes. Callers must write whole bytes, with a leading zero where
// needed.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The prefix is hex text, while the reply text is raw bytes. What value means depends on the
// action: milliseconds for Delay (700 outlasts a 500 ms wait), bytes let through for Cut. The
// count n is used with Nth; by default a rule applies to all matching requests.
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

using Command = std::function<int(DiagClient &)>;

// The version reply as any DIAG client reads it: 55 bytes at fixed places, integers little-endian.
struct VersionReply
{
    QByteArray compileDate, compileTime, releaseDate, releaseTime, model;
    int scm = -1, caiRevision = -1, modelNumber = -1, firmwareRevision = -1, slotCycleIndex = -1, msmVersion = -1;

    // Returns false and leaves every field at its initial value unless the reply is exactly 55
    // bytes long and starts with the echoed command 0. The text fields follow each other without
    // gaps: 1 + 11 = 12, 12 + 8 = 20, 20 + 11 = 31, 31 + 8 = 39, and the model ends at byte 46.
    // Byte 54 is counted but not read.
    bool parse(const QByteArray &p)
    {
        if (p.size() != 55 || p.at(0) != 0x00)
            return false;
        compileDate = p.mid(1, 11);
        compileTime = p.mid(12, 8);
        releaseDate = p.mid(20, 11);
        releaseTime = p.mid(31, 8);
        model = p.mid(39, 8);
        // The step through uint8_t keeps bytes from 0x80 up positive where char is signed: 0x9C
        // reads as 156, not as -100.
        auto byte = [&](int at) { return int(uint8_t(p.at(at))); };
        scm = byte(47);
        caiRevision = byte(48);
        modelNumber = byte(49);
        // The shift binds tighter than the or, so the bytes 0B 0A give 0x0B | 0x0A00 = 0x0A0B.
        firmwareRevision = byte(50) | byte(51) << 8;
        slotCycleIndex = byte(52);
        msmVersion = byte(53);
        return true;
    }
};

} // namespace

// Lets the test table carry a Command in a column and QFETCH take it out again. The macro
// specializes a Qt template, so it has to stand at global scope, after the unnamed namespace is
// closed.
Q_DECLARE_METATYPE(Command)

class TestDiagClient : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row. The client gets a pointer
    // to the link inside m, so m must be built first and must outlive the client.
    void init()
    {
        m.reset(new SimLink);
        QVERIFY(m->open());
        client.reset(new DiagClient(&m->link));
    }
    void cleanup()
    {
        // Holds for every test here: whatever was sent, the simulator must not have counted a
        // frame with a bad checksum. It is read before m goes, since the count lives in the
        // simulator.
        QCOMPARE(m->sim.badFcsCount(), 0);
        // The client goes before m because it points at the link that m owns.
        client.reset();
        m.reset();
    }

    // One row per command: the call, the value it must return and the payload of the first request
    // it sends. Multi-byte numbers are little-endian in the expected bytes, so item 0x1234 appears
    // as 34 12.
    void requestBytes_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("request");
        auto row = [](const char *name, Command c, int result, const QByteArray &request) {
            QTest::newRow(name) << c << result << request;
        };
        int v = 0;
        row("version", [&](DiagClient &c) { return c.queryVersionMarker(&v); }, 1, hex("00"));
        row("build id", [](DiagClient &c) { uint8_t r[44]; return c.queryExtendedBuildId(r); }, 0, hex("7C"));
        // Calls that return bool are turned into 0 for success and 1 for failure, so that they fit
        // the same int column as the calls that return a status.
        row("offline", [](DiagClient &c) { return c.setOperatingMode(1) ? 0 : 1; }, 0, hex("29 01 00"));
        row("reset", [](DiagClient &c) { return c.resetDevice() ? 0 : 1; }, 0, hex("29 02 00"));
        row("download", [](DiagClient &c) { return c.switchToDownload() ? 0 : 1; }, 0, hex("3A"));
        // The command byte and the digits are separate literals because a hex escape takes all hex
        // digits that follow it: "\x41482915" would be read as one single escape.
        row("spc", [](DiagClient &c) { return c.sendSpc(); }, 0, QByteArray("\x41") + "482915");
        row("nv write", [](DiagClient &c) {
            uint8_t data[128];
            for (int i = 0; i < 128; ++i)
                data[i] = uint8_t(i);
            int status = -1;
            return c.writeNvItem(0x1234, data, 128, &status) && status == 0 ? 0 : 1;
        }, 0, hex("27 34 12") + [] { QByteArray d; for (int i = 0; i < 128; ++i) d.append(char(i)); return d; }());
        row("probe", [](DiagClient &c) { return c.probeDiag() ? 0 : 1; }, 0, hex("4B 04 0E 00"));
        row("flash type", [](DiagClient &c) { int t = 0; return c.readFlashType(&t); }, 0, hex("4B FA 04 00"));
        row("update start", [](DiagClient &c) { return c.markUpdateStart(); }, 0, hex("4B FA 05 00 01 00"));
        row("update end", [](DiagClient &c) { return c.markUpdateEnd(); }, 0, hex("4B FA 05 00 00 01"));
        row("vendor code", [](DiagClient &c) { QString t; return c.readVendorCode(&t); }, 0, hex("4B FA 0B 00"));
        // The text sits in a field of fixed width filled up with zeros: 3 letters and 33 zeros
        // make 36 bytes after the five bytes in front.
        row("vendor text write", [](DiagClient &c) { return c.writeVendorText("ABC"); }, 0,
            hex("4B FA 0C 00 01") + "ABC" + QByteArray(33, '\0'));
        row("vendor text read", [](DiagClient &c) { QByteArray t; return c.readVendorText(&t); }, 0,
            hex("4B FA 0D 00") + QByteArray(25, '\0'));
        row("webui confirm", [](DiagClient &c) { return c.confirmWebuiUpdate(); }, 0, hex("4B FA 0E 00 00 00 00 00"));
        row("webui flag", [](DiagClient &c) { int f = 0; return c.readWebuiNvFlag(&f); }, 0,
            hex("4B FA 0F 00 01 00 00 00 00 00"));
        row("cd flag set", [](DiagClient &c) { int value = 1, error = 0; return c.accessCdImageFlag(1, &value, &error); },
            0, hex("C8 01 01 00"));
        // The flag chooses between two file systems by the second byte of the request: 3E here for
        // true, 13 in the rows below for false.
        row("efs hello alternate", [](DiagClient &c) { return c.efsHello(true); }, 0,
            hex("4B 3E 00 00 00001000 00001000 00001000 00001000 00001000 00001000 01000000 01000000 01000000 00000000"));
        // After the four command bytes come the open flags 0x41 and the mode 1, four bytes each,
        // then the path with its closing zero. The mkdir row below has a mode of only two bytes
        // before its path.
        row("efs open", [](DiagClient &c) { int32_t fd = 0; return c.efsOpen(false, "f", 0x41, 1, &fd); }, 0,
            hex("4B 13 02 00 41000000 01000000 66 00"));
        row("efs mkdir", [](DiagClient &c) { return c.efsMkdir(false, "d"); }, 0, hex("4B 13 09 00 0000 64 00"));
        // The simulator's tree does not hold this name, so the call returns 1. The row still
        // counts as passed, since the request must be right whether or not the device grants it.
        row("efs rmdir missing", [](DiagClient &c) { return c.efsRmdir(false, "d"); }, 1, hex("4B 13 0A 00 64 00"));
        row("efs rename missing", [](DiagClient &c) { return c.efsRename(false, "a", "b"); }, 1,
            hex("4B 13 0E 00 61 00 62 00"));
        row("efs unlink missing", [](DiagClient &c) { return c.efsUnlink(false, "f"); }, 1, hex("4B 13 08 00 66 00"));
        row("efs stat root", [](DiagClient &c) { int32_t mode; uint32_t size; return c.efsStat(false, "/", &mode, &size); },
            0, hex("4B 13 0F 00 2F 00"));
        // This call returns a handle, not a status: above 0 is success, and efsPaths shows -1 for
        // a refused path.
        row("efs opendir", [](DiagClient &c) { return c.efsOpendir(false, "/") > 0 ? 0 : 1; }, 0, hex("4B 13 0B 00 2F 00"));
        row("efs close bad fd", [](DiagClient &c) { return c.efsClose(false, 5); }, 1, hex("4B 13 03 00 05000000"));
    }
    void requestBytes()
    {
        QFETCH(Command, command);
        QFETCH(int, result);
        QFETCH(QByteArray, request);
        QCOMPARE(command(*client), result);
        const QList<QByteArray> seen = m->sim.requests();
        QVERIFY(!seen.isEmpty());
        // Only the first request is compared, because a command may send more than one, as the
        // retries in cutReplies show. Both sides are turned into hex text so that a mismatch
        // prints legibly.
        QCOMPARE(seen.first().toHex(' '), request.toHex(' '));
    }

    void versionMarker_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("marker");
        // The lengths are given because the replies start with or contain zero bytes, at which a
        // plain C string would end: 1 + 4 + 8 + 1 = 14.
        QTest::newRow("FACPACZM") << QByteArray("\0ver FACPACZM\0", 14) << 0 << 1;
        QTest::newRow("FACPASZM") << QByteArray("\0ver FACPASZM\0", 14) << 0 << 2;
        // The name is found, but an x follows it where a zero byte must stand, so it does not
        // count as a marker.
        QTest::newRow("FACPASZMx") << QByteArray("\0ver FACPASZMx", 14) << 1 << -1;
        QTest::newRow("marker without its zero byte at the end") << QByteArray("\0FACPACZM", 9) << 1 << -1;
        // A reply that does not echo command 0 gives result 0 and still no marker. A caller
        // therefore has to look at the marker too; the result alone does not say that one was
        // found.
        QTest::newRow("no echo") << QByteArray("\x13\0FACPACZM\0", 11) << 0 << -1;
    }
    void versionMarker()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, result);
        QFETCH(int, marker);
        m->sim.addRule(rule("00", SimFaultRule::Raw, reply));
        int found = -1;
        QCOMPARE(client->queryVersionMarker(&found), result);
        QCOMPARE(found, marker);
    }

    void versionReplyLayout_data()
    {
        QTest::addColumn<int>("marker");
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<int>("scm");
        QTest::newRow("no marker") << 0 << QByteArray("MODEL-7\0", 8) << 0x35;
        // A marker fills all 8 bytes of the model field, 39 to 46, and its closing zero falls on
        // byte 47. That is why scm is expected as 0 here although the identity is set to 0x35.
        QTest::newRow("marker 1") << 1 << QByteArray("FACPACZM") << 0;
        QTest::newRow("marker 2") << 2 << QByteArray("FACPASZM") << 0;
    }
    void versionReplyLayout()
    {
        QFETCH(int, marker);
        QFETCH(QByteArray, model);
        QFETCH(int, scm);
        // The identity is read, changed and set back as a whole, so the fields not named here keep
        // the simulator's values.
        DiagSim::Identity id = m->sim.identity();
        id.marker = marker;
        id.compileDate = "Mar 14 2025";
        id.compileTime = "09:26:53";
        id.releaseDate = "Apr 01 2025 and more"; // cut to its field
        id.releaseTime = "18:00";                // padded with zeros
        id.versionModel = "MODEL-7";
        id.scm = 0x35;
        id.caiRevision = 0x06;
        id.modelNumber = 0x9C;
        id.firmwareRevision = 0x0A0B;
        id.slotCycleIndex = 0x02;
        id.msmVersion = 0x7E; // a flag byte, escaped on the wire
        m->sim.setIdentity(id);
        // The request goes straight through the link, so that VersionReply, and not the client's
        // own code, reads the whole reply.
        DiagPacket request;
        request.clear(DiagKind, 1);
        int n = 0;
        QCOMPARE(m->link.sendPacket(&request, &n), 0);
        DiagPacket reply;
        reply.clear(DiagKind, 4096);
        QCOMPARE(m->link.receivePacket(&reply, &n), 0);
        // A receive that returns 0 is not enough: the link also returns 0 for a part of a reply
        // that stopped early. This flag tells the two apart.
        QVERIFY(reply.complete);
        VersionReply v;
        QVERIFY(v.parse(QByteArray(reinterpret_cast<const char *>(reply.data), reply.payload)));
        QCOMPARE(v.compileDate, QByteArray("Mar 14 2025"));
        QCOMPARE(v.compileTime, QByteArray("09:26:53"));
        QCOMPARE(v.releaseDate, QByteArray("Apr 01 2025"));
        QCOMPARE(v.releaseTime, QByteArray("18:00\0\0\0", 8));
        QCOMPARE(v.model, model);
        QCOMPARE(v.scm, scm);
        QCOMPARE(v.caiRevision, 0x06);
        QCOMPARE(v.modelNumber, 0x9C);
        QCOMPARE(v.firmwareRevision, 0x0A0B);
        QCOMPARE(v.slotCycleIndex, 0x02);
        QCOMPARE(v.msmVersion, 0x7E);
        int found = -1;
        // The same identity is now asked through the client: result 0 and the marker's number if
        // there is one, otherwise result 1 with found still at -1.
        QCOMPARE(client->queryVersionMarker(&found), marker ? 0 : 1);
        QCOMPARE(found, marker ? marker : -1);
    }

    void identityReplies()
    {
        DiagSim::Identity id = m->sim.identity();
        id.modelId = 4051;
        id.buildId = "BUILD-0123";
        id.flashType = 3;
        id.webuiFlag = 1;
        id.cdFlag = 0;
        id.vendorText = "HELLO";
        m->sim.setIdentity(id);
        uint8_t record[44];
        QCOMPARE(client->queryExtendedBuildId(record), 0);
        QCOMPARE(record[0], uint8_t(0x7C));
        // The model id is in bytes 8 to 11, lowest first: 4051 is 0x0FD3 and arrives as D3 0F 00
        // 00.
        QCOMPARE(uint32_t(record[8] | record[9] << 8 | record[10] << 16 | record[11] << 24), 4051u);
        // The build id starts at byte 12 and is read up to its closing zero, which must fall
        // within the 44 bytes of the record.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(record + 12)), QByteArray("BUILD-0123"));
        int value = -1;
        QCOMPARE(client->readFlashType(&value), 0);
        QCOMPARE(value, 3);
        QCOMPARE(client->readWebuiNvFlag(&value), 0);
        QCOMPARE(value, 1);
        QString code;
        QCOMPARE(client->readVendorCode(&code), 0);
        // The identity set above names no vendor code, so this is the one the simulator has by
        // default.
        QCOMPARE(code, QStringLiteral("0AFF"));
        QByteArray text;
        QCOMPARE(client->readVendorText(&text), 0);
        QCOMPARE(text, QByteArray("HELLO"));
        QCOMPARE(client->writeVendorText("NEWTEXT"), 0);
        QCOMPARE(m->sim.identity().vendorText, QByteArray("NEWTEXT"));
        int error = -1;
        // Op 0 reads the flag. Starting from 9 proves that the 0 compared below came from the
        // device and was not left over.
        value = 9;
        QCOMPARE(client->accessCdImageFlag(0, &value, &error), 0);
        QCOMPARE(value, 0);
        value = 1;
        QCOMPARE(client->accessCdImageFlag(1, &value, &error), 0);
        QCOMPARE(m->sim.identity().cdFlag, quint8(1));
        // An op the device refuses: no echo, the error byte is reported.
        value = 0;
        QCOMPARE(client->accessCdImageFlag(7, &value, &error), 1);
        QCOMPARE(error, 0);
    }

    void serviceCode()
    {
        QCOMPARE(client->sendSpc(), 0);
        // Changes the code the next sendSpc sends. The first call used the client's default, the
        // digits seen in the "spc" row of requestBytes.
        client->setSpcCode("000000");
        QCOMPARE(client->sendSpc(), 1);
        // A wrong code fails only that command.
        uint8_t record[44];
        QCOMPARE(client->queryExtendedBuildId(record), 0);
    }

    // Status 5 counts as a handled write although the item is not stored, while status 11 makes
    // the call fail. In both cases the device's status reaches the caller, so true alone does not
    // mean that the item was written.
    void nvStatus()
    {
        uint8_t data[128] = {7};
        int status = -1;
        m->sim.setNvStatus(550, 5);
        QVERIFY(client->writeNvItem(550, data, 128, &status));
        QCOMPARE(status, 5);
        QVERIFY(!m->sim.hasNvItem(550));
        m->sim.setNvStatus(551, 11);
        QVERIFY(!client->writeNvItem(551, data, 128, &status));
        QCOMPARE(status, 11);
        QVERIFY(client->writeNvItem(552, data, 128, &status));
        QCOMPARE(m->sim.nvItem(552).at(0), char(7));
    }

    // The NV write is answered after the client stopped waiting (500 ms), while it waits for the
    // build id: that late answer is dropped, and the build id's own answer is taken. Another
    // client of the same port (the file transfer has its own) tells it apart too.
    void lateAnswer_data()
    {
        QTest::addColumn<int>("latency");
        for (int ms : {0, 1, 2, 5})
            QTest::newRow(qPrintable(QStringLiteral("%1 ms").arg(ms))) << ms;
    }
    void lateAnswer()
    {
        QFETCH(int, latency);
        m->sim.setLatency(latency);
        // The answer comes 700 ms after the first write, about 200 ms into the wait that follows
        // the 500 ms time-out. Only the first write is held, so the write of item 551 further down
        // is answered in time.
        m->sim.addRule(rule("27", SimFaultRule::Delay, QByteArray(), 700, SimFaultRule::Nth, 1));
        uint8_t data[128] = {7};
        int status = -1;
        QVERIFY(!client->writeNvItem(550, data, 128, &status));
        DiagClient other(&m->link);
        uint8_t record[44] = {};
        QCOMPARE(other.queryExtendedBuildId(record), 0);
        QCOMPARE(record[0], uint8_t(0x7C));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(record + 12)), m->sim.identity().buildId);
        QVERIFY(client->writeNvItem(551, data, 128, &status));
        QCOMPARE(status, 0);
        // One request sent each time: the build id's first attempt got its own answer.
        int buildIds = 0;
        // startsWith gives a bool, which adds 0 or 1. A second build id request would mean that
        // the late NV answer had used up an attempt.
        for (const QByteArray &request : m->sim.requests())
            buildIds += request.startsWith('\x7c');
        QCOMPARE(buildIds, 1);
    }

    // An NV write's late answer arrives while the next item's write waits: it is the earlier item's,
    // told apart by the item, and the status taken is the next item's own.
    void nvAnswerMatchedByItem()
    {
        // The prefix includes the item number, so only writes of item 550 are held: 550 is 0x0226,
        // sent as 26 02. Item 551 is 27 02 and 552 is 28 02.
        m->sim.addRule(rule("27 26 02", SimFaultRule::Delay, QByteArray(), 700, SimFaultRule::Nth, 1));
        // Makes the two answers differ. If the late answer for 550 were taken for 551, the status
        // would not be 5.
        m->sim.setNvStatus(551, 5);
        uint8_t data[128] = {7};
        int status = -1;
        QVERIFY(!client->writeNvItem(550, data, 128, &status));
        status = -1;
        QVERIFY(client->writeNvItem(551, data, 128, &status));
        QCOMPARE(status, 5);
        QVERIFY(!m->sim.hasNvItem(551));
        // An answer for another item that no request is waiting for says nothing of this one.
        m->sim.addRule(rule("27 28 02", SimFaultRule::Raw, hex("27 29 02") + QByteArray(128, '\0') + hex("00 00")));
        QVERIFY(!client->writeNvItem(552, data, 128, &status));
    }

    // NV read answers from the device's NV store: status 0 and the item's bytes, or status 5
    // (inactive) and zeros for an item it does not hold.
    void nvRead()
    {
        uint8_t data[128] = {1, 2, 3};
        int status = -1;
        QVERIFY(client->writeNvItem(4526, data, 128, &status));
        for (const int item : {4526, 4527}) {
            // Command, item and 130 zeros make 133 bytes, the same length as the answer: 1 + 2 +
            // 128 + 2. Item 4526 is 0x11AE, so its bytes are AE 11.
            QByteArray request = hex("26") + char(item & 0xFF) + char(item >> 8) + QByteArray(130, '\0');
            uint8_t reply[256] = {};
            // Goes in as the size of the reply buffer and comes back as the number of bytes
            // received, so it has to be set again for each exchange.
            int limit = 256;
            QCOMPARE(client->exchange(reinterpret_cast<const uint8_t *>(request.constData()), request.size(), &limit, reply), 0);
            QCOMPARE(limit, 133);
            const QByteArray answer(reinterpret_cast<const char *>(reply), limit);
            QCOMPARE(answer.left(3), request.left(3));
            QCOMPARE(answer.mid(3, 128), item == 4526 ? QByteArray(reinterpret_cast<const char *>(data), 128) : QByteArray(128, '\0'));
            QCOMPARE(answer.mid(131), item == 4526 ? hex("00 00") : hex("05 00"));
        }
    }

    void silentDevice()
    {
        m->sim.setMode(DiagSim::Mode::Silent);
        // The probe returns true even though nothing answers, so its result is no proof that a
        // device is there. The calls below do report the silence.
        QVERIFY(client->probeDiag());
        int marker = -1;
        QCOMPARE(client->queryVersionMarker(&marker), DiagClient::NotAnswered);
        QVERIFY(!client->setOperatingMode(1));
        QVERIFY(client->readFlashType(&marker) != 0);
        QVERIFY(client->efsHello(false) != 0);
        QCOMPARE(marker, -1);
    }

    // Every field a command reads must have arrived; a cut reply fails the attempt.
    void cutReplies_data()
    {
        // Attempts is the number of requests the client sends before it gives up. Most commands
        // here are tried twice; the service code, the NV write and the EFS read are sent once.
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<Command>("command");
        QTest::addColumn<int>("attempts");
        QTest::newRow("flash type without byte 4") << hex("4BFA04") << hex("4B FA 04 00")
                                                   << Command([](DiagClient &c) { int v; return c.readFlashType(&v); }) << 2;
        QTest::newRow("webui flag without byte 5") << hex("4BFA0F") << hex("4B FA 0F 00 01")
                                                   << Command([](DiagClient &c) { int v; return c.readWebuiNvFlag(&v); }) << 2;
        QTest::newRow("vendor code without byte 9") << hex("4BFA0B") << hex("4B FA 0B 00 00 00 00 00 0A")
                                                    << Command([](DiagClient &c) { QString t; return c.readVendorCode(&t); }) << 2;
        QTest::newRow("cd flag without byte 2") << hex("C8") << hex("C8 00")
                                                << Command([](DiagClient &c) { int v = 0, e = 0; return c.accessCdImageFlag(0, &v, &e); }) << 2;
        // A refusal starts with 13 and repeats the command after it, which moves the fields along:
        // the error byte is byte 3, and this reply ends at byte 2.
        QTest::newRow("cd error without byte 3") << hex("C8") << hex("13 C8 00")
                                                 << Command([](DiagClient &c) { int v = 0, e = 0; return c.accessCdImageFlag(0, &v, &e); }) << 2;
        QTest::newRow("model id without byte 11") << hex("7C") << hex("7C 00 00 00 00 00 00 00 08 00")
                                                  << Command([](DiagClient &c) { uint8_t r[44]; return c.queryExtendedBuildId(r); }) << 2;
        QTest::newRow("spc without byte 1") << hex("41") << hex("41")
                                            << Command([](DiagClient &c) { return c.sendSpc(); }) << 1;
        // The item matches (16 is 10 00), so only the length can fail the reply: 3 + 100 = 103
        // bytes, while the status comes after 3 + 128 = 131.
        QTest::newRow("nv status cut") << hex("27") << hex("27 10 00") + QByteArray(100, '\0')
                                       << Command([](DiagClient &c) { uint8_t d[128] = {}; int s; return c.writeNvItem(16, d, 128, &s) ? 0 : 1; }) << 1;
        QTest::newRow("efs errno cut") << hex("4B1303") << hex("4B 13 03 00 00 00")
                                       << Command([](DiagClient &c) { return c.efsClose(false, 1); }) << 2;
        // The file handle is there in bytes 4 to 7, but the errno that should follow at byte 8 is
        // not, so the handle must not be used.
        QTest::newRow("efs open fd only") << hex("4B1302") << hex("4B 13 02 00 01 00 00 00")
                                          << Command([](DiagClient &c) { int32_t fd; return c.efsOpen(false, "x", 0x41, 1, &fd); }) << 2;
        // The reply announces 8 bytes of data and carries 2. Believing the count would mean
        // copying bytes that never arrived.
        QTest::newRow("efs read data beyond the reply") << hex("4B1304") << hex("4B 13 04 00 01000000 00000000 08000000 00000000 41 42")
                                                        << Command([](DiagClient &c) { uint8_t b[8]; return c.efsRead(false, 1, 8, b); }) << 1;
    }
    void cutReplies()
    {
        QFETCH(QByteArray, prefix);
        QFETCH(QByteArray, reply);
        QFETCH(Command, command);
        QFETCH(int, attempts);
        // Filled in by hand because the prefix column already holds bytes, while rule() expects
        // hex text.
        SimFaultRule r;
        r.prefix = prefix;
        r.action = SimFaultRule::Raw;
        r.text = reply;
        m->sim.addRule(r);
        QVERIFY(command(*client) != 0);
        QCOMPARE(m->sim.requests().size(), attempts);
    }

    void cutTransmissionAtTimeout()
    {
        // The NV reply stops after 100 bytes: the link returns the part as success, the client
        // does not count the write.
        m->sim.addRule(rule("27", SimFaultRule::Cut, QByteArray(), 100));
        uint8_t data[128] = {};
        int status = -1;
        QVERIFY(!client->writeNvItem(16, data, 128, &status));
        QCOMPARE(status, -1);
        // The device did carry out the write once. A false result therefore means that the write
        // is not confirmed, not that nothing was stored.
        QCOMPARE(m->sim.nvWrites(16), 1);
    }

    void efsPaths()
    {
        const QByteArray long60(60, 'p');
        int32_t fd = 0;
        QCOMPARE(client->efsOpen(false, long60, 0x41, 1, &fd), 1);
        QCOMPARE(client->efsUnlink(false, long60), 1);
        QCOMPARE(client->efsMkdir(false, long60), 1);
        QCOMPARE(client->efsOpendir(false, long60), -1);
        // The 60-byte paths were refused by the client itself, before anything was sent. The
        // 59-byte path below does reach the device, which fixes the client's limit between the
        // two.
        QVERIFY(m->sim.requests().isEmpty());
        QCOMPARE(client->efsMkdir(false, QByteArray(59, 'p')), 0);
        QVERIFY(m->sim.efsExists(false, QByteArray(59, 'p')));
    }

    // What the device's file system holds, asked the way a client that checks nothing would:
    // a path from 59 bytes on and names from 59 bytes on are refused (errno 36), "." and ".."
    // and three "/" in a row too (errno 22), and a name ending in "/" is no file's (errno 21).
    // Refused names leave the tree as it was.
    void efsNamesTheDeviceHolds_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("error");
        QTest::addColumn<QByteArray>("made");
        const QByteArray dir = "/brew/";
        QTest::newRow("ends in /") << QByteArray("/brew/") << 21 << QByteArray();
        QTest::newRow("ends in / past a folder") << QByteArray("/brew/sub/") << 21 << QByteArray();
        QTest::newRow("name of 59") << QByteArray(59, 'n') << 0 << QByteArray(59, 'n');
        QTest::newRow("name of 58 from the root") << "/" + QByteArray(58, 'n') << 0 << QByteArray(58, 'n');
        QTest::newRow("name of 59 from the root") << "/" + QByteArray(59, 'n') << 36 << QByteArray();
        QTest::newRow("name of 60") << QByteArray(60, 'n') << 36 << QByteArray();
        // The limit counts the leading slash: "/brew/" is 6 bytes, so 53 more make 59 and pass,
        // and 54 more make 60 and fail. The last column is the path as the tree holds it, without
        // the leading slash and with a doubled one made single.
        QTest::newRow("path of 59") << dir + QByteArray(53, 'p') << 0 << "brew/" + QByteArray(53, 'p');
        QTest::newRow("path of 60") << dir + QByteArray(54, 'p') << 36 << QByteArray();
        QTest::newRow("..") << QByteArray("/brew/../x.dat") << 22 << QByteArray();
        QTest::newRow(".") << QByteArray("/./brew/x.dat") << 22 << QByteArray();
        QTest::newRow("three /") << QByteArray("/brew///x.dat") << 22 << QByteArray();
        QTest::newRow("doubled /") << QByteArray("/brew//x.dat") << 0 << QByteArray("brew/x.dat");
    }
    void efsNamesTheDeviceHolds()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, error);
        QFETCH(QByteArray, made);
        // The folder must exist beforehand, or the rows below it would fail for want of a parent
        // and not for their names.
        m->sim.withEfs(false, [](SimEfsTree &t) { t.makePath("brew"); });
        // Open with create, then mkdir: 4B 13 02 00, oflag 0x41, mode 1, path; 4B 13 09 00, mode 0, path.
        const QByteArray open = hex("4B130200 41000000 01000000") + path + '\0';
        const QByteArray mkdir = hex("4B130900 0000") + path + '\0';
        uint8_t reply[64] = {};
        // Room for the whole open reply: 4 command bytes, 4 of handle and 4 of errno, which puts
        // the errno at byte 8. The mkdir reply has no handle, so there it is 8 bytes with the
        // errno at byte 4.
        int limit = 12;
        QCOMPARE(client->exchange(reinterpret_cast<const uint8_t *>(open.constData()), open.size(), &limit, reply), 0);
        QCOMPARE(int(reply[8]), error);
        if (error == 0) {
            QVERIFY(m->sim.efsExists(false, made));
            return;
        }
        // A name past the limits is no folder's either (one ending in "/" is a folder's).
        if (error != 21) {
            limit = 8;
            QCOMPARE(client->exchange(reinterpret_cast<const uint8_t *>(mkdir.constData()), mkdir.size(), &limit, reply), 0);
            QCOMPARE(int(reply[4]), error);
        }
        // The tree is saved to a temporary folder and listed there, which shows any stray entry
        // under whatever name, where efsExists could only ask for names known in advance.
        QTemporaryDir after;
        QVERIFY(m->sim.saveState(after.path()));
        QCOMPARE(QDir(after.filePath("efs-main")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"brew"});
        QVERIFY(QDir(after.filePath("efs-main/brew")).isEmpty());
    }

    void efsWriteAndReadPieces()
    {
        QByteArray data(2500, '\0');
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i * 7);
        int32_t fd = -1;
        QCOMPARE(client->efsOpen(false, "file.bin", 0x41, 1, &fd), 0);
        // Forgets the open request, so that the list below holds the writes alone.
        m->sim.clearRequests();
        uint32_t offset = 0;
        QCOMPARE(client->efsWrite(false, fd, reinterpret_cast<const uint8_t *>(data.constData()), 2500, &offset), 0);
        QCOMPARE(offset, 2500u);
        const QList<QByteArray> writes = m->sim.requests();
        QCOMPARE(writes.size(), 3);
        const int sizes[] = {1024, 1024, 452};
        for (int i = 0; i < 3; ++i) {
            // Each write carries 12 bytes before its data: command, handle and offset, 4 each. The
            // offset moves on by what was sent, so the third piece starts at 2048 = 0x0800, sent
            // as 00 08 00 00.
            QCOMPARE(writes[i].size(), 12 + sizes[i]);
            QCOMPARE(writes[i].mid(8, 4), hex(i == 0 ? "00000000" : i == 1 ? "00040000" : "00080000"));
        }
        QCOMPARE(client->efsClose(false, fd), 0);
        QCOMPARE(m->sim.efsFile(false, "file.bin"), data);
        QCOMPARE(client->efsOpen(false, "file.bin", 0, 0, &fd), 0);
        QByteArray back(2500, '\0');
        QCOMPARE(client->efsRead(false, fd, 2500, reinterpret_cast<uint8_t *>(back.data())), 0);
        QCOMPARE(back, data);
        // A read past the end makes no progress and gives up after three replies.
        m->sim.clearRequests();
        QCOMPARE(client->efsRead(false, fd, 2600, reinterpret_cast<uint8_t *>(QByteArray(2600, '\0').data())), 1);
        // Three requests bring the 2500 bytes that exist, and three more bring nothing, after
        // which the read fails. Without that stop the missing 100 bytes would be asked for
        // endlessly.
        QCOMPARE(m->sim.requests().size(), 3 + 3);
    }

    void efsWriteWithoutProgress()
    {
        int32_t fd = -1;
        QCOMPARE(client->efsOpen(false, "stuck", 0x41, 1, &fd), 0);
        // The answer reports no error and 0 bytes written. An errno check alone would let the
        // client repeat the same piece forever, so it stops after three such replies.
        m->sim.addRule(rule("4B1305", SimFaultRule::Raw, hex("4B 13 05 00 01000000 00000000 00000000 00000000")));
        m->sim.clearRequests();
        uint32_t offset = 0;
        const uint8_t data[10] = {};
        QCOMPARE(client->efsWrite(false, fd, data, 10, &offset), 1);
        QCOMPARE(m->sim.requests().size(), 3);
        // More written than was sent is refused as well.
        m->sim.clearRules();
        // 0B is 11 bytes written, but only 10 were sent.
        m->sim.addRule(rule("4B1305", SimFaultRule::Raw, hex("4B 13 05 00 01000000 00000000 0B000000 00000000")));
        QCOMPARE(client->efsWrite(false, fd, data, 10, &offset), 1);
    }

    void resetRestartsWithTheNewBuild()
    {
        DiagSim::Identity id = m->sim.identity();
        id.afterUpdateBuildId = "AFTER-UPDATE";
        m->sim.setIdentity(id);
        QList<DiagSim::Mode> modes;
        // The simulator may report its modes from a thread other than the test's, so the list is
        // locked both where it grows and where it is compared.
        std::mutex lock;
        m->sim.setModeCallback([&](DiagSim::Mode mode) {
            std::lock_guard<std::mutex> g(lock);
            modes.append(mode);
        });
        QVERIFY(client->resetDevice());
        // The restart comes some time after the reset is acknowledged (SimLink sets a 50 ms
        // delay), so the count is polled. Asking for the build id sooner could reach the device
        // while it is still restarting.
        QTRY_COMPARE(m->sim.restarts(), 1);
        uint8_t record[44];
        QCOMPARE(client->queryExtendedBuildId(record), 0);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(record + 12)), QByteArray("AFTER-UPDATE"));
        std::lock_guard<std::mutex> g(lock);
        QCOMPARE(modes, (QList<DiagSim::Mode>{DiagSim::Mode::Restarting, DiagSim::Mode::Firmware}));
    }

    void otherProtocolGetsBadCommand()
    {
        // A download-protocol NOP reaches a device in firmware mode: DIAG error 13 with the request.
        DiagPacket nop;
        nop.clear(DmssKind, 1);
        nop.data[0] = 0x06;
        int n = 0;
        QCOMPARE(m->link.sendPacket(&nop, &n), 0);
        DiagPacket reply;
        reply.clear(DiagKind, 4096);
        QCOMPARE(m->link.receivePacket(&reply, &n), 0);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(reply.data), reply.payload), hex("13 06"));
    }

    void exchangeCopiesThePayload()
    {
        const uint8_t request[] = {0x4B, 0xFA, 0x04, 0x00};
        uint8_t reply[64] = {};
        int limit = 64;
        QCOMPARE(client->exchange(request, 4, &limit, reply), 0);
        // The limit went in as 64, the room in the buffer, and comes out as 8, the length of the
        // payload: the 4 echoed bytes and a 4-byte value that starts at byte 4.
        QCOMPARE(limit, 8);
        QCOMPARE(reply[4], uint8_t(1));
        // A null request is turned down with a code of its own, 2, apart from the 1 that other
        // calls give for a refused or failed command.
        QCOMPARE(client->exchange(nullptr, 4, &limit, reply), 2);
    }

private:
    // Declared before the client so that it is destroyed after it, which keeps the link alive for
    // as long as the client points to it.
    std::unique_ptr<SimLink> m;
    std::unique_ptr<DiagClient> client;
};

// Runs the tests with a core application, so no display is needed. The moc include after it is
// required because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestDiagClient)
#include "tst_diagclient.moc"
