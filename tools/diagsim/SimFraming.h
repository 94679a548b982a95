#ifndef DIAGSIM_SIMFRAMING_H
#define DIAGSIM_SIMFRAMING_H

#include <QByteArray>

#include <functional>

// The simulator's own framing, written apart from the tool's so that a fault in one is not hidden
// by the same fault in the other. The FCS table is worked out bit by bit from the polynomial.
namespace SimFraming {

quint16 fcs(const QByteArray &data);
bool residueGood(const QByteArray &dataWithFcs);
QByteArray frame(const QByteArray &payload, int openingFlags);

// Splits a byte stream at flags, with or without an opening flag, and undoes the escapes.
class Deframer
{
public:
    // Called with each complete frame (payload and FCS) and whether its FCS is good.
    std::function<void(const QByteArray &frame, bool good)> onFrame;
    void feed(const char *data, int size);
    void reset();

private:
    void deliver(bool good);

    QByteArray m_buffer;
    bool m_escape = false;
};

} // namespace SimFraming

#endif
