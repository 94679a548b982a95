/*
 * Runs the streaming flash client through hello, security mode, partition table and then open,
 * blocks and close for each image, and checks both its result codes and what reached the other
 * end. Most tests use a simulator behind a link, with fault rules that spoil chosen requests. Two
 * in-memory links stand in where the simulator is too slow or can't produce the wanted reply
 * order. Images supplies the bytes and must outlive the client that reads them through its table.
 * Sleeps go to a recorder, so tests can count them.
 */
#include "Fcs16.h"
#include "FeedLink.h"
#include "LateHelloFlash.h"
#include "SimLink.h"
#include "StreamingClient.h"

#include <QTest>

#include <cstring>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// By default the rule applies to each request that starts with the prefix. n matters together with
// an occurrence such as FirstK, where 4 means the first four matches, or Nth, where 2 means the
// second one alone.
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

// Builds one frame: a flag, the payload with its checksum, low byte first, and a closing flag. The
// checksum is taken over the unescaped payload, but its own two bytes are escaped like the rest,
// since either may equal a flag. A 0x7E in the body goes out as 7D 5E.
QByteArray framed(const QByteArray &payload)
{
    QByteArray out(1, '\x7e');
    const uint16_t f = Fcs16::compute(reinterpret_cast<const uint8_t *>(payload.constData()), size_t(payload.size()));
    QByteArray body = payload;
    body.append(char(f & 0xFF));
    body.append(char(f >> 8));
    for (char c : body) {
        if (c == '\x7e' || c == '\x7d') {
            out.append('\x7d');
            out.append(char(c ^ 0x20));
        } else {
            out.append(c);
        }
    }
    out.append('\x7e');
    return out;
}

// A link that answers every streaming request at once, in memory: for images too large to send
// through a terminal in a unit test, and for failing sends.
class AnsweringLink : public HdlcLink
{
public:
    // How many of the coming writes fail with 6 before the link starts to answer.
    int failWrites = 0;
    // The image type from each open request, in the order sent.
    QList<int> openTypes;

    int write(const unsigned char *buffer, int count, int *sent) override
    {
        // Dropping unread input comes first, even for a write that then fails, so a reply never
        // outlives the next request.
        m_input.clear();
        m_at = 0;
        if (failWrites > 0) {
            --failWrites;
            return 6;
        }
        // Undoes the escaping between the two flags. This relies on each write carrying exactly
        // one whole frame: 7D 5E turns back into 7E, and the extra step of i skips the second byte
        // of the pair.
        QByteArray plain;
        for (int i = 1; i < count - 1; ++i)
            plain.append(buffer[i] == 0x7D ? char(buffer[++i] ^ 0x20) : char(buffer[i]));
        // The last two bytes are the checksum, which is dropped without being compared.
        plain.chop(2);
        const char cmd = plain.at(0);
        QByteArray reply;
        switch (cmd) {
        case 0x01: reply = hex("02"); break;
        case 0x17: reply = hex("18"); break;
        case 0x19: reply = hex("1A 00"); break;
        case 0x1B: reply = hex("1C"); openTypes.append(uint8_t(plain[1])); break;
        case 0x15: reply = hex("16"); break;
        // The block reply repeats the request's four offset bytes, which tell the client which
        // block was written.
        case 0x07: reply = QByteArray(1, '\x08') + plain.mid(1, 4); break;
        // An unknown command gets no reply, so the next read yields nothing.
        default: break;
        }
        if (!reply.isEmpty())
            m_input = framed(reply);
        *sent = count;
        return 0;
    }
    int read(unsigned char *buffer, int count, int *received) override
    {
        // Once the reply is used up, n is 0 and the call still succeeds, which is how a serial
        // port reports a wait that ran out.
        const int n = qMin(count, m_input.size() - m_at);
        std::memcpy(buffer, m_input.constData() + m_at, size_t(n));
        m_at += n;
        *received = n;
        return 0;
    }

private:
    QByteArray m_input;
    int m_at = 0;
};

