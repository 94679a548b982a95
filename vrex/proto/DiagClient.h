#ifndef VREX_DIAGCLIENT_H
#define VREX_DIAGCLIENT_H

#include "DiagPacket.h"

#include <QByteArray>
#include <QString>

#include <functional>

class HdlcLink;

// What the status of an NV write answer says about the item.
enum class NvWriteOutcome {
    Stored,        // the device holds the item
    NotApplicable, // the device has no such writable item (inactive, read-only, unknown to it)
    NotStored,     // the device could not store it (busy, full, failed, out of memory, ...)
};

// The one place the NV status codes (0 to 10) are read; anything else is NotStored.
NvWriteOutcome nvWriteOutcome(int status);
// The status's short name for logs ("busy", "read-only", ...); "unknown" outside 0 to 10.
const char *nvStatusName(int status);

// The device's diagnostic command protocol, its file system commands and the vendor commands.
class DiagClient
{
public:
    static constexpr int MaxPathLength = 59;
    static constexpr int MainFileSystem = 19;
    static constexpr int AlternateFileSystem = 62;
    static constexpr int MaxTreeDepth = 8;

    struct DirEntry {
        int32_t handle = 0;
        int32_t sequence = 0;
        int32_t error = 0;
        int32_t type = 0;
        uint32_t size = 0;
        QByteArray name;
        bool nameUsable = false; // terminated inside the received bytes and inside its 60-byte field
    };

    explicit DiagClient(HdlcLink *link);

    void setSpcCode(const QByteArray &code) { m_spc = code; }

    // What queryVersionMarker returns when the device gave no answer at all; 1 is a version answer
    // without a marker.
    static constexpr int NotAnswered = 2;

    int queryVersionMarker(int *marker);
    int queryExtendedBuildId(uint8_t record[44]);
    bool setOperatingMode(int mode);
    bool resetDevice();
    bool switchToDownload();
    int sendSpc();
    bool writeNvItem(int item, const uint8_t *data, int n, int *status);
    bool probeDiag();
    int readFlashType(int *value);
    int markUpdateStart();
    int markUpdateEnd();
    int readVendorCode(QString *text);
    int writeVendorText(const QByteArray &text);
    int readVendorText(QByteArray *text);
    int confirmWebuiUpdate();
    int readWebuiNvFlag(int *value);
    int accessCdImageFlag(int op, int *value, int *error);

    int exchange(const uint8_t *request, int requestLength, int *replyLimit, uint8_t *reply);

    int efsHello(bool alternate);
    int efsOpen(bool alternate, const QByteArray &path, int32_t oflag, int32_t mode, int32_t *fd);
    int efsClose(bool alternate, int32_t fd);
    int efsRead(bool alternate, int32_t fd, uint32_t count, uint8_t *buffer);
    int efsWrite(bool alternate, int32_t fd, const uint8_t *data, uint32_t count, uint32_t *offset);
    int efsUnlink(bool alternate, const QByteArray &path);
    // Moves a file to a new name; a file of that name is replaced.
    int efsRename(bool alternate, const QByteArray &from, const QByteArray &to);
    int efsMkdir(bool alternate, const QByteArray &path);
    int efsRmdir(bool alternate, const QByteArray &path);
    int32_t efsOpendir(bool alternate, const QByteArray &path);
    int efsReaddir(bool alternate, int32_t handle, int32_t sequence, DirEntry *entry);
    int efsClosedir(bool alternate, int32_t handle);
    int efsStat(bool alternate, const QByteArray &path, int32_t *mode, uint32_t *size);
    int32_t efsDeleteTreePass(bool alternate, const QByteArray &path, int depth = 0);

    HdlcLink *link() const { return m_link; }
    const DiagPacket &lastReply() const { return m_reply; }

private:
    using Complete = std::function<bool(const DiagPacket &)>;

    void startRequest();
    bool put(uint8_t byte);
    bool put16(uint16_t value);
    bool put32(uint32_t value);
    bool putBytes(const uint8_t *bytes, int n);
    bool putPath(const QByteArray &path);
    bool putEfsHeader(bool alternate, uint16_t command);
    int transact(int attempts, int16_t limit, const Complete &complete);
    QByteArray answerStart() const;
    int receiveAnswer(int16_t limit);
    bool echoes();
    Complete needs(int last) const;
    int efsSimple(bool alternate, uint16_t command, const QByteArray &path);
    int efsCall(int16_t limit, int minimum);

    HdlcLink *m_link;
    DiagPacket m_request;
    DiagPacket m_reply;
    QByteArray m_spc = QByteArrayLiteral("482915");
};

#endif
