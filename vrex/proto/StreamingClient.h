/*
 * Declares the client that talks to a flash programmer through a shared HdlcLink. flashImages()
 * performs a full download, and the other public calls are its single steps. Requests and replies
 * each use one packet buffer held in the object, so one exchange must end before the next begins.
 */
#ifndef VREX_STREAMINGCLIENT_H
#define VREX_STREAMINGCLIENT_H

#include "DiagPacket.h"
#include "ImageDataTable.h"

#include <QByteArray>

class HdlcLink;
class ProgressReporter;
class Sleeper;

// The flash programmer's streaming download: hello, security mode, partition table and images.
class StreamingClient
{
public:
    // Methods return int because results of the link's own send and receive calls are passed
    // through unchanged, so a caller may see values not listed here.
    enum Result {
        Ok = 0, ErrorPacket = 1, MissingImage = 2, TooLarge = 4, CloseFailedLog = 26, Unexpected = 27,
        CrcError = 28, NoSendHello = 33, NoHello = 34, NoSecurityMode = 35, NoPartitionTable = 36,
        PartitionDiffers = 37, OpenFailed = 38, StreamFailed = 39, CloseFailed = 40
    };

    // Fields other than code are filled only for the replies that carry them and otherwise keep
    // their defaults.
    struct Reply {
        uint8_t code = 0;
        uint32_t offset = 0;
        uint32_t errorCode = 0;
        uint8_t status = 0;
        QByteArray text;
    };

    StreamingClient(HdlcLink *link, const ImageDataTable *images, ProgressReporter *progress,
                    Sleeper *sleeper = nullptr);

    int sendHello();
    int hello();
    int setSecurityMode();
    int sendPartitionTable(const uint8_t *table, uint32_t size, int override);
    int openMultiImage(int type);
    int streamWrite(const uint8_t *data, uint32_t size);
    int closeImage();
    int streamingReset();
    int writeImage(const uint8_t *data, uint32_t size, int type);
    int flashImages();
    int readStreamingReply(Reply *reply);

    void setProgressRange(int span, int base);
    int progressBase() const { return m_base; }

private:
    bool startRequest(uint8_t command);
    bool put(uint8_t byte);
    bool putBytes(const uint8_t *bytes, uint32_t n);
    int send();
    int receiveReply(uint8_t expected, uint32_t offset, Reply *reply);
    // Late answers are told apart on the link, which every client of the port shares.
    void noteUnanswered(uint8_t expected, uint32_t offset);
    int exchange(uint8_t expected, int pauseBeforeReading);
    void reportBlock(uint64_t done, uint64_t size);

    // These pointers are not deleted here, so their objects must outlive the client.
    HdlcLink *m_link;
    const ImageDataTable *m_images;
    ProgressReporter *m_progress;
    Sleeper *m_sleeper;
    // Percent of the run that belongs to the current image. Only flashImages() sets it; while it
    // is 0, block reports stay at m_base.
    uint8_t m_share = 0;
    uint8_t m_base = 0;
    uint8_t m_span = 100;
    DiagPacket m_request;
    DiagPacket m_reply;
};

#endif