struct Images
{
    // Owns the bytes. The table holds only raw pointers into these arrays, so they must stay
    // unchanged while a client uses the table.
    QList<QByteArray> store;
    ImageDataTable table;

    void set(ImageData &slot, int size, char fill)
    {
        store.append(QByteArray(size, fill));
        slot.size = uint32_t(size);
        slot.data = reinterpret_cast<const uint8_t *>(store.last().constData());
    }

    // Fills the slots whatever the mask says, so the mask alone decides what gets flashed. With
    // blocks of 1024 bytes the sizes cover the edges: 300 fits in one block, 2048 ends exactly on
    // a boundary and 1025 leaves a single byte for the second block. Each image has its own fill
    // character, so swapped images show up.
    explicit Images(uint32_t mask)
    {
        store.reserve(32);
        table.mask = mask;
        set(table.partitionTable, 64, 'P');
        set(table.qcsblhdCfgdata, 300, 'h');
        set(table.qcsbl, 2100, 'q');
        set(table.oemsbl, 1500, 'o');
        set(table.oemsblhd, 40, 'O');
        set(table.amss, 5000, 'a');
        set(table.amsshd, 48, 'A');
        set(table.dbl, 700, 'd');
        set(table.osbl, 800, 's');
        set(table.fsbl, 900, 'f');
        set(table.dsp1, 2048, '1');
        set(table.dsp2, 1025, '2');
        set(table.cdImage, 3000, 'c');
    }
};

// The hello reply as a client written against devices reads it: every field in order, and the
// reply ends right after the feature bits.
struct DeviceHello
{
    QByteArray magic;
    int version = -1;
    int compatible = -1;
    quint32 largestBlock = 0;
    quint32 flashBase = 0;
    QByteArray flashId;
    int windowSize = -1;
    QList<quint32> sectorSizes;
    int featureBits = -1;

    // Walks the reply with one position, at, shared by the two lambdas. It stops at the first
    // field that is cut short, leaving the later members at their defaults, and bytes left over at
    // the end also make it fail.
    bool parse(const QByteArray &reply)
    {
        int at = 0;
        // A field that runs past the end comes back empty, not shortened, so callers can test for
        // that alone.
        auto take = [&](int n) {
            const QByteArray field = reply.mid(at, n);
            at += n;
            return field.size() == n ? field : QByteArray();
        };
        // Numbers are little-endian, so the loop starts at the highest byte: 00 04 00 00 builds up
        // to 0x400, which is 1024. A short field gives false and the value 0.
        auto number = [&](int n, quint32 *value) {
            const QByteArray field = take(n);
            *value = 0;
            for (int i = n - 1; i >= 0 && !field.isEmpty(); --i)
                *value = *value << 8 | uint8_t(field[i]);
            return !field.isEmpty();
        };
        quint32 v = 0;
        if (!number(1, &v) || v != 0x02)
            return false;
        magic = take(32);
        if (magic.isEmpty() || !number(1, &v))
            return false;
        version = int(v);
        if (!number(1, &v))
            return false;
        compatible = int(v);
        if (!number(4, &largestBlock) || !number(4, &flashBase) || !number(1, &v))
            return false;
        // A length of 0 is valid, so the size is compared with the announced length; an isEmpty()
        // test would reject a device without a flash id.
        flashId = take(int(v));
        if (flashId.size() != int(v) || !number(2, &v))
            return false;
        windowSize = int(v);
        quint32 sectors = 0;
        if (!number(2, &sectors))
            return false;
        for (quint32 i = 0; i < sectors; ++i) {
            if (!number(4, &v))
                return false;
            sectorSizes.append(v);
        }
        if (!number(1, &v))
            return false;
        featureBits = int(v);
        return at == reply.size();
    }
};

} // namespace

