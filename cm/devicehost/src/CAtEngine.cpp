/*
 * Runs one AT command at a time over a serial port and sorts the lines that come back. execute()
 * publishes the command under m_mutex, writes it and sleeps on m_changed; the reader thread cuts
 * bytes into lines, and handleLine() offers each to a spare probe, the late answer, the running
 * command and the unsolicited handler, in that order. After a time-out the engine is out of step,
 * and a probe's answer must show that the modem has caught up before another command is written.
 * m_execMutex keeps callers of execute() and settle() apart and is taken before m_mutex.
 */
#include "CAtEngine.h"

#include "CSerialPort.h"
#include "TInterfaceAtSublayer.h"

#include "CLogFile.h"
#include "CTimeScale.h"

#include <algorithm>
#include <chrono>

namespace {

const char *const UnsolicitedPrefixes[] = {"+CMTI:", "+CDSI:", "+CUSD:", "$STKPEND:",
                                           "+CREG:", "+CGREG:", "+CGEV:", "RING"};

// Commands whose parameters are secrets (PINs, passwords, USSD strings, SIM toolkit answers).
const char *const SecretCommands[] = {"+CPIN", "+CPWD", "+CLCK", "+CGAUTH", "+CUSD", "+STGR"};

// CR and LF end a command line, Ctrl-Z ends and ESC abandons a PDU: inside a command or a PDU
// they would end it early and let the rest reach the modem as a line of its own.
bool holdsLineControl(const QByteArray &text)
{
    for (char c : text)
        if (c == '\r' || c == '\n' || c == '\x1A' || c == '\x1B')
            return true;
    return false;
}

// Sixteen hex characters or more count as a PDU for the trace. A 15-digit IMSI stays below that
// and is left to its own mask in maskForTrace().
bool isHexLine(const QByteArray &line)
{
    if (line.size() < 16)
        return false;
    for (char c : line)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace

QByteArray AtReply::value(const QByteArray &prefix, bool *found) const
{
    for (const QByteArray &line : lines) {
        if (line.startsWith(prefix)) {
            if (found)
                *found = true;
            return line.mid(prefix.size()).trimmed();
        }
    }
    if (found)
        *found = false;
    return QByteArray();
}

QList<QByteArray> AtReply::values(const QByteArray &prefix) const
{
    QList<QByteArray> out;
    for (const QByteArray &line : lines)
        if (line.startsWith(prefix))
            out.append(line.mid(prefix.size()).trimmed());
    return out;
}

CAtEngine::CAtEngine(std::unique_ptr<ISerialPort> port)
    : m_port(port ? std::move(port) : std::unique_ptr<ISerialPort>(new CSerialPort))
{
}

CAtEngine::~CAtEngine()
{
    close();
}

bool CAtEngine::open(const QString &path, QString *error)
{
    // Joins a reader left from an earlier open: assigning to a std::thread that is still joinable
    // would end the process.
    close();
    if (!m_port->open(path, error))
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_lost = false;
        m_path = path;
        m_partial.clear();
        m_skipLongLine = false;
        // A port opened again is a modem started again: nothing earlier is still owed.
        m_outOfStep = false;
        m_probesOut = 0;
        m_probeAnswering = false;
        m_spareProbes = 0;
        m_dropFinal = false;
        m_late = AtReply();
        m_lateDone = false;
    }
    // Starts last, since the reader uses the state reset above at once, m_partial without a lock.
    m_reader = std::thread([this] { readerLoop(); });
    return true;
}

void CAtEngine::close()
{
    // The interrupt makes the reader's read return so that the join can end; the port is closed
    // only after that, with no read left on it. Clearing m_open last wakes a waiting execute(),
    // which answers AT_NOT_READY unless its final result is already in.
    m_port->interrupt();
    if (m_reader.joinable())
        m_reader.join();
    m_port->close();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = false;
    m_changed.notify_all();
}

bool CAtEngine::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_open && !m_lost;
}

QString CAtEngine::portPath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

void CAtEngine::setUnsolicitedHandler(LineHandler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unsolicited = std::move(handler);
}

void CAtEngine::setPortLostHandler(LossHandler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_portLost = std::move(handler);
}

void CAtEngine::setLateAnswerHandler(LateHandler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lateHandler = std::move(handler);
}

