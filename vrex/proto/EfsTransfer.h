#ifndef VREX_EFSTRANSFER_H
#define VREX_EFSTRANSFER_H

#include "BandConfig.h"

#include <QByteArray>

#include <functional>

#include <memory>

class DiagClient;
class HdlcLink;
class ProgressReporter;
class Sleeper;

// Whole-file reads and writes on the device's file system, tree deletion, the static NV restore
// and the band configuration, on top of the DIAG client.
class EfsTransfer
{
public:
    enum Result {
        Ok = 0, Failed = 1, MissingArgument = 2, NoMemory = 3, NoHello = 19, StatFailed = 20,
        OpenFailed = 21, ReadFailed = 22, WriteFailed = 23, CloseFailed = 24, TooLarge = 25, NoNvHello = 44
    };

    static constexpr int NvRecordSize = 136;
    static constexpr int MaxTreePasses = 16;

    EfsTransfer(HdlcLink *link, ProgressReporter *progress, Sleeper *sleeper = nullptr);
    ~EfsTransfer();

    // 0, 1, or TooLarge with the device's size of the file in size (nothing of it is read).
    int readDeviceFile(const QByteArray &path, uint8_t *buffer, uint32_t capacity, uint32_t *size);
    int writeDeviceFile(bool alternate, const QByteArray &path, const uint8_t *data, uint32_t size,
                        bool replace);
    int replaceDeviceFile(bool alternate, const QByteArray &path, const uint8_t *data, uint32_t size);
    // Moves a whole file into place under its final name (replacing the one there): 0, 1, 2 or 19.
    int renameDeviceFile(bool alternate, const QByteArray &from, const QByteArray &to);
    int deleteDeviceTree(const QByteArray &path);
    int restoreStaticNv(const uint8_t *block, int length);
    bool writeBandConfig(const BandConfig &config);
    bool setOperatingMode(int mode);
    void setProgressRange(int span, int base);
    void setProgressCallback(std::function<void(int)> callback);

    DiagClient *client() const { return m_client.get(); }

private:
    bool hello(bool alternate, int attempts, int pause);
    void reportWrite(uint64_t done, uint64_t size);

    std::unique_ptr<DiagClient> m_client;
    ProgressReporter *m_progress;
    Sleeper *m_sleeper;
    uint8_t m_span = 0;
    uint8_t m_base = 0;
};

#endif
