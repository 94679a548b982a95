/*
 * Checks DloadClient against a simulated device: uploading a programmer in blocks, starting it,
 * and the small queries around that. A test calls start with the mode the device should be in, may
 * add fault rules that change chosen replies, runs the client, and then compares result codes, the
 * requests the simulator recorded and the pauses the client asked for. The cleanup slot drops the
 * simulator after each test or data row, so rules and recorded requests do not carry over.
 */
#include "DloadClient.h"
#include "SimLink.h"

#include <QTest>

namespace {

// Spaces are stripped first, so commands can be written in groups such as "0F 00800000 0400".
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The meaning of value depends on the action: here it is the code for Nak and the milliseconds for
// Delay. Without an occurrence the rule applies to all requests with the prefix; n counts only for
// kinds such as Nth.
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

// The low byte of i * 31 repeats every 256 bytes, and the XOR with i >> 8 makes the repeats
// differ: byte 0 is 0, byte 256 is 1. A swapped or doubled block therefore changes the data.
QByteArray programmer(int size)
{
    QByteArray p(size, '\0');
    for (int i = 0; i < size; ++i)
        p[i] = char((i * 31) ^ (i >> 8));
    return p;
}

} // namespace

class TestDloadClient : public QObject
{
    Q_OBJECT

private slots:
    // A test that ended before start leaves m null. The count proves that the client sent no frame
    // with a wrong FCS during the test.
    void cleanup()
    {
        if (m)
            QCOMPARE(m->sim.badFcsCount(), 0);
        m.reset();
    }

    // Qt Test runs only slots without parameters, so this one and requests serve as helpers
    // although they stand among the slots.
    void start(DiagSim::Mode mode)
    {
        m.reset(new SimLink(mode));
        QVERIFY(m->open());
    }

    QList<QByteArray> requests(char command) const
    {
        QList<QByteArray> out;
        for (const QByteArray &r : m->sim.requests())
            if (r.startsWith(command))
                out.append(r);
        return out;
    }

