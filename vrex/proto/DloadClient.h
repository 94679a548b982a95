/*
 * Declares the client side of the download protocol as one object that keeps a link, a sleeper, a
 * request packet and a reply packet. As both packets are members, one instance holds one exchange
 * at a time.
 */
#ifndef VREX_DLOADCLIENT_H
#define VREX_DLOADCLIENT_H

#include "DiagPacket.h"

#include <QByteArray>

class HdlcLink;
class Sleeper;

// The boot loader's download protocol: probes, the flash programmer upload and GO.
class DloadClient
{
public:
    enum Result { Ok = 0, Failed = 1, MissingArgument = 2, NoMemory = 3, EmptyWrite = 11, NotAck = 25, Nak = 26 };

    static constexpr uint32_t LowAddress = 0x00100000;
    static constexpr uint32_t HighAddress = 0x00800000;

    // Both pointers are kept raw and the class declares no destructor, so the caller must keep the
    // link and the sleeper alive longer than the client.
    explicit DloadClient(HdlcLink *link, Sleeper *sleeper = nullptr);

    int dloadNop();
    int dloadGo(bool lowAddress);
    int dloadWrite32(const uint8_t *data, uint32_t size, bool lowAddress);
    int dloadVersion(QByteArray *text);
    int dloadFlashType(int *value);
    int dloadModelId(int *value);
    int uploadProgrammer(const uint8_t *data, uint32_t size, bool lowAddress);
    int readAck(int *nakCode);

private:
    void startRequest();
    void put(uint8_t byte);
    int send();
    int receiveAnswer(uint16_t kind, uint8_t answer);
    int ackedRequest();
    int query(uint8_t command, uint8_t expected, int needed);

    HdlcLink *m_link;
    Sleeper *m_sleeper;
    DiagPacket m_request;
    DiagPacket m_reply;
};

#endif