int CAtEngine::defaultTimeout(const QByteArray &command)
{
    const QByteArray c = command.toUpper();
    if (c.startsWith("AT+CMGS") || c.startsWith("AT+CMGW") || c.startsWith("AT+CGACT="))
        return 60000;
    // Must stand before the plain "AT+COPS=" test, which the network search would match too and
    // get 120 s instead of 180 s.
    if (c == "AT+COPS=?")
        return 180000;
    if (c.startsWith("AT+COPS="))
        return 120000;
    if (c.startsWith("AT+CMGL") || (c.startsWith("AT+CPBR=") && c.contains(',')))
        return 30000;
    return 5000;
}

bool CAtEngine::isUnsolicited(const QByteArray &line)
{
    for (const char *prefix : UnsolicitedPrefixes)
        if (line.startsWith(prefix))
            return true;
    return false;
}

int CAtEngine::finalResult(const QByteArray &line)
{
    if (line == "OK")
        return AT_OK;
    if (line == "ERROR" || line == "NO CARRIER" || line == "BUSY" || line == "NO ANSWER"
        || line == "NO DIALTONE")
        return AT_ERROR;
    if (line == "ABORTED")
        return AT_ABORTED;
    const bool cme = line.startsWith("+CME ERROR:");
    if (cme || line.startsWith("+CMS ERROR:")) {
        bool ok = false;
        const int n = line.mid(11).trimmed().toInt(&ok);
        if (!ok || n < 0)
            return AT_ERROR;
        return (cme ? AT_CME_BASE : AT_CMS_BASE) + n;
    }
    return -1;
}

QByteArray CAtEngine::maskForTrace(const QByteArray &line, const QByteArray &command)
{
    for (const char *secret : SecretCommands) {
        const int at = line.indexOf(secret);
        if (at < 0)
            continue;
        // Commands are cut after '=', answers after ':': "AT+CPIN=1234" shows as "AT+CPIN=***",
        // while "AT+CPIN?" has nothing to cut and goes on to the checks below.
        const int cut = line.indexOf(line.startsWith("AT") ? '=' : ':', at);
        if (cut >= 0)
            return line.left(cut + 1) + "***";
    }
    if (isHexLine(line))
        return "***";
    const QByteArray cmd = command.toUpper();
    if (cmd == "AT+CIMI" && !line.startsWith('+'))
        return maskImsi(QString::fromLatin1(line)).toLatin1();
    if (cmd.startsWith("AT+CRSM=176,12258") && line.startsWith("+CRSM:"))
        return "+CRSM: ***";
    return line;
}

void CAtEngine::trace(const char *direction, const QByteArray &line, const QByteArray &command) const
{
    // The pages poll the modem every few seconds: the whole dialogue is a debug trace.
    if (!IsLogDebugEnabled())
        return;
    Log("AT %s %s", direction, maskForTrace(line, command).constData());
}