    void uploadProgrammer_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("low");
        QTest::addColumn<QList<QByteArray>>("headers");
        QTest::addColumn<QByteArray>("go");
        // A header is the command, a four-byte address and a two-byte length, high byte first.
        // 2049 bytes split into 1024 + 1024 + 1, so the addresses grow by 0x400 and the last
        // length is 1.
        QTest::newRow("2049 bytes high") << 2049 << false
                                         << QList<QByteArray>{hex("0F 00800000 0400"), hex("0F 00800400 0400"), hex("0F 00800800 0001")}
                                         << hex("05 00800000");
        QTest::newRow("1024 bytes low") << 1024 << true << QList<QByteArray>{hex("0F 00100000 0400")} << hex("05 00100000");
    }
    void uploadProgrammer()
    {
        QFETCH(int, size);
        QFETCH(bool, low);
        QFETCH(QList<QByteArray>, headers);
        QFETCH(QByteArray, go);
        start(DiagSim::Mode::Firmware);
        QList<DiagSim::Mode> modes;
        // Set before the upload so that the step from Firmware to Download is caught as well as
        // the one to Streaming.
        m->sim.setModeCallback([&modes](DiagSim::Mode mode) { modes.append(mode); });
        DloadClient client(&m->link, &m->sleeper);
        const QByteArray data = programmer(size);
        QCOMPARE(client.uploadProgrammer(reinterpret_cast<const uint8_t *>(data.constData()), uint32_t(size), low), 0);
        quint32 base = 0;
        QCOMPARE(m->sim.dmssMemory(&base), data);
        QCOMPARE(base, low ? 0x00100000u : 0x00800000u);
        const QList<QByteArray> blocks = requests('\x0f');
        QCOMPARE(blocks.size(), headers.size());
        // Only the seven header bytes are compared here; the contents were already checked through
        // the simulator's memory.
        for (int i = 0; i < blocks.size(); ++i)
            QCOMPARE(blocks[i].left(7).toHex(' '), headers[i].toHex(' '));
        QCOMPARE(requests('\x05'), QList<QByteArray>{go});
        QCOMPARE(m->sleeper.durations(), QVector<int>{3000});
        QTRY_COMPARE(m->sim.mode(), DiagSim::Mode::Streaming); // the change follows the ACK
        QCOMPARE(modes, (QList<DiagSim::Mode>{DiagSim::Mode::Download, DiagSim::Mode::Streaming}));
    }

    void nakEndsTheUpload()
    {
        start(DiagSim::Mode::Download);
        // 3000 bytes need three blocks. The refusal of the second must stop the client there, with
        // no third block and no GO.
        m->sim.addRule(rule("0F", SimFaultRule::Nak, QByteArray(), 5, SimFaultRule::Nth, 2));
        DloadClient client(&m->link, &m->sleeper);
        const QByteArray data = programmer(3000);
        QCOMPARE(client.dloadWrite32(reinterpret_cast<const uint8_t *>(data.constData()), 3000, false), 26);
        QCOMPARE(requests('\x0f').size(), 2);
        QVERIFY(requests('\x05').isEmpty());
    }

    void silentDeviceRetries()
    {
        start(DiagSim::Mode::Silent);
        DloadClient client(&m->link, &m->sleeper);
        const QByteArray data = programmer(10);
        // The probe passes on silence; 3A gets no echo; every NOP times out.
        QCOMPARE(client.uploadProgrammer(reinterpret_cast<const uint8_t *>(data.constData()), 10, false), 8);
        // The first two pauses belong to the steps before the NOPs; ten more of 3000 ms follow for
        // the NOPs.
        QVector<int> expected{1000, 3000};
        expected += QVector<int>(10, 3000);
        QCOMPARE(m->sleeper.durations(), expected);
        QCOMPARE(client.uploadProgrammer(nullptr, 10, false), 2);
    }

    void acknowledgements_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("result");
        QTest::newRow("nak with code") << hex("03 00 06") << 26;
        // The third byte is the code: a NAK with code 0 counts as success, while one too short to
        // hold a code is a failure.
        QTest::newRow("nak with code 0") << hex("03 00 00") << 0;
        QTest::newRow("short nak") << hex("03 00") << 26;
        QTest::newRow("neither") << hex("05") << 25;
    }
    void acknowledgements()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, result);
        start(DiagSim::Mode::Download);
        SimFaultRule r = rule("06", SimFaultRule::Raw, reply);
        m->sim.addRule(r);
        DloadClient client(&m->link, &m->sleeper);
        QCOMPARE(client.dloadNop(), result);
    }

    // The version query is answered after the client stopped waiting (500 ms), while it waits for
    // the flash type: that late answer is dropped, and the flash type's own answer is taken.
    void lateAnswer_data()
    {
        QTest::addColumn<int>("latency");
        for (int ms : {0, 1, 2, 5})
            QTest::newRow(qPrintable(QStringLiteral("%1 ms").arg(ms))) << ms;
    }
    void lateAnswer()
    {
        QFETCH(int, latency);
        start(DiagSim::Mode::Download);
        m->sim.setLatency(latency);
        // Only the first version query is delayed, so the second one below gets its answer in
        // time.
        m->sim.addRule(rule("0C", SimFaultRule::Delay, QByteArray(), 700, SimFaultRule::Nth, 1));
        DloadClient client(&m->link, &m->sleeper);
        QByteArray text;
        QCOMPARE(client.dloadVersion(&text), 26);
        int value = -1;
        QCOMPARE(client.dloadFlashType(&value), 0);
        QCOMPARE(value, int(m->sim.identity().flashType));
        QCOMPARE(client.dloadNop(), 0);
        QCOMPARE(client.dloadVersion(&text), 0);
        QCOMPARE(text, m->sim.identity().dmssVersion);
    }

    void queries()
    {
        start(DiagSim::Mode::Download);
        m->sim.setDoubleOpeningFlag(true);
        // Values unlike each other let a mixed-up reply show; the identity is read, changed and
        // set back whole.
        DiagSim::Identity id = m->sim.identity();
        id.dmssModel = 0x0FD3;
        id.flashType = 2;
        id.dmssVersion = "BOOT 7";
        m->sim.setIdentity(id);
        DloadClient client(&m->link, &m->sleeper);
        QCOMPARE(client.dloadNop(), 0);
        int value = 0;
        QCOMPARE(client.dloadModelId(&value), 0);
        QCOMPARE(value, 0x0FD3);
        QCOMPARE(client.dloadFlashType(&value), 0);
        QCOMPARE(value, 2);
        QByteArray text;
        QCOMPARE(client.dloadVersion(&text), 0);
        QCOMPARE(text, QByteArray("BOOT 7"));
        // Short or foreign replies.
        m->sim.addRule(rule("0C", SimFaultRule::Raw, hex("0D 09 41 42")));
        QCOMPARE(client.dloadVersion(&text), 26);
        m->sim.addRule(rule("F6", SimFaultRule::Raw, hex("F7 00 00 0F")));
        QCOMPARE(client.dloadModelId(&value), 26);
        m->sim.addRule(rule("F4", SimFaultRule::Raw, hex("F3 02")));
        QCOMPARE(client.dloadFlashType(&value), 26);
        QCOMPARE(client.dloadGo(false), 26); // nothing was written: the device refuses GO
    }

private:
    // Null until start is called; cleanup empties it again.
    std::unique_ptr<SimLink> m;
};

QTEST_GUILESS_MAIN(TestDloadClient)
#include "tst_dloadclient.moc"
