#ifndef VREX_FEEDLINK_H
#define VREX_FEEDLINK_H

#include "HdlcLink.h"

#include <QByteArray>
#include <QList>

// A link without a terminal: reads come from a fixed byte stream (running dry is a timeout) and
// writes are kept. For tests and fuzz targets.
class FeedLink : public HdlcLink
{
public:
    explicit FeedLink(const QByteArray &input = QByteArray()) : m_input(input) {}

    void setInput(const QByteArray &input)
    {
        m_input = input;
        m_at = 0;
    }
    // Queued replies: each write makes the next one readable, as a device answering requests.
    void queueReplies(const QList<QByteArray> &replies)
    {
        m_replies = replies;
        m_input.clear();
        m_at = 0;
    }
    // How many bytes one readAvailable() hands out at most: 1 (the default) is a port that is
    // asked for every byte, more shows how the link copes with replies that come in pieces or
    // several at once.
    void setChunk(int bytes) { m_chunk = qMax(1, bytes); }
    QByteArray written() const { return m_written; }
    QList<QByteArray> writes() const { return m_writes; }
    int remaining() const { return m_input.size() - m_at; }

    int read(unsigned char *buffer, int count, int *received) override
    {
        if (!received || count < 0)
            return 2;
        const int n = qMin(count, m_input.size() - m_at);
        for (int i = 0; i < n; ++i)
            buffer[i] = static_cast<unsigned char>(m_input[m_at + i]);
        m_at += n;
        *received = n;
        return 0;
    }

    int readAvailable(unsigned char *buffer, int capacity, int *received) override
    {
        return read(buffer, qMin(capacity, m_chunk), received);
    }

    int write(const unsigned char *buffer, int count, int *sent) override
    {
        if (!sent)
            return 6;
        const QByteArray bytes(reinterpret_cast<const char *>(buffer), count);
        m_written += bytes;
        m_writes.append(bytes);
        if (!m_replies.isEmpty()) {
            m_input = m_replies.takeFirst();
            m_at = 0;
        } else if (m_replyMode) {
            m_input.clear();
            m_at = 0;
        }
        *sent = count;
        return 0;
    }

    // With queued replies a write always discards what was not read, as the real port does.
    void setDiscardOnWrite(bool on) { m_replyMode = on; }

private:
    QByteArray m_input;
    int m_at = 0;
    QList<QByteArray> m_replies;
    bool m_replyMode = false;
    int m_chunk = 1;
    QByteArray m_written;
    QList<QByteArray> m_writes;
};

#endif
