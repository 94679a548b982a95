#ifndef CATENGINE_H
#define CATENGINE_H

#include "ISerialPort.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <atomic>
#include <chrono>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// What one command got back: the layer's result and the lines between the command and its final
// result (echo dropped).
struct AtReply
{
    int result = 0;
    QList<QByteArray> lines;
    QByteArray finalLine;
    bool unsent = false;  // not sent: the modem still owed an earlier command its answer
    quint64 serial = 0;   // of the command, counted per engine; a late answer carries its command's

    bool ok() const { return result == 0; }
    // The first line starting with prefix, the prefix and the blanks after it cut off; empty when
    // there is none (found tells the two apart).
    QByteArray value(const QByteArray &prefix, bool *found = nullptr) const;
    QList<QByteArray> values(const QByteArray &prefix) const;
};

// Sends AT commands one at a time and splits what the port gives into the answer of the running
// command and unsolicited lines. A reader thread owns the port's input; execute() runs on the
// caller's thread (DeviceHost's worker) and blocks until the final result or the time-out.
class CAtEngine
{
public:
    using LineHandler = std::function<void(const QByteArray &line)>;
    using LossHandler = std::function<void()>;

    // Without a port a termios port is used.
    explicit CAtEngine(std::unique_ptr<ISerialPort> port = nullptr);
    ~CAtEngine();
    CAtEngine(const CAtEngine &) = delete;
    CAtEngine &operator=(const CAtEngine &) = delete;

    bool open(const QString &path, QString *error = nullptr);
    // Stops the reader and closes the port; safe to call from any thread but the reader's.
    void close();
    // Open and not lost.
    bool isOpen() const;
    QString portPath() const;

    // Called on the reader thread, in arrival order.
    void setUnsolicitedHandler(LineHandler handler);
    // Called once on the reader thread when the port hangs up or fails.
    void setPortLostHandler(LossHandler handler);

    // command without the trailing CR. pdu, when given, is written after the "> " prompt and
    // followed by Ctrl-Z. timeoutMs < 0 takes the command's default (scaled by CTimeScale).
    // A command or PDU holding CR, LF, Ctrl-Z or ESC is refused (AT_REFUSED) unsent.
    AtReply execute(const QByteArray &command, const QByteArray &pdu = QByteArray(),
                    int timeoutMs = -1);
    // From any thread: ends an abortable command (the network search) early; it then answers 5
    // unless the modem still says "OK".
    void abortCurrentCommand();

    // Unscaled default time-out of a command, in ms.
    static int defaultTimeout(const QByteArray &command);
    static bool isUnsolicited(const QByteArray &line);
    // 0 for "OK", the layer's code for the other final results, -1 when the line is none.
    static int finalResult(const QByteArray &line);
    // The command or answer line as the trace shows it: secrets and PDUs replaced by "***".
    static QByteArray maskForTrace(const QByteArray &line, const QByteArray &command);

    // After a time-out the modem may still answer the command. Nothing more is sent until the
    // answer of a probe (ProbeCommand, whose "+CMEE:" line no other command of the layer gets)
    // shows the modem has caught up: every line before it belongs to the timed-out command. The
    // probe goes out at once and again every ProbeIntervalMs (scaled) until one is answered, since
    // a modem may drop a line (the first after a stray ESC); the answers of the spare probes are
    // dropped wherever they come. A command waits for the catch-up up to its own time-out, but
    // not past CatchUpMs (scaled) after the time-out: from then on, until a probe is answered,
    // commands answer AT_TIMEOUT unsent at once, so that a batch ends instead of waiting on each.
    //
    // settle() waits for the catch-up at once, for a caller that must know how a timed-out command
    // ended. It waits up to timeoutMs (< 0: the timed-out command's default, scaled) and gives the
    // timed-out command's late answer: its result and lines, or AT_TIMEOUT when the modem caught
    // up without answering it, or when it did not catch up in time (then false is returned).
    bool settle(AtReply *late, int timeoutMs = -1);
    // Called on the reader thread with the late answer of a timed-out command that no settle()
    // was waiting for: the command as sent and its answer (with the command's serial).
    using LateHandler = std::function<void(const QByteArray &command, const AtReply &answer)>;
    void setLateAnswerHandler(LateHandler handler);
    // Commands that got no final result in time, those not sent for an earlier one's lost answer
    // included.
    unsigned long long unansweredCount() const { return m_unanswered.load(); }
    static constexpr const char ProbeCommand[] = "AT+CMEE?";
    static constexpr int ProbeIntervalMs = 5000;
    static constexpr int CatchUpMs = 3 * ProbeIntervalMs;
    static constexpr int MaxLineLength = 64 * 1024;

private:
    void readerLoop();
    void handleBytes(const QByteArray &bytes);
    void handleLine(const QByteArray &line);
    bool belongsToCommand(const QByteArray &line) const;
    // The late-answer bookkeeping of handleLine while out of step; true when the line was taken.
    // report: the line ended the late answer and the late-answer handler is to be told.
    bool takeWhileOutOfStep(const QByteArray &line, bool *report);
    // A spare probe's answer (or echo), dropped; true when the line was taken.
    bool takeSpareProbeAnswer(const QByteArray &line);
    // Sends a probe when none went out within the probe interval; the lock is let go meanwhile.
    void probeIfDue(std::unique_lock<std::mutex> &lock);
    // Probes when one is due and waits until the modem is in step or the deadline.
    bool catchUp(std::unique_lock<std::mutex> &lock, std::chrono::steady_clock::time_point deadline);
    // How long the reader may block before a probe is due.
    int readerWaitMs() const;
    void trace(const char *direction, const QByteArray &line, const QByteArray &command) const;

    std::unique_ptr<ISerialPort> m_port;
    std::thread m_reader;
    QString m_path;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::mutex m_execMutex;
    bool m_open = false;
    bool m_lost = false;
    std::atomic<unsigned long long> m_unanswered{0};
    LineHandler m_unsolicited;
    LossHandler m_portLost;

    // State of the running command, under m_mutex.
    bool m_running = false;
    QByteArray m_command;
    bool m_waitPrompt = false;
    bool m_prompt = false;
    bool m_done = false;
    bool m_aborted = false;
    bool m_abortable = false;
    AtReply m_reply;
    quint64 m_serial = 0;

    // Out of step after a time-out, under m_mutex.
    bool m_outOfStep = false;
    std::chrono::steady_clock::time_point m_outOfStepSince;
    std::chrono::steady_clock::time_point m_lastProbe;
    int m_probesOut = 0;            // probes sent since the time-out
    bool m_probeWriting = false;
    bool m_probeAnswering = false;  // a probe's "+CMEE:" line came; its final result ends it
    int m_spareProbes = 0;          // probes that may still answer after the catch-up
    bool m_dropFinal = false;       // a spare probe's "+CMEE:" line came; its final result follows
    int m_settling = 0;             // settle() calls waiting for the late answer
    QByteArray m_lateCommand;
    AtReply m_late;                 // what came for m_lateCommand after its time-out
    bool m_lateDone = false;        // m_late holds its final result
    LateHandler m_lateHandler;

    // Reader-thread state.
    QByteArray m_partial;
    bool m_skipLongLine = false;
};

#endif // CATENGINE_H
