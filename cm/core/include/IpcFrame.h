#ifndef IPCFRAME_H
#define IPCFRAME_H

#include "cmcore_global.h"

#include <QByteArray>

// Frames of the local sockets: a 4-byte big-endian length N (1 to 16 MiB) and N bytes of UTF-8 text.
class CMCORE_EXPORT IpcFrame
{
public:
    static constexpr quint32 MaxPayload = 16u * 1024u * 1024u;
    static constexpr int HeaderSize = 4;

    // Header and payload; empty when the payload is empty or over the limit.
    static QByteArray encode(const QByteArray& payload);
    // Reads the length of a header of HeaderSize bytes.
    static quint32 decodeLength(const char* header);
};

// Splits a byte stream into frames. A zero or oversized length is an error that stays: the stream
// cannot be resynchronised and its connection must be closed.
class CMCORE_EXPORT IpcFrameReader
{
public:
    enum Status { NeedMore, Frame, Error };

    void append(const QByteArray& bytes);
    // Takes the next complete frame's payload.
    Status next(QByteArray* payload);
    bool hasError() const { return m_error; }
    quint32 badLength() const { return m_badLength; }
    int buffered() const { return m_buffer.size() - m_pos; }

private:
    QByteArray m_buffer;
    int m_pos = 0;
    bool m_error = false;
    quint32 m_badLength = 0;
};

#endif // IPCFRAME_H