AtReply CAtEngine::execute(const QByteArray &command, const QByteArray &pdu, int timeoutMs)
{
    std::lock_guard<std::mutex> execLock(m_execMutex);
    AtReply reply;
    if (holdsLineControl(command) || holdsLineControl(pdu)) {
        // The checks before this one should have caught it; nothing of it reaches the modem.
        int end = 0;
        // Only the part before '=' or the first control character is logged, as the rest may be a
        // secret: "AT+CPIN=12" with a CR inside shows as "AT+CPIN".
        while (end < command.size() && command.at(end) != '=' && !holdsLineControl(command.mid(end, 1)))
            ++end;
        Log("AT command refused: a line end, Ctrl-Z or ESC in %s", command.left(end).constData());
        reply.result = AT_REFUSED;
        return reply;
    }
    const int timeout = CTimeScale::interval(timeoutMs >= 0 ? timeoutMs : defaultTimeout(command));
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_open || m_lost) {
            reply.result = AT_NOT_READY;
            return reply;
        }
        // Past the catch-up bound a command does not wait at all: the modem has had its chance.
        const auto bound = m_outOfStepSince + std::chrono::milliseconds(CTimeScale::interval(CatchUpMs));
        // With unscaled times and a time-out at 0 s the bound is 15 s: a 5 s command arriving at
        // 12 s waits until 15 s at most, and one arriving at 16 s finds its deadline already past.
        if (m_outOfStep
            && !catchUp(lock, std::min(bound, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout)))) {
            // Whatever the modem says next may still be the earlier command's answer.
            if (!m_open || m_lost) {
                reply.result = AT_NOT_READY;
            } else {
                reply.result = AT_TIMEOUT;
                reply.unsent = true;
                ++m_unanswered;
                Log("AT command not sent, the modem has not answered %s yet: %s",
                    maskForTrace(m_lateCommand, m_lateCommand).constData(),
                    maskForTrace(command, command).constData());
            }
            return reply;
        }
        // All of this is set before the write: the reader may see the answer before write()
        // returns and needs m_running and m_command to place it.
        m_running = true;
        m_command = command;
        m_waitPrompt = !pdu.isEmpty();
        m_prompt = false;
        m_done = false;
        m_aborted = false;
        m_abortable = command.toUpper() == "AT+COPS=?";
        m_reply = AtReply();
        m_reply.serial = ++m_serial;
    }
    trace(">", command, command);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    bool written = m_port->write(command + '\r', timeout);

    std::unique_lock<std::mutex> lock(m_mutex);
    auto finished = [this] { return m_done || m_lost || !m_open; };
    if (written && m_waitPrompt) {
        m_changed.wait_until(lock, deadline, [&] { return m_prompt || finished(); });
        // The modem may answer ERROR instead of the prompt; finished() is then true and the PDU is
        // not sent.
        if (m_prompt && !finished()) {
            lock.unlock();
            trace(">", pdu, command);
            written = m_port->write(pdu + '\x1A', timeout);
            lock.lock();
        } else if (!finished()) {
            // No prompt in time: ESC abandons the prompt should it still come.
            lock.unlock();
            m_port->write(QByteArray(1, '\x1B'), 100);
            lock.lock();
        }
    }
    // After a failed write there is no wait; unless a result or a loss was seen, it is handled as
    // a time-out, since part of the command may have gone out.
    if (written)
        m_changed.wait_until(lock, deadline, finished);

    if (m_done) {
        reply = m_reply;
        if (m_aborted && reply.result != AT_OK)
            reply.result = AT_ABORTED;
    } else if (m_lost || !m_open) {
        reply.result = AT_NOT_READY;
    } else {
        reply.result = AT_TIMEOUT;
        reply.serial = m_reply.serial;
        ++m_unanswered;
        Log("AT command without a final result in time: %s",
            maskForTrace(command, command).constData());
        // Its answer may still come: it must not be taken for the next command's.
        m_outOfStep = true;
        m_outOfStepSince = std::chrono::steady_clock::now();
        // Dated back one interval so that probeIfDue() below sends the first probe at once.
        m_lastProbe = m_outOfStepSince - std::chrono::milliseconds(CTimeScale::interval(ProbeIntervalMs));
        m_probesOut = 0;
        m_probeAnswering = false;
        m_lateCommand = command;
        m_late = AtReply();
        // Lines that came in time are kept: with two before the time-out and one after, the late
        // answer holds all three.
        m_late.lines = m_reply.lines;
        m_late.serial = m_reply.serial;
        m_lateDone = false;
    }
    m_running = false;
    m_waitPrompt = false;
    m_command.clear();
    probeIfDue(lock);
    return reply;
}

void CAtEngine::probeIfDue(std::unique_lock<std::mutex> &lock)
{
    // A probe whose answer began but never ended does not hold back the next.
    if (!m_outOfStep || !m_open || m_lost || m_probeWriting)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now < m_lastProbe + std::chrono::milliseconds(CTimeScale::interval(ProbeIntervalMs)))
        return;
    // Callers on either thread come here with the lock held, but it is let go during the write;
    // this flag and the new m_lastProbe keep another thread from sending a second probe meanwhile.
    // The probe is counted before it is written because its answer may be handled before write()
    // returns.
    m_probeWriting = true;
    m_lastProbe = now;
    ++m_probesOut;
    lock.unlock();
    trace(">", ProbeCommand, ProbeCommand);
    const bool written = m_port->write(QByteArray(ProbeCommand) + '\r', CTimeScale::interval(defaultTimeout(ProbeCommand)));
    lock.lock();
    m_probeWriting = false;
    // The reader may have reached the catch-up during the write and set the count to 0; it must
    // not go below that.
    if (!written && m_probesOut > 0)
        --m_probesOut;
}

int CAtEngine::readerWaitMs() const
{
    // In step the reader still wakes within a probe interval, so that a time-out's next probe
    // is never later than that.
    const int interval = CTimeScale::interval(ProbeIntervalMs);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_outOfStep)
        return std::min(1000, interval);
    const auto due = m_lastProbe + std::chrono::milliseconds(interval);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now()).count();
    // Due in 400 ms gives 401, the extra one making up for the cast's rounding down; due in 3 s
    // gives 1000; overdue gives 1, never zero or less.
    return int(std::max<long long>(1, std::min<long long>(1000, left + 1)));
}

