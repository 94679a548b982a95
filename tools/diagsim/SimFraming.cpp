/*
 * Builds and takes apart HDLC-style frames: payload, 16-bit FCS, escapes and a closing flag. frame
 * does the sending side in one call. Deframer does the receiving side and keeps its partial frame
 * between calls to feed, so input may be cut at any byte; complete frames go to onFrame with the
 * verdict of residueGood.
 */
#include "SimFraming.h"

namespace SimFraming {

namespace {

// The table is worked out bit by bit from the polynomial, here, not taken from anywhere.
struct FcsTable
{
    quint16 entry[256];
    FcsTable()
    {
        for (int b = 0; b < 256; ++b) {
            quint16 crc = static_cast<quint16>(b);
            // Low bit first, as the reversed polynomial 0x8408 needs; entry[1] comes out as
            // 0x1189.
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? static_cast<quint16>((crc >> 1) ^ 0x8408) : static_cast<quint16>(crc >> 1);
            entry[b] = crc;
        }
    }
};

// Filled during static initialization, so fcs should not be called from another file's static
// constructors.
const FcsTable kFcs;

} // namespace

quint16 fcs(const QByteArray &data)
{
    quint16 crc = 0xFFFF;
    for (char c : data)
        crc = static_cast<quint16>((crc >> 8) ^ kFcs.entry[(crc ^ static_cast<quint8>(c)) & 0xFF]);
    return static_cast<quint16>(~crc);
}

bool residueGood(const QByteArray &dataWithFcs)
{
    // Two FCS bytes and at least one payload byte.
    if (dataWithFcs.size() < 3)
        return false;
    const QByteArray data = dataWithFcs.left(dataWithFcs.size() - 2);
    // The low byte comes first: 34 12 at the end is 0x1234.
    const quint16 sent = static_cast<quint16>(static_cast<quint8>(dataWithFcs.at(dataWithFcs.size() - 2))
                                              | static_cast<quint8>(dataWithFcs.at(dataWithFcs.size() - 1)) << 8);
    return fcs(data) == sent;
}

static void appendEscaped(QByteArray &out, quint8 b)
{
    if (b == 0x7E || b == 0x7D) {
        out.append(char(0x7D));
        out.append(char(b ^ 0x20));
    } else {
        out.append(char(b));
    }
}

QByteArray frame(const QByteArray &payload, int openingFlags)
{
    QByteArray out;
    out.reserve(payload.size() + 8);
    for (int i = 0; i < openingFlags; ++i)
        out.append(char(0x7E));
    for (char c : payload)
        appendEscaped(out, static_cast<quint8>(c));
    // Taken over the payload before escaping. Its own bytes may equal a flag or escape, so they
    // are escaped too.
    const quint16 f = fcs(payload);
    appendEscaped(out, f & 0xFF);
    appendEscaped(out, f >> 8);
    out.append(char(0x7E));
    return out;
}

void Deframer::feed(const char *data, int size)
{
    int i = 0;
    while (i < size) {
        // Plain bytes go over in runs; only flags and escapes are looked at one by one.
        if (!m_escape) {
            int end = i;
            while (end < size && data[end] != char(0x7E) && data[end] != char(0x7D))
                ++end;
            if (end > i) {
                // At least 1, since a buffer past 65536 is delivered and emptied at once.
                const int room = 65536 + 1 - m_buffer.size();
                const int run = qMin(end - i, room);
                m_buffer.append(data + i, run);
                i += run;
                if (m_buffer.size() > 65536)
                    deliver(false); // no flag for that long: junk, reported as a bad frame
                continue;
            }
        }
        quint8 b = static_cast<quint8>(data[i++]);
        if (b == 0x7E) {
            // A flag ends the frame even right after an escape byte, which is dropped.
            m_escape = false;
            // Flags in a row leave the buffer empty and make no frame.
            if (!m_buffer.isEmpty())
                deliver(residueGood(m_buffer));
            continue;
        }
        if (m_escape) {
            m_escape = false;
            b ^= 0x20;
        } else if (b == 0x7D) {
            m_escape = true;
            continue;
        }
        m_buffer.append(char(b));
        if (m_buffer.size() > 65536)
            deliver(false);
    }
}

void Deframer::deliver(bool good)
{
    const QByteArray f = m_buffer;
    // Emptied before the callback, so that a callback may call reset or feed.
    m_buffer.clear();
    m_buffer.reserve(f.size()); // the next frame is likely as long
    if (onFrame)
        onFrame(f, good);
}

void Deframer::reset()
{
    m_buffer.clear();
    m_escape = false;
}

} // namespace SimFraming
