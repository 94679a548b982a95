#ifndef DIAGSIM_DIAGSIM_H
#define DIAGSIM_DIAGSIM_H

#include "SimEfsTree.h"
#include "SimFaultRule.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A simulated modem diagnostic port on a pseudo-terminal. The code under test opens slavePath()
// as it would open a real device node. The device side runs on its own thread.
class DiagSim
{
public:
    enum class Mode { Firmware, Download, Streaming, Silent, Restarting };

    struct Identity {
        quint32 modelId = 8;
        QByteArray buildId = "B100-SIM-0001";
        QByteArray afterUpdateBuildId; // build id after a restart; empty keeps the old one
        quint8 flashType = 1;
        int marker = 0;                 // 0 none, 1 "FACPACZM", 2 "FACPASZM"
        // The version reply (command 00); texts are cut or zero-padded to their fields. A marker
        // takes the model field, and the byte after it (the SCM) is then zero.
        QByteArray compileDate = "Jan 01 2026";
        QByteArray compileTime = "12:00:00";
        QByteArray releaseDate = "Jan 01 2026";
        QByteArray releaseTime = "12:00:00";
        QByteArray versionModel = "SIMMODEM";
        quint8 scm = 2;
        quint8 caiRevision = 6;
        quint8 modelNumber = 8;
        quint16 firmwareRevision = 0x0100;
        quint8 slotCycleIndex = 2;
        quint8 msmVersion = 0x21;
        QByteArray vendorText = "SIMVENDOR";
        quint8 vendorCode[2] = {0x0A, 0xFF};
        quint8 cdFlag = 0;
        QByteArray spc = "482915";
        quint8 webuiFlag = 0;
        quint16 dmssModel = 8;
        QByteArray dmssVersion = "DLOAD SIM";
        // The streaming hello reply after the flash base, in the layout of a device: the flash id
        // (a length byte and the text), window size, number of sectors, each sector's size and
        // the feature bits.
        QByteArray flashId = "SIMNAND";
        quint16 windowSize = 1;
        std::vector<quint32> sectorSizes = std::vector<quint32>(8, 0x20000);
        quint8 featureBits = 0x01;
    };

    struct Flash {
        QByteArray partitionTable;
        QMap<int, QByteArray> images;  // by open type, committed at close
        QMap<int, QByteArray> headers; // the header bytes carried in the open request
    };

    DiagSim();
    ~DiagSim();

    DiagSim(const DiagSim &) = delete;
    DiagSim &operator=(const DiagSim &) = delete;

    bool start(Mode mode = Mode::Firmware);
    void stop();
    QString slavePath() const { return m_slavePath; }
    int slaveFd() const { return m_slave; }

    // Configuration; safe while running.
    void setIdentity(const Identity &identity);
    Identity identity() const;
    void setLatency(int milliseconds);
    void setRestartDelay(int milliseconds);
    void setDoubleOpeningFlag(bool on);
    void setRecordRequests(bool on);
    void addRule(const SimFaultRule &rule);
    void clearRules();
    bool setCaptureFile(const QString &path);
    void setModeCallback(std::function<void(Mode)> callback);
    void setMode(Mode mode);
    Mode mode() const;

    // State.
    void withEfs(bool alternate, const std::function<void(SimEfsTree &)> &f);
    QByteArray efsFile(bool alternate, const QByteArray &path) const;
    bool efsExists(bool alternate, const QByteArray &path) const;
    QByteArray nvItem(int item) const;
    bool hasNvItem(int item) const;
    void setNvStatus(int item, int status);
    int nvWrites(int item) const;
    QByteArray dmssMemory(quint32 *base = nullptr) const;
    Flash flash() const;
    void setPartitionTable(const QByteArray &table);

    int badFcsCount() const;
    QList<QByteArray> requests() const;
    void clearRequests();
    int restarts() const;

    bool saveState(const QString &folder) const;

    static QString modeName(Mode mode);

private:
    struct Reply {
        QByteArray payload;
        int flags = 0;
        bool silent = false;
    };
    struct OpenDir {
        QList<SimEfsTree::ListEntry> entries;
        bool alternate = false;
    };
    struct OpenFile {
        bool alternate = false;
        QByteArray path;
    };

    void run();
    void onFrame(const QByteArray &frame, bool good);
    Reply handle(const QByteArray &request);
    Reply handleDiag(const QByteArray &request);
    QByteArray versionReply() const;
    Reply handleEfs(const QByteArray &request);
    Reply handleDmss(const QByteArray &request);
    Reply handleStreaming(const QByteArray &request);
    void sendReply(const QByteArray &bytes, char direction);
    void capture(char direction, const QByteArray &bytes);
    void changeMode(Mode mode);
    void forgetTransfers(Mode mode);
    QByteArray nak(int code) const;
    QByteArray streamingLog(const QByteArray &text) const;

    // device state, under m_mutex
    mutable std::recursive_mutex m_mutex;
    Identity m_identity;
    Mode m_mode = Mode::Firmware;
    SimEfsTree m_efs[2];
    QMap<int, QByteArray> m_nv;
    QMap<int, int> m_nvStatus;
    QMap<int, int> m_nvWrites;
    QMap<int, OpenFile> m_files;
    QMap<int, OpenDir> m_dirs;
    int m_nextFd = 1;
    int m_nextDir = 1;
    quint32 m_dmssBase = 0;
    QByteArray m_dmssMemory;
    Flash m_flash;
    Mode m_pendingMode = Mode::Firmware;
    int m_forceNvStatus = -1;
    bool m_wrongOffset = false;
    bool m_forcePartition = false;
    int m_openType = 0;
    QByteArray m_openHeader;
    QByteArray m_openData;
    quint32 m_lastStreamOffset = 0;
    QList<SimFaultRule> m_rules;
    int m_badFcs = 0;
    QList<QByteArray> m_requests;
    bool m_record = true;
    int m_latency = 0;
    int m_restartDelay = 200;
    qint64 m_restartAt = 0;
    int m_restarts = 0;
    bool m_doubleFlag = false;
    std::function<void(Mode)> m_callback;
    std::unique_ptr<class QFile> m_capture;
    qint64 m_t0 = 0;

    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

#endif