bool CAtEngine::catchUp(std::unique_lock<std::mutex> &lock, std::chrono::steady_clock::time_point deadline)
{
    // The reader probes again while this waits.
    probeIfDue(lock);
    m_changed.wait_until(lock, deadline, [this] { return !m_outOfStep || m_lost || !m_open; });
    return !m_outOfStep && m_open && !m_lost;
}

bool CAtEngine::settle(AtReply *late, int timeoutMs)
{
    // Keeps new commands out, so m_late still belongs to the same timed-out command when it is
    // copied below.
    std::lock_guard<std::mutex> execLock(m_execMutex);
    std::unique_lock<std::mutex> lock(m_mutex);
    bool inStep = !m_outOfStep;
    if (!inStep && m_open && !m_lost) {
        const int timeout = CTimeScale::interval(timeoutMs >= 0 ? timeoutMs : defaultTimeout(m_lateCommand));
        // While this is above 0 the late-answer handler is not called; the answer goes to this
        // caller instead of being reported twice.
        ++m_settling;
        inStep = catchUp(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout));
        --m_settling;
    }
    if (late) {
        *late = m_late;
        if (!m_lateDone)
            late->result = m_open && !m_lost ? AT_TIMEOUT : AT_NOT_READY;
    }
    return inStep;
}

bool CAtEngine::takeSpareProbeAnswer(const QByteArray &line)
{
    // A probe sent before the one that was answered may answer still; it never belongs to anything.
    if (m_dropFinal && finalResult(line) >= 0) {
        m_dropFinal = false;
        return true;
    }
    // A running AT+CMEE? expects the same lines, so they are left to it.
    if (m_spareProbes == 0 || (m_running && m_command == ProbeCommand))
        return false;
    if (line == ProbeCommand)
        return true;  // its echo
    if (!line.startsWith("+CMEE:"))
        return false;
    // The final result is still to come; m_dropFinal swallows it so that the running command does
    // not end on a probe's OK.
    --m_spareProbes;
    m_dropFinal = true;
    return true;
}

// A timed-out AT+CMGS may bring "+CMGS: 5" and "OK", which fill m_late, then the probe's "+CMEE:
// 1" and "OK", of which the last puts the engine back in step. Unsolicited lines are not taken
// here and go on to their handler.
bool CAtEngine::takeWhileOutOfStep(const QByteArray &line, bool *report)
{
    if (!m_outOfStep || isUnsolicited(line))
        return false;
    if (line == ProbeCommand)
        return true;  // its echo
    const int final = finalResult(line);
    if (m_probesOut > 0 && line.startsWith("+CMEE:")) {
        m_probeAnswering = true;
        return true;
    }
    if (m_probeAnswering && final >= 0) {
        m_outOfStep = false;
        // With three probes out and one answered, two may answer still. They are added, as spares
        // of an earlier time-out may be left.
        m_spareProbes += m_probesOut - 1;
        m_probesOut = 0;
        m_probeAnswering = false;
        m_changed.notify_all();
        return true;
    }
    // Another line between "+CMEE:" and a final result breaks the pair, so the next final result
    // counts for the timed-out command.
    m_probeAnswering = false;
    if (IsLogEnabled())
        Log("AT < (late, for %s) %s", maskForTrace(m_lateCommand, m_lateCommand).constData(),
            maskForTrace(line, m_lateCommand).constData());
    if (m_lateDone)
        return true;
    if (final >= 0) {
        m_late.result = final;
        m_late.finalLine = line;
        m_lateDone = true;
        m_changed.notify_all();
        // Nobody waits for it: its caller gave up and is told now.
        if (m_settling == 0 && m_lateHandler)
            *report = true;
    } else if (line != m_lateCommand) {
        m_late.lines.append(line);
    }
    return true;
}

void CAtEngine::abortCurrentCommand()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running || !m_abortable || m_done)
            return;
        // Set before the CR goes out, so that execute() already reads the final result it provokes
        // as an abort.
        m_aborted = true;
    }
    m_port->write(QByteArray(1, '\r'), 1000);
}

