#ifndef VREX_HDLCLINK_H
#define VREX_HDLCLINK_H

#include "DiagPacket.h"
#include "SerialPort.h"

// Frames and unframes the three packet kinds on a serial port.
class HdlcLink : public SerialPort
{
public:
    enum Result {
        Ok = 0,
        Failed = 1,
        BadArgument = 2,
        WriteError = 6,
        ReadError = 8,
        FramedWriteError = 11,
        FcsMismatch = 12,
        TooLong = 13,
        TooShort = 14,
        FrameOverflow = 15,
        UnknownKind = 16
    };

    static constexpr int FrameCapacity = 4096;
    static constexpr int InputCapacity = 4096;
    static constexpr int MaxAnswerLength = 16;

    HdlcLink() = default;

    int sendPacket(const DiagPacket *packet, int *written);
    int receivePacket(DiagPacket *packet, int *received);

    // False once the last receive ended without a byte from the device, or a send failed: the
    // device stopped answering or the port is gone. Any reply, even one refused, is an answer.
    bool deviceAnswered() const { return m_answered; }

    // Requests on this port whose answer was never read (sent without waiting, or a wait that ran
    // out): their answers may still come, late, while a later request of any client of the port
    // waits for its own. `answer` is how such an answer begins.
    void noteUnanswered(PacketKind kind, const uint8_t *answer, int length);
    // True when the reply (its payload) begins as the answer to an earlier unanswered request of
    // this kind; that request is then settled, so each excuses one late reply at most.
    bool takeLateReply(PacketKind kind, const uint8_t *reply, int payload);

private:
    void appendEscaped(uint8_t byte);
    void appendRaw(uint8_t byte);
    int readByte(uint8_t *byte, int *got);
    void discardInput();
    int receiveDiag(int *collected, bool *complete);
    int receiveFramed(int *collected);
    void logFailure(bool diag, int bytesRead) const;

    int16_t m_frameLength = 0;
    uint8_t m_frameOverflow = 0;
    uint8_t m_frame[FrameCapacity];
    int m_bytesRead = 0;
    bool m_answered = true;
    // What the port gave beyond the bytes taken so far; replies are taken from here.
    uint8_t m_input[InputCapacity];
    int m_inputAt = 0;
    int m_inputEnd = 0;

    struct Unanswered {
        PacketKind kind = DiagKind;
        uint8_t length = 0;
        uint8_t answer[MaxAnswerLength] = {};
    };
    static constexpr int UnansweredLimit = 16;
    Unanswered m_unanswered[UnansweredLimit];
    int m_unansweredCount = 0;
};

#endif
