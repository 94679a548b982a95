/*
 * Frames messages for a byte stream as a four-byte big-endian length followed by the payload. The
 * reader collects chunks of any size, and next() must be called until it stops returning Frame,
 * since one chunk can hold several.
 */
#include "IpcFrame.h"

QByteArray IpcFrame::encode(const QByteArray& payload)
{
    // 300 bytes get the header 00 00 01 2c. An empty result means refusal, as a valid frame has at
    // least a header.
    const quint32 n = quint32(payload.size());
    if (n == 0 || n > MaxPayload)
        return QByteArray();
    QByteArray frame;
    frame.reserve(HeaderSize + payload.size());
    frame.append(char((n >> 24) & 0xff));
    frame.append(char((n >> 16) & 0xff));
    frame.append(char((n >> 8) & 0xff));
    frame.append(char(n & 0xff));
    frame.append(payload);
    return frame;
}

quint32 IpcFrame::decodeLength(const char* header)
{
    const auto* b = reinterpret_cast<const unsigned char*>(header);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

void IpcFrameReader::append(const QByteArray& bytes)
{
    if (m_error)
        return;
    // Drop what was consumed before growing, so a long-lived connection does not keep old frames.
    if (m_pos > 0 && m_pos >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    m_buffer.append(bytes);
}

IpcFrameReader::Status IpcFrameReader::next(QByteArray* payload)
{
    if (m_error)
        return Error;
    const int avail = m_buffer.size() - m_pos;
    if (avail < IpcFrame::HeaderSize)
        return NeedMore;
    const quint32 n = IpcFrame::decodeLength(m_buffer.constData() + m_pos);
    if (n == 0 || n > IpcFrame::MaxPayload) {
        // After a bad length the next frame's start is unknown, so the error is permanent:
        // append() and next() do nothing more.
        m_error = true;
        m_badLength = n;
        m_buffer.clear();
        m_pos = 0;
        return Error;
    }
    // The position stays on the header, which is decoded again once more bytes arrive.
    if (quint32(avail - IpcFrame::HeaderSize) < n)
        return NeedMore;
    *payload = m_buffer.mid(m_pos + IpcFrame::HeaderSize, int(n));
    m_pos += IpcFrame::HeaderSize + int(n);
    if (m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    }
    return Frame;
}