class TestStreamingClient : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m.reset(new SimLink(DiagSim::Mode::Streaming));
        QVERIFY(m->open());
    }
    void cleanup()
    {
        // Runs after each test, so a frame with a wrong checksum fails even a test that looks at
        // something else.
        QCOMPARE(m->sim.badFcsCount(), 0);
        m.reset();
    }

    // Returns the open requests without their command byte, so byte 0 of each entry is the image
    // type. Qt Test runs only slots that return void, so this one is not taken for a test.
    QList<QByteArray> opens() const
    {
        QList<QByteArray> out;
        for (const QByteArray &r : m->sim.requests())
            if (r.startsWith('\x1b'))
                out.append(r.mid(1));
        return out;
    }

    void imageOrder_data()
    {
        QTest::addColumn<uint>("mask");
        QTest::addColumn<QList<int>>("types");
        // The types come out in a fixed order, not in the order of the mask bits. In 0x3E0040 the
        // lowest bit, 0x40, selects type 5, yet that image goes last.
        QTest::newRow("0xFD") << 0xFDu << QList<int>{2, 3, 4, 5};
        QTest::newRow("0xE0040") << 0xE0040u << QList<int>{15, 16, 17, 5};
        QTest::newRow("0x3E0040") << 0x3E0040u << QList<int>{15, 16, 17, 13, 18, 5};
        QTest::newRow("0x400000") << 0x400000u << QList<int>{14};
    }
    void imageOrder()
    {
        QFETCH(uint, mask);
        QFETCH(QList<int>, types);
        Images images(mask);
        StreamingClient client(&m->link, &images.table, &m->progress, &m->sleeper);
        QCOMPARE(client.flashImages(), 0);
        QList<int> seen;
        for (const QByteArray &o : opens())
            seen.append(uint8_t(o[0]));
        QCOMPARE(seen, types);
        const DiagSim::Flash flash = m->sim.flash();
        QCOMPARE(flash.partitionTable, QByteArray(64, 'P'));
        const QMap<int, QByteArray> expected{{2, QByteArray(300, 'h')}, {3, QByteArray(2100, 'q')},
                                             {4, QByteArray(1500, 'o')}, {5, QByteArray(5000, 'a')},
                                             {15, QByteArray(700, 'd')}, {16, QByteArray(800, 's')},
                                             {17, QByteArray(900, 'f')}, {13, QByteArray(2048, '1')},
                                             {18, QByteArray(1025, '2')}, {14, QByteArray(3000, 'c')}};
        // QMap returns its keys in ascending order, so {15, 16, 17, 5} has to become {5, 15, 16,
        // 17} before the comparison.
        QList<int> sorted = types;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(flash.images.keys(), sorted);
        for (int type : types)
            QCOMPARE(flash.images.value(type), expected.value(type));
        // Types missing from this map must have been opened without a header, since value() then
        // gives an empty array. Type 14 gets a fixed header that is not in the image table; its
        // length is given explicitly to keep the final zero byte.
        const QMap<int, QByteArray> headers{{4, QByteArray(40, 'O')}, {5, QByteArray(48, 'A')}, {14, QByteArray("0:FTL\0", 6)}};
        for (int type : types)
            QCOMPARE(flash.headers.value(type), headers.value(type));
        // Sleeps: 1000 before the security mode, 100 before each open reply, 2000 after each image.
        QCOMPARE(m->sleeper.count(2000), types.size());
        QCOMPARE(m->sleeper.count(100), types.size());
        QCOMPARE(m->link.totalTimeout(), 10000);
    }

    void resetRestartsTheDevice()
    {
        Images images(0x400000);
        StreamingClient client(&m->link, &images.table, &m->progress, &m->sleeper);
        QCOMPARE(client.streamingReset(), 0);
        // The device acknowledges before it restarts; VREX does not wait for it.
        StreamingClient::Reply ack;
        QCOMPARE(client.readStreamingReply(&ack), 0);
        QCOMPARE(int(ack.code), 0x0C);
        // The restart follows the acknowledgement at some later moment, so it is polled for. The
        // mode is read only after that, because it changes with the restart.
        QTRY_COMPARE(m->sim.restarts(), 1);
        QCOMPARE(m->sim.mode(), DiagSim::Mode::Firmware);
        QCOMPARE(m->sim.requests().value(0), QByteArray("\x0b"));
    }

    void helloBytes()
    {
        Images images(0x400000);
        StreamingClient client(&m->link, &images.table, &m->progress, &m->sleeper);
        QCOMPARE(client.hello(), 0);
        const QByteArray expected = QByteArray("\x01QCOM fast download protocol host\x02\x02\x03");
        // One command byte, 32 bytes of text and three trailing bytes make 36. The check guards
        // the literal itself, as a hex escape swallows any hex digits that follow it.
        QCOMPARE(expected.size(), 36);
        QCOMPARE(m->sim.requests().value(0), expected);
    }

    void deviceHelloLayout_data()
    {
        QTest::addColumn<QByteArray>("flashId");
        QTest::addColumn<QList<quint32>>("sectors");
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("features");
        // A window of -1 marks the row that leaves the simulator's identity as it is.
        QTest::newRow("simulator's own") << QByteArray() << QList<quint32>() << -1 << -1;
        // The numbers contain 0x7E and 0x7D on purpose: those bytes must be escaped in the frame
        // and restored before the fields are read.
        QTest::newRow("three sectors") << QByteArray("NAND 2GBIT") << QList<quint32>{0x10000, 0x20000, 0x7E7D0000}
                                       << 0x7E7D << 0x7D;
        QTest::newRow("no flash id, no sectors") << QByteArray("") << QList<quint32>() << 0 << 0;
    }
    // A client written from the devices' layout reads every field; VREX's own hello accepts the
    // same reply.
    void deviceHelloLayout()
    {
        QFETCH(QByteArray, flashId);
        QFETCH(QList<quint32>, sectors);
        QFETCH(int, window);
        QFETCH(int, features);
        DiagSim::Identity id = m->sim.identity();
        if (window >= 0) {
            id.flashId = flashId;
            id.sectorSizes.assign(sectors.begin(), sectors.end());
            id.windowSize = quint16(window);
            id.featureBits = quint8(features);
            m->sim.setIdentity(id);
        }
        DiagPacket request;
        // The request is put together by hand, with its length set separately, so that this half
        // of the test does not depend on StreamingClient.
        request.clear(StreamingKind, 0);
        const QByteArray hello = QByteArray("\x01QCOM fast download protocol host\x02\x02\x03");
        std::memcpy(request.data, hello.constData(), size_t(hello.size()));
        request.length = int16_t(hello.size());
        int n = 0;
        QCOMPARE(m->link.sendPacket(&request, &n), 0);
        DiagPacket reply;
        reply.clear(StreamingKind, 256);
        QCOMPARE(m->link.receivePacket(&reply, &n), 0);
        DeviceHello parsed;
        QVERIFY(parsed.parse(QByteArray(reinterpret_cast<const char *>(reply.data), reply.payload)));
        QCOMPARE(parsed.magic, QByteArray("QCOM fast download protocol targ"));
        QCOMPARE(parsed.version, 2);
        QCOMPARE(parsed.compatible, 2);
        // This block size is why a 3000-byte image takes three block requests, at offsets 0, 1024
        // and 2048.
        QCOMPARE(parsed.largestBlock, 1024u);
        QCOMPARE(parsed.flashBase, 0u);
        QCOMPARE(parsed.flashId, id.flashId);
        QCOMPARE(parsed.windowSize, int(id.windowSize));
        QCOMPARE(parsed.sectorSizes, QList<quint32>(id.sectorSizes.begin(), id.sectorSizes.end()));
        QCOMPARE(parsed.featureBits, int(id.featureBits));

        Images images(0x400000);
        StreamingClient client(&m->link, &images.table, &m->progress, &m->sleeper);
        QCOMPARE(client.hello(), 0);
    }

    void crcErrorsAreRetried()
    {
        Images images(0x400000);
        // Four refusals are the most an open survives: the fifth attempt succeeds here, while five
        // CRC errors in failures_data() end with 38. The rule below spoils one block request,
        // which must be repeated without losing its data.
        m->sim.addRule(rule("1B", SimFaultRule::CrcLog, QByteArray(), 0, SimFaultRule::FirstK, 4));
        m->sim.addRule(rule("07", SimFaultRule::Error, "bad block", 7, SimFaultRule::Nth, 2));
        StreamingClient client(&m->link, &images.table, &m->progress, &m->sleeper);
        QCOMPARE(client.flashImages(), 0);
        QCOMPARE(opens().size(), 5);
        QCOMPARE(m->sim.flash().images.value(14), QByteArray(3000, 'c'));
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("result");
        // Counts the requests that begin with the prefix, so it shows how often a step was tried:
        // 5 where the client retries, 1 where it gives up at once.
        QTest::addColumn<int>("requests");
        QTest::newRow("open: five CRC errors") << hex("1B") << int(SimFaultRule::CrcLog) << 38 << 5;
        QTest::newRow("block: five error packets") << hex("07") << int(SimFaultRule::Error) << 39 << 5;
        // A reply naming another offset is not retried, unlike an error packet, though both end
        // with 39.
        QTest::newRow("block: wrong offset") << hex("07") << int(SimFaultRule::WrongOffset) << 39 << 1;
        QTest::newRow("block: close failed log") << hex("07") << int(SimFaultRule::CloseFailedLog) << 39 << 5;
        QTest::newRow("close: close failed log") << hex("15") << int(SimFaultRule::CloseFailedLog) << 40 << 1;
        QTest::newRow("security mode silent") << hex("17") << int(SimFaultRule::Silence) << 35 << 1;
        // Bytes ahead of the reply are skipped without a retry. The 3 requests are simply the
        // image's three blocks.
        QTest::newRow("block: garbage before the reply") << hex("07") << int(SimFaultRule::Garbage) << 0 << 3;
        QTest::newRow("hello silent") << hex("01") << int(SimFaultRule::Silence) << 34 << 5;
    }
    void failures()
    {
        QFETCH(QByteArray, prefix);
        QFETCH(int, action);
        QFETCH(int, result);
        QFETCH(int, requests);
        SimFaultRule r;
        r.prefix = prefix;
        r.action = SimFaultRule::Action(action);
        r.text = QByteArray("\x01\x7d\x02", 3);
        m->sim.addRule(r);
        Images images(0x400000);
        StreamingClient client(&m->link, &images.table, &m->progress, &m->sleeper);
        QCOMPARE(client.flashImages(), result);
        // With a silent hello the count may be 6 or 5: one hello sent up front and five that wait
        // for a reply, the first of which may never reach the simulator. Only a count of 6 is
        // lowered.
        int n = 0;
        for (const QByteArray &q : m->sim.requests())
            n += q.startsWith(prefix);
        // The unanswered first hello may be discarded by the purge that the next write begins with.
        if (prefix == hex("01") && n == requests + 1)
            --n;
        QCOMPARE(n, requests);
    }

    void partitionTable_data()
    {
        QTest::addColumn<uint>("mask");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("sends");
        // The device holds a different table and refuses the first send. 0xFD shares bits with
        // 0x1FD, so the client sends again with the override byte set to 1; 0x400000 & 0x1FD is 0,
        // so it stops with 36.
        QTest::newRow("0xFD re-sent with override") << 0xFDu << 0 << 2;
        QTest::newRow("0x400000 has none of 0x1FD") << 0x400000u << 36 << 1;
    }
    void partitionTable()
    {
        QFETCH(uint, mask);
        QFETCH(int, result);
        QFETCH(int, sends);
        m->sim.setPartitionTable(QByteArray(64, 'X'));
        Images images(mask);
        StreamingClient client(&m->link, &images.table, &m->progress, &m->sleeper);
        QCOMPARE(client.flashImages(), result);
        QList<QByteArray> tables;
        for (const QByteArray &q : m->sim.requests())
            if (q.startsWith('\x19'))
                tables.append(q.left(2));
        QCOMPARE(tables.size(), sends);
        QCOMPARE(tables.first(), hex("19 00"));
        if (sends == 2)
            QCOMPARE(tables.last(), hex("19 01"));
        // A refused table must leave the device's own one in place.
        QCOMPARE(m->sim.flash().partitionTable, result == 0 ? QByteArray(64, 'P') : QByteArray(64, 'X'));
    }

    void missingImage()
    {
        Images images(0x3E0040);
        // An empty slot is noticed only when its turn comes. The order is 15, 16, 17, 13, so three
        // images are already written when the client fails with 2, and types 18 and 5 are never
        // reached.
        images.table.dsp1 = ImageData();
        StreamingClient client(&m->link, &images.table, &m->progress, &m->sleeper);
        QCOMPARE(client.flashImages(), 2);
        QCOMPARE(m->sim.flash().images.keys(), (QList<int>{15, 16, 17}));
        // The same result is expected when the missing image is the only one selected.
        Images none(0x100000);
        none.table.dsp1 = ImageData();
        StreamingClient empty(&m->link, &none.table, &m->progress, &m->sleeper);
        QCOMPARE(empty.flashImages(), 2);
    }

    void progressEndsAtTheTop()
    {
        Images images(0x3E0040);
        StreamingClient client(&m->link, &images.table, &m->progress, &m->sleeper);
        // The first argument is the span and the second the base, so progress runs from 30 to 30 +
        // 70 = 100. It must never step back, and the base must be unchanged afterwards.
        client.setProgressRange(70, 30);
        QCOMPARE(client.flashImages(), 0);
        QVERIFY(!m->reported.isEmpty());
        QCOMPARE(m->reported.last(), 100);
        QVERIFY(std::is_sorted(m->reported.begin(), m->reported.end()));
        QVERIFY(m->reported.first() >= 30);
        QCOMPARE(client.progressBase(), 30);
    }

    // 64 MiB would overflow 32-bit shares; all arithmetic is 64-bit.
    void largeImageProgress()
    {
        AnsweringLink link;
        ProgressReporter progress;
        QList<int> reported;
        progress.setCallback([&](int p) { reported.append(p); });
        RecordingSleeper sleeper;
        ImageDataTable table;
        // 67,108,864 bytes times 100 is about 6.7 thousand million, well beyond what 32 bits can
        // hold.
        QByteArray amss(64 * 1024 * 1024, 'a');
        QByteArray dbl(1024 * 1024, 'd');
        table.mask = 0x40 | 0x20000;
        table.partitionTable = ImageData{4, reinterpret_cast<const uint8_t *>("PART")};
        table.amss = ImageData{uint32_t(amss.size()), reinterpret_cast<const uint8_t *>(amss.constData())};
        table.dbl = ImageData{uint32_t(dbl.size()), reinterpret_cast<const uint8_t *>(dbl.constData())};
        // Each failed send costs a sleep of 3000, which the first two recorded durations confirm.
        link.failWrites = 2; // the first two hello sends fail
        StreamingClient client(&link, &table, &progress, &sleeper);
        client.setProgressRange(60, 20);
        QCOMPARE(client.flashImages(), 0);
        QCOMPARE(link.openTypes, (QList<int>{15, 5}));
        QCOMPARE(sleeper.durations().mid(0, 2), (QVector<int>{3000, 3000}));
        // dbl has 1 % of the total: 20 + 0; amss 98 %: its last block shows 20 + 98 * 60 / 100 = 78.
        QVERIFY(reported.contains(78));
        // Rounding down leaves the last block at 78, so the top of the range, 20 + 60, has to be
        // reported separately at the end.
        QCOMPARE(reported.last(), 80);
        QCOMPARE(client.progressBase(), 20);
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("code");
        QTest::addColumn<uint>("number"); // offset, error code or status
        QTest::addColumn<QByteArray>("text");
        // The offset bytes 00 04 00 00 are little-endian and mean 1024. With one byte fewer, the
        // next row gives 27.
        QTest::newRow("block written") << hex("08 00 04 00 00") << 0 << 0x08 << 1024u << QByteArray();
        QTest::newRow("short block reply") << hex("08 00 04 00") << 27 << 0x08 << 0u << QByteArray();
        QTest::newRow("partition status") << hex("1A 01") << 0 << 0x1A << 1u << QByteArray();
        QTest::newRow("short partition reply") << hex("1A") << 27 << 0x1A << 0u << QByteArray();
        QTest::newRow("error") << hex("0D 0D 00 00 00") + "oops" << 1 << 0x0D << 13u << QByteArray("oops");
        // An error packet too short for its code is still an error: the result stays 1, not 27,
        // and the code reads as 0.
        QTest::newRow("error without code") << hex("0D 0D") << 1 << 0x0D << 0u << QByteArray();
        // The text stops at the first newline, so "more" is dropped. The wording of a log decides
        // its result: 28 for this one, 26 for a failed close and 0 for others.
        QTest::newRow("crc log") << hex("0E") + "ERR: CRC invalid\nmore" << 28 << 0x0E << 0u << QByteArray("ERR: CRC invalid");
        QTest::newRow("close failed log") << hex("0E") + "Close failed" << 26 << 0x0E << 0u << QByteArray("Close failed");
        QTest::newRow("other log") << hex("0E") + "hello\n" << 0 << 0x0E << 0u << QByteArray("hello");
        // An unknown code is no failure at this level; the caller has to compare the code with the
        // one it expects.
        QTest::newRow("other code") << hex("55") << 0 << 0x55 << 0u << QByteArray();
    }
    void replies()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, result);
        QFETCH(int, code);
        QFETCH(uint, number);
        QFETCH(QByteArray, text);
        FeedLink link(framed(payload));
        // Reading a reply needs neither the images nor the progress reporter, so both are null.
        StreamingClient client(&link, nullptr, nullptr, &m->sleeper);
        StreamingClient::Reply reply;
        QCOMPARE(client.readStreamingReply(&reply), result);
        // For a reply that is too short only the result is checked; the other columns of those
        // rows are not used.
        if (result == 27)
            return;
        QCOMPARE(int(reply.code), code);
        // The number column stands for a different member in each kind of reply, so the code picks
        // the one to compare.
        QCOMPARE(code == 0x08 ? reply.offset : code == 0x0D ? reply.errorCode : uint(reply.status), number);
        QCOMPARE(reply.text, text);
    }

    // Each request's write makes the next entry readable and discards what was left unread, as
    // the port's flush does. Empty entries are waits that run out.
    void lateReplies_data()
    {
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<int>("result");
        const QByteArray hello = framed(hex("02")), security = framed(hex("18")), table = framed(hex("1A 00")),
                         open = framed(hex("1C")), close = framed(hex("16"));
        auto block = [](uint32_t offset) {
            QByteArray p = hex("08");
            for (int i = 0; i < 4; ++i)
                p.append(char(offset >> (8 * i)));
            return framed(p);
        };
        // sendHello, a hello whose wait runs out, a hello answered by the first one's late reply;
        // the security mode then sees both hellos' replies before its own.
        const QList<QByteArray> greeting{QByteArray(), QByteArray(), hello, hello + hello + security};
        // Three hellos go out and only the third wait gets a reply, which leaves two unanswered.
        // The two extra hello replies in the next entry match those two, so they are skipped and
        // the security reply is accepted.
        QTest::newRow("late hello replies") << (greeting + QList<QByteArray>{table, open, block(0), block(1024), block(2048), close}) << 0;
        // The first request for block 0 times out and the repeat is answered. The other reply for
        // block 0 then arrives ahead of the one for 1024 and is passed over, because one request
        // for block 0 was still open.
        QTest::newRow("late block reply")
            << (QList<QByteArray>{hello, hello, security, table, open, QByteArray(), block(0), block(0) + block(1024), block(2048), close}) << 0;
        // What answers no earlier request is not late: it fails as before.
        QTest::newRow("open reply for the security mode") << (QList<QByteArray>{QByteArray(), hello, open}) << 35;
        // Block 0 was asked for once and answered once, so a second reply naming it counts as a
        // wrong offset for block 1024.
        QTest::newRow("answered block named again")
            << (QList<QByteArray>{hello, hello, security, table, open, block(0), block(0)}) << 39;
        // Three extra hello replies meet only two unanswered hellos. The third can't be a late
        // one, so the security mode fails with 35.
        QTest::newRow("more hello replies than hellos left unanswered") << (greeting.mid(0, 3) + QList<QByteArray>{hello + hello + hello + security}) << 35;
    }
    void lateReplies()
    {
        QFETCH(QList<QByteArray>, replies);
        QFETCH(int, result);
        FeedLink link;
        link.setChunk(4096);
        link.setDiscardOnWrite(true);
        link.queueReplies(replies);
        Images images(0x400000);
        StreamingClient client(&link, &images.table, &m->progress, &m->sleeper);
        QCOMPARE(client.flashImages(), result);
        // No progress range is set here, so a complete flash ends at 100.
        if (result == 0)
            QCOMPARE(m->reported.last(), 100);
    }

    // The whole flash against the simulator, its first hello answered after the client gave up
    // waiting for it, at several latencies. 100 runs at each pass by hand (bench_streaming
    // --late-hello 100); two here.
    void lateHello_data()
    {
        QTest::addColumn<int>("latency");
        for (int ms : {0, 1, 2, 5})
            QTest::newRow(qPrintable(QStringLiteral("%1 ms").arg(ms))) << ms;
    }
    void lateHello()
    {
        QFETCH(int, latency);
        // Captures are written only when this variable is set; otherwise the path is empty. The
        // file name carries the latency and the run number, so runs don't overwrite each other.
        const QString dir = QString::fromLocal8Bit(qgetenv("DIAGSIM_CAPTURE_DIR"));
        for (int run = 0; run < 2; ++run) {
            const QString capture = dir.isEmpty() ? QString()
                                                  : QStringLiteral("%1/tst_streamingclient-lateHello-%2ms-%3.cap").arg(dir).arg(latency).arg(run);
            const LateHelloFlash flash = LateHelloFlash::run(latency, capture);
            QCOMPARE(flash.result, 0);
            QVERIFY(flash.written);
            QCOMPARE(flash.badFrames, 0);
        }
    }

    void requestTooLarge()
    {
        ImageDataTable table;
        QByteArray big(5000, 'h');
        // Type 4 is opened with this header, and 5000 bytes of it don't fit in a request.
        table.oemsblhd = ImageData{uint32_t(big.size()), reinterpret_cast<const uint8_t *>(big.constData())};
        StreamingClient client(&m->link, &table, &m->progress, &m->sleeper);
        // The argument 4 is the image type, while the expected 4 is the result for a request that
        // is too large. The size must be checked before sending, as the empty request list below
        // confirms.
        QCOMPARE(client.openMultiImage(4), 4);
        QCOMPARE(client.sendPartitionTable(reinterpret_cast<const uint8_t *>(big.constData()), 5000, 0), 4);
        QVERIFY(m->sim.requests().isEmpty());
    }

private:
    // Holds the simulator, the link to it, the progress record and the sleep recorder, all made
    // anew for each test row.
    std::unique_ptr<SimLink> m;
};

QTEST_GUILESS_MAIN(TestStreamingClient)
#include "tst_streamingclient.moc"