bool CAtEngine::belongsToCommand(const QByteArray &line) const
{
    // "+CREG: 2,1" answers "AT+CREG?"; other unsolicited lines never belong to a command.
    if (!m_running || !isUnsolicited(line))
        return m_running;
    const int colon = line.indexOf(':');
    if (colon < 0)
        return false;
    // During "AT+CUSD=1" a "+CUSD:" line is compared with "AT+CUSD?", does not match and goes to
    // the unsolicited handler.
    const QByteArray query = "AT" + line.left(colon) + '?';
    return m_command.toUpper() == query;
}

// Handlers are copied under the lock and called without it, so they may use methods that take
// m_mutex. They run on the reader thread, though: execute() called from one would get no answer,
// as no line is read until the handler returns.
void CAtEngine::handleLine(const QByteArray &line)
{
    LineHandler unsolicited;
    LateHandler lateHandler;
    QByteArray lateCommand;
    AtReply late;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (takeSpareProbeAnswer(line))
            return;
        bool report = false;
        if (takeWhileOutOfStep(line, &report)) {
            if (!report)
                return;
            lateHandler = m_lateHandler;
            lateCommand = m_lateCommand;
            late = m_late;
        }
    }
    if (lateHandler) {
        lateHandler(lateCommand, late);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_running && line == m_command)
            return;  // echo, dropped before the trace sees it
        // With m_done set the answer is closed: a line arriving before execute() wakes is no
        // longer added to it.
        if (m_running && !m_done && belongsToCommand(line)) {
            trace("<", line, m_command);
            const int final = finalResult(line);
            if (final >= 0) {
                // Without the trace, a failed command is still worth one line.
                if (final != AT_OK && IsLogEnabled() && !IsLogDebugEnabled())
                    Log("AT %s failed: %s", maskForTrace(m_command, m_command).constData(),
                        maskForTrace(line, m_command).constData());
                m_reply.result = final;
                m_reply.finalLine = line;
                m_done = true;
                // The modem answers in order: a spare probe not answered by now never will be.
                m_spareProbes = 0;
                m_changed.notify_all();
            } else {
                m_reply.lines.append(line);
            }
            return;
        }
        if (!isUnsolicited(line)) {
            if (IsLogEnabled())
                Log("AT < (stray) %s", maskForTrace(line, QByteArray()).constData());
            return;
        }
        trace("<", line, QByteArray());
        unsolicited = m_unsolicited;
    }
    if (unsolicited)
        unsolicited(line);
}

// A line may be spread over several reads, so m_partial keeps the unfinished rest between calls.
// CR and LF each end a line and empty ones are dropped, so "\r\nOK\r\n" gives one line, "OK".
void CAtEngine::handleBytes(const QByteArray &bytes)
{
    for (char c : bytes) {
        if (c == '\r' || c == '\n') {
            if (m_skipLongLine) {
                m_skipLongLine = false;
                m_partial.clear();
                continue;
            }
            if (!m_partial.isEmpty()) {
                const QByteArray line = m_partial;
                m_partial.clear();
                handleLine(line);
            }
            continue;
        }
        if (m_skipLongLine)
            continue;
        m_partial.append(c);
        if (m_partial.size() > MaxLineLength) {
            Log("AT port: a line longer than %d bytes was discarded", MaxLineLength);
            m_partial.clear();
            m_skipLongLine = true;
            continue;
        }
        // The prompt has no line end, so it is looked for after each character. When no command
        // waits for it, the two characters stay and begin the next line.
        if (m_partial == "> ") {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_running && m_waitPrompt && !m_prompt) {
                m_prompt = true;
                m_partial.clear();
                m_changed.notify_all();
            }
        }
    }
}

void CAtEngine::readerLoop()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Repeats the probe while no caller is active; readerWaitMs() bounds the read so that
            // this is reached in time.
            probeIfDue(lock);
        }
        QByteArray bytes;
        const ISerialPort::ReadStatus status = m_port->read(&bytes, readerWaitMs());
        if (status == ISerialPort::ReadStopped)
            return;
        // A waiting execute() is woken through m_lost before the handler is told. The thread then
        // ends by itself but stays joinable until the next close() or open().
        if (status == ISerialPort::ReadLost) {
            LossHandler lost;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_lost = true;
                lost = m_portLost;
                m_changed.notify_all();
            }
            Log("AT port lost: %s", qPrintable(m_path));
            if (lost)
                lost();
            return;
        }
        if (status == ISerialPort::ReadData) {
            handleBytes(bytes);
        }
    }
}
