/*
 * Checks how HdlcLink turns packets into frames and back, and the FCS that protects them. FeedLink
 * stands in for the port: it hands out prepared input in chunks of a chosen size and keeps what
 * the link writes. Kind 0 packets go out without an opening flag and come back with their FCS
 * bytes unchecked, while kinds 1 and 2 are framed by flags on both sides and verified. The helpers
 * build byte strings, FCS bytes and request packets for the tests.
 */
#include "Fcs16.h"
#include "FeedLink.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

namespace {

// Takes ints so that values above 127 can be written plainly; each is cut down to one char.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

// The FCS travels low byte first: for the single byte 02 it is 0xD36A, sent as 6A D3.
QByteArray fcsBytes(const QByteArray &data)
{
    const uint16_t f = Fcs16::compute(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
    return bytes({f & 0xFF, f >> 8});
}

// Copies data without a check of its own, so callers must stay within the packet's buffer; the
// longest used here is 4089 bytes.
DiagPacket request(uint16_t kind, const QByteArray &data)
{
    DiagPacket p;
    p.clear(kind, static_cast<int16_t>(data.size()));
    std::memcpy(p.data, data.constData(), size_t(data.size()));
    return p;
}

} // namespace

Q_DECLARE_METATYPE(DiagPacket *)

class TestHdlcLink : public QObject
{
    Q_OBJECT

private slots:
    // The FCS against python3-crcmod's "x-25", a definition nobody here wrote.
    void fcsMatchesCrcmod()
    {
        // The fixed seed gives the same payloads on every run, so a mismatch can be repeated.
        QRandomGenerator rng(1662);
        QList<QByteArray> payloads{QByteArray("123456789"), QByteArray(1, '\0'), QByteArray(1, '\x7e')};
        for (int i = 0; i < 200; ++i) {
            // The upper bound is excluded, so lengths run from 1 to 1099 and no payload is empty,
            // which would give an empty input line.
            QByteArray p(int(rng.bounded(1, 1100)), '\0');
            for (char &c : p)
                c = char(rng.bounded(256));
            payloads.append(p);
        }
        QByteArray input;
        for (const QByteArray &p : payloads)
            input += p.toHex() + '\n';
        QProcess python;
        python.start(QStringLiteral(VREX_PYTHON3),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys, crcmod.predefined as p\n"
                                     "f = p.mkCrcFun('x-25')\n"
                                     "for line in sys.stdin:\n"
                                     "    print('%04x' % f(bytes.fromhex(line.strip())))\n")});
        QVERIFY(python.waitForStarted());
        python.write(input);
        // Closing the channel ends the script's loop over stdin; without it Python would wait for
        // more input until the time limit.
        python.closeWriteChannel();
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.exitCode(), 0);
        const QList<QByteArray> lines = python.readAllStandardOutput().trimmed().split('\n');
        // Checked before the loop, which uses the payload's index to find its line.
        QCOMPARE(lines.size(), payloads.size());
        for (int i = 0; i < payloads.size(); ++i) {
            const QByteArray &p = payloads[i];
            const uint16_t ours = Fcs16::compute(reinterpret_cast<const uint8_t *>(p.constData()), size_t(p.size()));
            // The script prints four digits, so a small FCS needs leading zeros to compare equal.
            QCOMPARE(QByteArray::number(ours, 16).rightJustified(4, '0'), lines[i]);
        }
    }

    void fcsReferenceValues()
    {
        const QByteArray check("123456789");
        const auto *d = reinterpret_cast<const uint8_t *>(check.constData());
        QCOMPARE(Fcs16::compute(d, 9), uint16_t(0x906E));
        const QByteArray framed = check + fcsBytes(check);
        // Running the FCS on over its own two bytes, 9 + 2 = 11, ends at a constant whatever the
        // data was. A receiver can so check a frame without cutting the FCS off first.
        QCOMPARE(Fcs16::update(Fcs16::Initial, reinterpret_cast<const uint8_t *>(framed.constData()), 11),
                 uint16_t(0xF0B8));
    }

    void sendFraming_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("diag plain") << 0 << bytes({0x4B, 0x13}) << bytes({0x4B, 0x13});
        // A flag or escape byte becomes 7D followed by the byte XOR 0x20: 7E turns into 7D 5E and
        // 7D into 7D 5D. Other bytes, such as 01 here, pass unchanged.
        QTest::newRow("diag escapes") << 0 << bytes({0x7E, 0x01, 0x7D}) << bytes({0x7D, 0x5E, 0x01, 0x7D, 0x5D});
        // Kinds 1 and 2 open with a flag, which is part of the expected head; kind 0 starts with
        // the data.
        QTest::newRow("dmss opening flag") << 1 << bytes({0x06}) << bytes({0x7E, 0x06});
        QTest::newRow("streaming escapes") << 2 << bytes({0x7D, 0x7E}) << bytes({0x7E, 0x7D, 0x5D, 0x7D, 0x5E});
    }
    void sendFraming()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, head);
        FeedLink link;
        DiagPacket p = request(uint16_t(kind), data);
        int written = 0;
        QCOMPARE(link.sendPacket(&p, &written), 0);
        const QByteArray out = link.written();
        // The count covers what went on the wire, with flags and escapes, not the payload length.
        QCOMPARE(written, out.size());
        QVERIFY(out.startsWith(head));
        QCOMPARE(out.right(1), bytes({0x7E}));
        // The FCS runs over the unescaped bytes; undoing the frame gives data + FCS back.
        QByteArray body = out.mid(head.size(), out.size() - head.size() - 1);
        QByteArray plain;
        for (int i = 0; i < body.size(); ++i) {
            const char c = body.at(i);
            // An escape consumes two bytes of the frame, hence the extra step of i.
            plain.append(c == 0x7D ? char(body.at(++i) ^ 0x20) : c);
        }
        QCOMPARE(plain, fcsBytes(data));
    }

    void fcsBytesAreEscaped()
    {
        // Find payloads whose FCS holds a flag or an escape byte.
        int found = 0;
        // Walks through the two-byte payloads until two suitable ones are found; the final check
        // fails if the search ends early.
        for (int v = 0; v < 65536 && found < 2; ++v) {
            const QByteArray data = bytes({v & 0xFF, v >> 8});
            const QByteArray f = fcsBytes(data);
            if (!f.contains('\x7e') && !f.contains('\x7d'))
                continue;
            // Payloads that need escapes themselves are skipped, so that the extra bytes counted
            // below come from the FCS alone.
            if (data.contains('\x7e') || data.contains('\x7d'))
                continue;
            FeedLink link;
            DiagPacket p = request(0, data);
            int n = 0;
            QCOMPARE(link.sendPacket(&p, &n), 0);
            const int escapes = f.count('\x7e') + f.count('\x7d');
            // Two data bytes, two FCS bytes, one more for each escape, and the closing flag.
            QCOMPARE(link.written().size(), 2 + 2 + escapes + 1);
            // The only flag is the closing one; an unescaped 7E in the FCS would end the frame too
            // early for the receiver.
            QCOMPARE(link.written().count('\x7e'), 1);
            ++found;
        }
        QCOMPARE(found, 2);
    }

    void sendLimits()
    {
        FeedLink link;
        int n = 0;
        // 4088 plain bytes fit (when the FCS needs no escape); 4089 do not.
        QByteArray data(4088, '\x01');
        QVERIFY(!fcsBytes(data).contains('\x7e') && !fcsBytes(data).contains('\x7d'));
        DiagPacket fits = request(0, data);
        QCOMPARE(link.sendPacket(&fits, &n), 0);
        // The three extra bytes are the two FCS bytes and the closing flag.
        QCOMPARE(n, 4088 + 3);
        DiagPacket over = request(0, QByteArray(4089, '\x01'));
        QCOMPARE(link.sendPacket(&over, &n), 15);
        // The limit counts escaped bytes: 4087 plain ones and a flag that takes two make 4089,
        // although the payload is 4088 long.
        DiagPacket escaped = request(2, QByteArray(4087, '\x01') + '\x7e');
        QCOMPARE(link.sendPacket(&escaped, &n), 15);
        // An empty kind 0 packet gives 2, like a null pointer, while an empty framed one gives 1,
        // like an unknown kind.
        DiagPacket empty = request(0, QByteArray());
        QCOMPARE(link.sendPacket(&empty, &n), 2);
        DiagPacket emptyFramed = request(1, QByteArray());
        QCOMPARE(link.sendPacket(&emptyFramed, &n), 1);
        DiagPacket badKind = request(3, bytes({1}));
        QCOMPARE(link.sendPacket(&badKind, &n), 1);
        QCOMPARE(link.sendPacket(nullptr, &n), 2);
    }

    void receive_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<int>("payload");
        // Whether the device said anything: a reply refused, cut or too long is still an answer.
        QTest::addColumn<bool>("answered");

        const QByteArray ack = bytes({0x02, 0x6A, 0xD3});
        // The second flag directly after the first must not count as an empty frame. The kept
        // bytes leave out the flags but include the FCS, so three are kept for a payload of 1.
        QTest::newRow("ack after two flags") << 1 << bytes({0x7E, 0x7E, 0x02, 0x6A, 0xD3, 0x7E}) << 4096 << 0 << ack << true << 1 << true;
        // On framed kinds, bytes before the first flag are dropped.
        QTest::newRow("noise before the flag") << 2 << bytes({0x11, 0x22, 0x7E, 0x02, 0x6A, 0xD3, 0x7E}) << 4096 << 0 << ack << true << 1 << true;
        QTest::newRow("bad fcs") << 1 << bytes({0x7E, 0x02, 0x6A, 0xD4, 0x7E}) << 4096 << 12 << QByteArray() << false << 0 << true;
        // A single byte before the closing flag cannot hold even the two FCS bytes, which has its
        // own result, 14.
        QTest::newRow("flag after one byte") << 1 << bytes({0x7E, 0x02, 0x7E}) << 4096 << 14 << QByteArray() << false << 0 << true;
        QTest::newRow("framed timeout") << 2 << bytes({0x7E, 0x02, 0x6A}) << 4096 << 8 << QByteArray() << false << 0 << true;
        QTest::newRow("framed timeout after escape") << 2 << bytes({0x7E, 0x02, 0x7D}) << 4096 << 8 << QByteArray() << false << 0 << true;
        QTest::newRow("framed too long") << 2 << QByteArray(1, '\x7e') + QByteArray(4097, '\x01') << 4096 << 13 << QByteArray() << false << 0 << true;
        // Kind 0 treats a timeout as the end of the reply: the result is 0 and only complete tells
        // that the flag never came. The framed kinds return 8 in the same case.
        QTest::newRow("diag partial at timeout") << 0 << bytes({0x4B, 0x13, 0x02}) << 4096 << 0 << bytes({0x4B, 0x13, 0x02}) << false << 3 << true;
        QTest::newRow("framed silent") << 2 << QByteArray() << 4096 << 8 << QByteArray() << false << 0 << false;
        QTest::newRow("diag silent") << 0 << QByteArray() << 4096 << 0 << QByteArray() << false << 0 << false;
        // Kind 0 keeps the closing flag and accepts any FCS bytes, here AA BB. The escape is
        // undone, and payload counts 29 7E alone, without FCS and flag.
        QTest::newRow("diag complete") << 0 << bytes({0x29, 0x7D, 0x5E, 0xAA, 0xBB, 0x7E}) << 4096 << 0
                                       << bytes({0x29, 0x7E, 0xAA, 0xBB, 0x7E}) << true << 2 << true;
        // The rest of the frame is still read up to its flag, so complete is true although only
        // four bytes were kept.
        QTest::newRow("diag limit keeps the first bytes") << 0 << bytes({1, 2, 3, 4, 5, 6, 7, 0xAA, 0xBB, 0x7E}) << 4
                                                          << 0 << bytes({1, 2, 3, 4}) << true << 4 << true;
        QTest::newRow("diag too long") << 0 << QByteArray(4096, '\x01') + '\x7e' << 4096 << 13 << QByteArray() << false << 0 << true;
        QTest::newRow("zero limit") << 0 << bytes({1}) << 0 << 1 << QByteArray() << false << 0 << true;
        QTest::newRow("unknown kind") << 5 << bytes({1}) << 10 << 16 << QByteArray() << false << 0 << true;
    }
    void receive()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, input);
        QFETCH(int, limit);
        QFETCH(int, result);
        QFETCH(QByteArray, kept);
        QFETCH(bool, complete);
        QFETCH(int, payload);
        QFETCH(bool, answered);
        FeedLink link(input);
        DiagPacket p;
        // On entry the length is the most bytes the caller wants; on return it is the number kept.
        p.clear(uint16_t(kind), int16_t(limit));
        int received = -1;
        QCOMPARE(link.receivePacket(&p, &received), result);
        QCOMPARE(link.deviceAnswered(), answered);
        // After a failure only the result code and deviceAnswered are compared; the packet's
        // contents are not.
        if (result != 0)
            return;
        QCOMPARE(received, kept.size());
        QCOMPARE(int(p.length), kept.size());
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(p.data), p.length), kept);
        QCOMPARE(p.complete, complete);
        QCOMPARE(p.payload, payload);
    }

    // The link takes what the port holds into its own buffer: replies split over reads, several
    // in one read, a failed one before a good one, all come out as with a read per byte.
    void bufferedReceive_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QList<int>>("results");
        QTest::addColumn<QList<QByteArray>>("kept");
        const QByteArray block = bytes({0x08, 0x00, 0x04, 0x7E, 0x00});
        // The flag inside the block is escaped by hand as 7D 5E; the loop below does the same for
        // FCS bytes where needed.
        QByteArray blockFrame = bytes({0x7E, 0x08, 0x00, 0x04, 0x7D, 0x5E, 0x00});
        for (char c : fcsBytes(block)) {
            if (c == 0x7E || c == 0x7D)
                blockFrame += bytes({0x7D, c ^ 0x20});
            else
                blockFrame += c;
        }
        blockFrame += bytes({0x7E});
        const QByteArray ackFrame = bytes({0x7E, 0x02, 0x6A, 0xD3, 0x7E});
        const QByteArray ack = bytes({0x02, 0x6A, 0xD3});
        QTest::newRow("framed replies back to back") << 2 << blockFrame + ackFrame + ackFrame << QList<int>{0, 0, 0}
                                                    << QList<QByteArray>{block + fcsBytes(block), ack, ack};
        // The failed frame must be used up to its closing flag, so that the next receive starts at
        // the good one.
        QTest::newRow("bad frame, then a good one") << 1 << bytes({0x7E, 0x02, 0x6A, 0xD4, 0x7E}) + ackFrame
                                                   << QList<int>{12, 0} << QList<QByteArray>{QByteArray(), ack};
        // Three receives for two replies: the third finds nothing left and gives an empty packet
        // with result 0, as kind 0 does on silence.
        QTest::newRow("diag replies back to back")
            << 0 << bytes({0x29, 0x7D, 0x5E, 0xAA, 0xBB, 0x7E, 0x4B, 0x13, 0xCC, 0xDD, 0x7E}) << QList<int>{0, 0, 0}
            << QList<QByteArray>{bytes({0x29, 0x7E, 0xAA, 0xBB, 0x7E}), bytes({0x4B, 0x13, 0xCC, 0xDD, 0x7E}), QByteArray()};
    }
    void bufferedReceive()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, input);
        QFETCH(QList<int>, results);
        QFETCH(QList<QByteArray>, kept);
        // Chunk 1 is the read per byte, 4096 takes the whole input at once, and the sizes between
        // split frames and escape pairs at changing places. Each size starts with a new link so
        // that nothing is left over.
        for (int chunk : {1, 2, 3, 7, 4096}) {
            FeedLink link(input);
            link.setChunk(chunk);
            for (int i = 0; i < results.size(); ++i) {
                DiagPacket p;
                p.clear(uint16_t(kind), 4096);
                int received = 0;
                QCOMPARE(link.receivePacket(&p, &received), results[i]);
                if (results[i] == 0)
                    QCOMPARE(QByteArray(reinterpret_cast<const char *>(p.data), p.length), kept[i]);
            }
        }
    }

    // A request discards what the link read ahead, as the port's flush discards what it holds.
    void sendDiscardsReadAhead()
    {
        const QByteArray ack = bytes({0x7E, 0x02, 0x6A, 0xD3, 0x7E});
        FeedLink link(ack + ack);
        link.setChunk(4096);
        link.setDiscardOnWrite(true);
        DiagPacket p;
        p.clear(DmssKind, 4096);
        int n = 0;
        QCOMPARE(link.receivePacket(&p, &n), 0);
        // The port is empty now, so a second reply could only come from the link's own buffer.
        QCOMPARE(link.remaining(), 0); // the second reply sits in the link
        DiagPacket nop = request(DmssKind, bytes({0x06}));
        QCOMPARE(link.sendPacket(&nop, &n), 0);
        // The receive above left its byte count in the packet, so the limit has to be set again.
        p.clear(DmssKind, 4096);
        // The result 8 is a timeout. Had the old reply survived the request, it would have been
        // taken as the answer to it.
        QCOMPARE(link.receivePacket(&p, &n), 8);
    }

    void failedReceiveLogsNoBytes()
    {
        // The debug line names the port and a count, never the bytes.
        FeedLink link(bytes({0x7E, 0x41, 0x34, 0x38, 0x7E}));
        QByteArray logged;
        // The handler lambda can capture nothing, so it reaches the local string through this
        // static pointer, set anew on each run.
        static QByteArray *sink = nullptr;
        sink = &logged;
        const QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            *sink += m.toUtf8() + '\n';
        });
        DiagPacket p;
        p.clear(StreamingKind, 4096);
        int n = 0;
        // With three bytes in the frame, the last two are read as the FCS and do not match, which
        // gives 12.
        QCOMPARE(link.receivePacket(&p, &n), 12);
        qInstallMessageHandler(old);
        QVERIFY2(logged.contains("RcvHDLCPkt failure, first 5 bytes"), logged.constData());
        // Both forms are ruled out: 34 38 would show as "48" in plain text, and a hex dump would
        // begin with "41 ".
        QVERIFY(!logged.contains("48") && !logged.contains("41 "));
    }
};

QTEST_GUILESS_MAIN(TestHdlcLink)
#include "tst_hdlclink.moc"
