/*
 * Plays a diagnostic device at the far end of a pseudo-terminal. A thread reads the master, a
 * deframer cuts the bytes into frames, and onFrame() lets fault rules change or replace the answer
 * before the handler for the current mode builds it. A handler asks for another mode through
 * m_pendingMode, which takes effect after its reply has gone out. Settings, file trees, NV items
 * and flash are shared with the callers' threads under one recursive mutex. Byte arrays cross
 * between the threads as deep copies.
 */
#include "DiagSim.h"

#include "SimFraming.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Low byte first: 34 12 gives 0x1234. A field that runs past the end reads as 0, so a caller that
// must tell a short request from a zero checks the size itself. The casts to quint8 keep a byte
// such as 0xFF from being widened as a negative number.
quint16 le16(const QByteArray &b, int at)
{
    if (at + 2 > b.size())
        return 0;
    return static_cast<quint16>(static_cast<quint8>(b[at]) | static_cast<quint8>(b[at + 1]) << 8);
}

// Builds the value from the highest byte down: 00 00 10 00 gives 0x00100000. Missing bytes make
// the whole field 0, which handleEfs() gets for the numeric fields of a short request.
quint32 le32(const QByteArray &b, int at)
{
    if (at + 4 > b.size())
        return 0;
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<quint8>(b[at + i]);
    return v;
}

// Download mode sends its addresses high byte first, so 00 10 00 00 is 0x00100000 here, where
// le32() would give 0x00001000.
quint32 be32(const QByteArray &b, int at)
{
    if (at + 4 > b.size())
        return 0;
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v = v << 8 | static_cast<quint8>(b[at + i]);
    return v;
}

// Low byte first; -1 cast to quint32 goes out as FF FF FF FF, the handle that a failed open
// returns.
void add32(QByteArray &b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char(v >> (8 * i)));
}

void add16(QByteArray &b, quint16 v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

// A zero-terminated path starting at `at`; false when the terminator is missing.
bool pathAt(const QByteArray &b, int at, QByteArray *path)
{
    // An empty path counts as found: a terminator right at `at` gives true with an empty result.
    // The returned path leaves the terminator out, so a caller looking for what follows must add 1
    // to its size.
    const int end = b.indexOf('\0', at);
    if (at > b.size() || end < 0)
        return false;
    *path = b.mid(at, end - at);
    return true;
}

// The device thread and its callers share no byte array: Qt counts the owners of shared data inside
// a library the thread checker does not see, so every array that crosses between the threads is a
// copy of its own.
QByteArray own(const QByteArray &b)
{
    // The constructor from pointer and length copies the bytes; a plain copy would only add an
    // owner to the same block.
    return QByteArray(b.constData(), b.size());
}

// The parameter still shares its arrays with the caller's object until the loop has replaced them.
// A new byte array in Identity has to be added to this list.
DiagSim::Identity own(DiagSim::Identity id)
{
    for (QByteArray *text : {&id.buildId, &id.afterUpdateBuildId, &id.compileDate, &id.compileTime, &id.releaseDate,
                             &id.releaseTime, &id.versionModel, &id.vendorText, &id.spc, &id.dmssVersion, &id.flashId})
        *text = own(*text);
    return id;
}

QMap<int, QByteArray> own(const QMap<int, QByteArray> &map)
{
    QMap<int, QByteArray> out;
    for (auto it = map.begin(); it != map.end(); ++it)
        out.insert(it.key(), own(it.value()));
    return out;
}

// Callers use the difference between two readings: the time since start() in the capture, the time
// left in a restart.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Both texts are 32 characters long; the hello check in handleStreaming() compares exactly that
// many bytes after the command byte.
const char kTargetHello[] = "QCOM fast download protocol targ";
const char kHostHello[] = "QCOM fast download protocol host";

} // namespace

DiagSim::DiagSim() = default;

// A std::thread that is still joinable when destroyed ends the program, so the device thread is
// joined first.
DiagSim::~DiagSim()
{
    stop();
}

QString DiagSim::modeName(Mode mode)
{
    switch (mode) {
    case Mode::Firmware: return QStringLiteral("firmware");
    case Mode::Download: return QStringLiteral("download");
    case Mode::Streaming: return QStringLiteral("streaming");
    case Mode::Silent: return QStringLiteral("silent");
    case Mode::Restarting: return QStringLiteral("restarting");
    }
    return QString();
}

// Returns false when the thread already runs or no terminal can be opened. The terminal and the
// mode are set up before the thread exists, so its first pass finds them ready. File trees, NV
// items, flash, identity and rules are kept from an earlier run.
bool DiagSim::start(Mode mode)
{
    if (m_thread.joinable())
        return false;
    char name[256] = {};
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
        return false;
    // Raw on both sides before any traffic; the slave stays open here so that the host's close
    // and re-open never hang up the master.
    termios tio;
    // Without raw mode the terminal would echo, translate line ends and act on control characters,
    // which would damage binary frames.
    if (tcgetattr(m_slave, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(m_slave, TCSANOW, &tio);
    }
    if (tcgetattr(m_master, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(m_master, TCSANOW, &tio);
    }
    // The device thread waits for requests in a blocking read of the master, one system call a
    // request; stop() wakes it with a byte from the slave kept here, which must never block.
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    // Close-on-exec keeps both ends out of programs started later; an inherited copy would hold
    // the terminal open after stop().
    fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    // The current flags are read first so that O_NONBLOCK is added to them. The flag belongs to
    // this open description, so a host that opens the slave by its path has its own setting.
    fcntl(m_slave, F_SETFL, fcntl(m_slave, F_GETFL) | O_NONBLOCK);
    m_slavePath = QString::fromLocal8Bit(name);
    m_mode = mode;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Called directly and not through changeMode(), so the mode callback does not run for the
        // starting mode.
        forgetTransfers(mode);
    }
    m_t0 = nowMs();
    m_stop = false;
    m_thread = std::thread([this] { run(); });
    return true;
}

// m_stop is set before the wake-up byte is written, so the thread finds it set when its read
// returns. A second call finds no thread to join and descriptors of -1, and start() may follow
// again.
void DiagSim::stop()
{
    if (m_thread.joinable()) {
        m_stop = true;
        // The byte ends a read of the master; dropping what the host left unread ends a write
        // to it that waits for room.
        const char c = 0;
        (void)::write(m_slave, &c, 1);
        tcflush(m_slave, TCIFLUSH);
        // Joined without the mutex: the thread may need it to finish its current request, and
        // holding it here would leave both waiting.
        m_thread.join();
    }
    // The descriptors are closed after the join because the thread reads and writes the master
    // until it ends.
    for (int *fd : {&m_master, &m_slave}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_capture)
        m_capture->flush();
}

// Replaces the whole identity, including what the device changed itself: the build id after a
// restart, the vendor text and the CD flag.
void DiagSim::setIdentity(const Identity &identity)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_identity = own(identity);
}

DiagSim::Identity DiagSim::identity() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return own(m_identity);
}

void DiagSim::setLatency(int milliseconds)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_latency = milliseconds;
}

// Counts from the next switch to Restarting; a restart already under way keeps the end time that
// changeMode() worked out.
void DiagSim::setRestartDelay(int milliseconds)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_restartDelay = milliseconds;
}

// Affects replies that have an opening flag at all: these get two, while those framed without one
// stay as they are.
void DiagSim::setDoubleOpeningFlag(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_doubleFlag = on;
}

void DiagSim::setRecordRequests(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_record = on;
}

// Order matters: when several matching rules would replace the reply, onFrame() uses the one added
// first, while delays and garbage add up.
void DiagSim::addRule(const SimFaultRule &rule)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    SimFaultRule copy = rule;
    copy.prefix = own(rule.prefix);
    copy.text = own(rule.text);
    m_rules.append(copy);
}

void DiagSim::clearRules()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_rules.clear();
}

// The new file is opened before the old one is given up, so a path that cannot be opened leaves
// the running capture in place. An existing file is emptied.
bool DiagSim::setCaptureFile(const QString &path)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    m_capture = std::move(file);
    return true;
}

// The callback runs with the mutex held, on the device thread or on the thread that called
// setMode(). The recursive mutex lets it use the other members, but stop() called from the device
// thread would have it join itself.
void DiagSim::setModeCallback(std::function<void(Mode)> callback)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_callback = std::move(callback);
}

void DiagSim::setMode(Mode mode)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    changeMode(mode);
}

DiagSim::Mode DiagSim::mode() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_mode;
}

// The function runs under the mutex, so the device handles no request meanwhile and sees its
// changes as one step. The reference must not be used after the function returns, as the lock is
// gone by then.
void DiagSim::withEfs(bool alternate, const std::function<void(SimEfsTree &)> &f)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    f(m_efs[alternate ? 1 : 0]);
}

// A missing path, a directory and an empty file give the same empty array; efsExists() tells a
// missing path from the other two.
QByteArray DiagSim::efsFile(bool alternate, const QByteArray &path) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const SimEfsTree::Node *node = m_efs[alternate ? 1 : 0].find(path);
    return node && node->type == SimEfsTree::File ? own(node->data) : QByteArray();
}

bool DiagSim::efsExists(bool alternate, const QByteArray &path) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_efs[alternate ? 1 : 0].find(path) != nullptr;
}

QByteArray DiagSim::nvItem(int item) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return own(m_nv.value(item));
}

bool DiagSim::hasNvItem(int item) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_nv.contains(item);
}

// A status other than 0 makes the device refuse writes of this item: handleDiag() answers with the
// status and keeps the old value. Setting 0 accepts writes again.
void DiagSim::setNvStatus(int item, int status)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_nvStatus[item] = status;
}

// Refused writes count too, so a host that tries three times against a failing item gives 3.
int DiagSim::nvWrites(int item) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_nvWrites.value(item);
}

// Base and bytes are read under one lock and so belong to the same download. A null base pointer
// is allowed.
QByteArray DiagSim::dmssMemory(quint32 *base) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (base)
        *base = m_dmssBase;
    return own(m_dmssMemory);
}

DiagSim::Flash DiagSim::flash() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return Flash{own(m_flash.partitionTable), own(m_flash.images), own(m_flash.headers)};
}

// A table set here is what the host's own table is compared with in streaming mode; an empty one
// lets the next table through.
void DiagSim::setPartitionTable(const QByteArray &table)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_flash.partitionTable = own(table);
}

int DiagSim::badFcsCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_badFcs;
}

QList<QByteArray> DiagSim::requests() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    QList<QByteArray> out;
    out.reserve(m_requests.size());
    for (const QByteArray &request : m_requests)
        out.append(own(request));
    return out;
}

void DiagSim::clearRequests()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_requests.clear();
}

// Counts restarts that have finished: the number rises when the delay is over, not when the host
// asks for the restart.
int DiagSim::restarts() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_restarts;
}

// The caller holds the mutex. The callback comes last so that it finds the new mode, the cleared
// transfers and the restart time already in place.
void DiagSim::changeMode(Mode mode)
{
    m_mode = mode;
    forgetTransfers(mode);
    if (mode == Mode::Restarting)
        m_restartAt = nowMs() + m_restartDelay;
    if (m_callback)
        m_callback(mode);
}

// A device that enters download mode starts a new download: what an earlier one wrote to memory
// (before a restart, or before the switch) is no base or order for the new one. A device entering
// streaming mode has no image open. dmssMemory() keeps the last download for inspection until then.
void DiagSim::forgetTransfers(Mode mode)
{
    if (mode == Mode::Download) {
        m_dmssMemory.clear();
        m_dmssBase = 0;
    }
    if (mode == Mode::Download || mode == Mode::Streaming) {
        // Type 0 stands for no open image; handleStreaming() refuses data blocks while it is set.
        m_openType = 0;
        m_openHeader.clear();
        m_openData.clear();
        m_lastStreamOffset = 0;
    }
}

// One line holds the milliseconds since start(), the direction and the bytes in hex: byte 06 read
// after 15 ms gives "15 H 06". H is from the host, D a reply, G garbage ahead of a reply, and C
// marks a reply that was cut short.
void DiagSim::capture(char direction, const QByteArray &bytes)
{
    if (!m_capture)
        return;
    QByteArray line = QByteArray::number(nowMs() - m_t0) + ' ' + direction + ' ' + bytes.toHex() + '\n';
    m_capture->write(line);
}

// Each pass picks its time limit under the mutex, waits without it and handles the bytes under it
// again. Waiting with the mutex held would block the setters and getters until the host sends
// something.
void DiagSim::run()
{
    SimFraming::Deframer deframer;
    deframer.onFrame = [this](const QByteArray &frame, bool good) { onFrame(frame, good); };
    QByteArray buffer(65536, '\0');
    while (!m_stop) {
        int timeout = -1;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            if (m_mode == Mode::Restarting) {
                const qint64 left = m_restartAt - nowMs();
                // The restart is over: the updated build id takes effect when one is set, and open
                // files, open listings and a half-received frame are dropped. File trees, NV items
                // and flash stay. The timeout remains -1, so the pass goes on to the blocking
                // read.
                if (left <= 0) {
                    if (!m_identity.afterUpdateBuildId.isEmpty())
                        m_identity.buildId = m_identity.afterUpdateBuildId;
                    m_files.clear();
                    m_dirs.clear();
                    ++m_restarts;
                    deframer.reset();
                    changeMode(Mode::Firmware);
                } else {
                    // Worked out afresh in each pass, so traffic during the restart does not
                    // prolong it: with a delay of 3000 ms, bytes arriving after 1000 ms leave a
                    // wait of 2000 ms.
                    timeout = static_cast<int>(left);
                }
            }
        }
        // Only a restart has a time limit; a request is waited for in the read itself.
        if (timeout >= 0) {
            pollfd p{m_master, POLLIN, 0};
            // A wait that ends without input goes back to the top, where the time left decides
            // whether the restart is finished.
            if (::poll(&p, 1, timeout) <= 0 || !(p.revents & POLLIN))
                continue;
        }
        const ssize_t n = ::read(m_master, buffer.data(), static_cast<size_t>(buffer.size()));
        // m_stop is tested before the bytes are used, so the byte that stop() writes is neither
        // captured nor taken for a request. An interrupted read is tried again; another read error
        // ends the thread.
        if (m_stop || (n < 0 && errno != EINTR))
            break;
        if (n <= 0)
            continue;
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Captured before the mode is tested, so the file also shows what the host sent to a
        // device that did not listen.
        capture('H', QByteArray(buffer.constData(), static_cast<int>(n)));
        if (m_mode == Mode::Silent || m_mode == Mode::Restarting)
            continue; // a device that is not there hears nothing
        deframer.feed(buffer.constData(), static_cast<int>(n));
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_capture)
        m_capture->flush();
}

// Writes until the bytes are gone, since one call may accept only a part. The capture gets the
// full reply beforehand, even if an error or stop() ends the writing early. A write that makes no
// progress waits at most 50 ms at a time, so that m_stop is looked at again.
void DiagSim::sendReply(const QByteArray &bytes, char direction)
{
    capture(direction, bytes);
    int done = 0;
    while (done < bytes.size() && !m_stop) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        pollfd p{m_master, POLLOUT, 0};
        ::poll(&p, 1, 50);
    }
}

// The code follows high byte first: nak(6) is 03 00 06.
QByteArray DiagSim::nak(int code) const
{
    QByteArray p;
    p.append(char(0x03));
    p.append(char(code >> 8));
    p.append(char(code & 0xFF));
    return p;
}

QByteArray DiagSim::streamingLog(const QByteArray &text) const
{
    return QByteArray(1, char(0x0E)) + text + '\n';
}

// Counts a frame with bad check bytes and leaves it unanswered. A good frame runs through the
// rules, then to a replacement or a handler, then out, and last comes a change of mode. It is
// called from run() with the mutex held.
void DiagSim::onFrame(const QByteArray &frame, bool good)
{
    if (!good) {
        ++m_badFcs;
        return;
    }
    // The last two bytes are the check bytes. A good frame needs at least one byte before them,
    // because the command is read from position 0 below.
    const QByteArray request = frame.left(frame.size() - 2);
    if (m_record)
        m_requests.append(request);

    const SimFaultRule *replace = nullptr;
    int delay = m_latency;
    QByteArray garbage;
    int cut = -1;
    // These three carry a rule's effect into the handlers and are reset here so that it does not
    // reach the next request.
    m_forceNvStatus = -1;
    m_wrongOffset = false;
    m_forcePartition = false;
    for (SimFaultRule &rule : m_rules) {
        if (!request.startsWith(rule.prefix))
            continue;
        // Each rule counts the requests that match its prefix, also when an earlier rule already
        // replaces the reply. takes() gets the count with the current request included.
        if (!rule.takes(++rule.seen))
            continue;
        switch (rule.action) {
        // Delays add to the latency: 20 ms with rules of 100 and 50 gives 170 ms. Garbage is
        // joined in rule order, while for a cut or an NV status the last rule wins.
        case SimFaultRule::Delay: delay += rule.value; break;
        case SimFaultRule::Garbage: garbage += rule.text; break;
        case SimFaultRule::Cut: cut = rule.value; break;
        case SimFaultRule::NvStatus: m_forceNvStatus = rule.value; break;
        case SimFaultRule::WrongOffset: m_wrongOffset = true; break;
        case SimFaultRule::PartitionStatus1: m_forcePartition = true; break;
        default:
            if (!replace)
                replace = &rule;
        }
    }

    Reply reply;
    const quint8 cmd = static_cast<quint8>(request.at(0));
    const int framedFlags = 1;
    // A raw replacement gets as many opening flags as the handler would give this command: none in
    // firmware mode and for three download queries, otherwise one. Keep this in step with the
    // flags in the handlers' replies.
    const int rawFlags = m_mode == Mode::Firmware
            || (m_mode == Mode::Download && (cmd == 0x0C || cmd == 0xF4 || cmd == 0xF6))
        ? 0
        : framedFlags;
    m_pendingMode = m_mode;
    // A replaced request does not reach its handler, so it changes no state and no mode: a refused
    // 0x05 in download mode leaves the device in download mode.
    if (replace) {
        switch (replace->action) {
        case SimFaultRule::Silence: reply.silent = true; break;
        case SimFaultRule::Nak: reply = Reply{nak(replace->value), framedFlags, false}; break;
        case SimFaultRule::Error: {
            // The same layout as the error replies in handleStreaming(): 0x0D, the code low byte
            // first, then the text.
            QByteArray p(1, char(0x0D));
            add32(p, static_cast<quint32>(replace->value));
            p += replace->text;
            reply = Reply{p, framedFlags, false};
            break;
        }
        case SimFaultRule::CrcLog: reply = Reply{streamingLog("ERR: CRC invalid"), framedFlags, false}; break;
        case SimFaultRule::CloseFailedLog: reply = Reply{streamingLog("Close failed"), framedFlags, false}; break;
        case SimFaultRule::Raw: reply = Reply{replace->text, rawFlags, false}; break;
        default: break;
        }
    } else {
        reply = handle(request);
    }
    // A silent reply skips the wait and the garbage as well, so nothing at all goes to the host.
    if (!reply.silent) {
        // The wait holds the mutex, so setters and getters on other threads return only after the
        // reply is out.
        if (delay > 0)
            usleep(static_cast<useconds_t>(delay) * 1000);
        if (!garbage.isEmpty())
            sendReply(garbage, 'G');
        const int flags = reply.flags > 0 && m_doubleFlag ? 2 : reply.flags;
        QByteArray bytes = SimFraming::frame(reply.payload, flags);
        // The cut counts framed bytes: 5 sends the first five of a longer reply, 0 sends nothing,
        // and a value at or above the frame's length leaves it whole.
        if (cut >= 0 && cut < bytes.size()) {
            sendReply(bytes.left(cut), 'D');
            capture('C', QByteArray());
        } else {
            sendReply(bytes, 'D');
        }
    }
    // Changed after the reply, so that the host receives the acknowledgement before the device
    // leaves the mode in which it was asked.
    if (m_pendingMode != m_mode)
        changeMode(m_pendingMode);
}

DiagSim::Reply DiagSim::handle(const QByteArray &request)
{
    switch (m_mode) {
    case Mode::Firmware: return handleDiag(request);
    case Mode::Download: return handleDmss(request);
    case Mode::Streaming: return handleStreaming(request);
    // A restarting device can still get here: run() tests the mode before it feeds a read, and a
    // frame behind the restart request in that read finds the mode already changed.
    default: return Reply{QByteArray(), 0, true};
    }
}

// Replies here have no opening flag. A command the device does not know, or one too short for its
// fields, comes back whole behind 0x13.
DiagSim::Reply DiagSim::handleDiag(const QByteArray &req)
{
    const quint8 cmd = static_cast<quint8>(req.at(0));
    const QByteArray badCommand = QByteArray(1, char(0x13)) + req;
    QByteArray p;
    switch (cmd) {
    case 0x00:
        p = versionReply();
        break;
    case 0x7C: {
        // The model id takes bytes 8 to 11, low byte first, and the build id bytes 12 to 43.
        // Cutting the id to 32 bytes keeps the copy inside the 44; a shorter one is followed by
        // zeros.
        p = QByteArray(44, '\0');
        p[0] = char(0x7C);
        for (int i = 0; i < 4; ++i)
            p[8 + i] = char(m_identity.modelId >> (8 * i));
        const QByteArray id = m_identity.buildId.left(32);
        for (int i = 0; i < id.size(); ++i)
            p[12 + i] = id[i];
        break;
    }
    case 0x29:
        if (req.size() < 3)
            return Reply{badCommand, 0, false};
        p = req.left(3);
        // Value 2 starts a restart; other values are echoed without effect.
        if (le16(req, 1) == 2)
            m_pendingMode = Mode::Restarting;
        break;
    case 0x3A:
        p = req.left(1);
        m_pendingMode = Mode::Download;
        break;
    case 0x41:
        p.append(char(0x41));
        // The whole rest of the request is compared, so a code with an extra byte is as wrong as
        // one with a different digit.
        p.append(char(req.mid(1) == m_identity.spc ? 1 : 0));
        break;
    case 0x27: {
        if (req.size() < 3)
            return Reply{badCommand, 0, false};
        const int item = le16(req, 1);
        // An item is held as 128 bytes: 5 bytes of data get 123 zeros, and anything beyond 128 is
        // dropped. The reply is 133 bytes long: 3 of header, 128 of data and 2 of status.
        QByteArray data = req.mid(3).left(128);
        data.append(QByteArray(128 - data.size(), '\0'));
        // A fault rule goes before the item's own status, and an item without one gets 0. The
        // write is counted either way but stored only with status 0, although the reply repeats
        // the data in both cases.
        const int status = m_forceNvStatus >= 0 ? m_forceNvStatus : m_nvStatus.value(item, 0);
        ++m_nvWrites[item];
        if (status == 0)
            m_nv[item] = data;
        p = req.left(3) + data;
        add16(p, static_cast<quint16>(status));
        break;
    }
    case 0x26: {
        // NV read: the item's 128 bytes with status 0, or zeros with status 5 (inactive) for an
        // item the device does not hold.
        if (req.size() < 3)
            return Reply{badCommand, 0, false};
        const int item = le16(req, 1);
        // The status set with setNvStatus() plays no part in a read; what counts is whether the
        // item is held.
        const bool present = m_nv.contains(item);
        p = req.left(3) + (present ? m_nv.value(item) : QByteArray(128, '\0'));
        add16(p, present ? 0 : 5);
        break;
    }
    case 0x4B: {
        if (req.size() < 4)
            return Reply{badCommand, 0, false};
        const quint8 subsys = static_cast<quint8>(req.at(1));
        const quint16 code = le16(req, 2);
        if (subsys == 0x13 || subsys == 0x3E)
            return handleEfs(req);
        if (subsys == 0x04 && code == 0x0E) {
            p = req.left(4) + QByteArray(4, '\0');
            break;
        }
        if (subsys != 0xFA)
            return Reply{badCommand, 0, false};
        p = req.left(4);
        switch (code) {
        case 0x04: p.append(char(m_identity.flashType)); p += QByteArray(3, '\0'); break;
        case 0x05: p = req.left(6); break;
        case 0x0B:
            p += QByteArray(4, '\0');
            p.append(char(m_identity.vendorCode[0]));
            p.append(char(m_identity.vendorCode[1]));
            break;
        case 0x0C: {
            // At most 36 bytes from offset 5, ending at the first zero. The text goes into the
            // identity, so command 0x0D below and identity() return it afterwards.
            const QByteArray text = req.mid(5, 36);
            const int z = text.indexOf('\0');
            m_identity.vendorText = z < 0 ? text : text.left(z);
            p.append(char(0));
            break;
        }
        case 0x0D: p.append(char(0)); p += m_identity.vendorText + '\0'; break;
        case 0x0E: p += QByteArray(4, '\0'); break;
        case 0x0F: p.append(char(1)); p.append(char(m_identity.webuiFlag)); break;
        default: return Reply{badCommand, 0, false};
        }
        break;
    }
    case 0xC8: {
        if (req.size() < 4)
            return Reply{badCommand, 0, false};
        const quint8 op = static_cast<quint8>(req.at(1));
        // Op 1 stores the flag from the request and op 0 leaves it alone; both answer with the
        // value now in force.
        if (op == 1)
            m_identity.cdFlag = static_cast<quint8>(req.at(2));
        else if (op != 0)
            return Reply{QByteArray(1, char(0x14)) + req, 0, false}; // bad parameters
        p.append(char(0xC8));
        p.append(char(op));
        p.append(char(m_identity.cdFlag));
        p.append(char(0));
        break;
    }
    default:
        return Reply{badCommand, 0, false};
    }
    return Reply{p, 0, false};
}

// The fixed 55-byte layout of a device's version reply.
QByteArray DiagSim::versionReply() const
{
    const Identity &id = m_identity;
    // Pads with zeros or cuts, so later fields keep their offsets: "abc" at width 8 gets five
    // zeros. qMax keeps the padding from going negative for a longer text.
    auto field = [](const QByteArray &text, int width) {
        return text.left(width) + QByteArray(qMax(0, width - text.size()), '\0');
    };
    // Marker 1 or 2 puts an eight-character text in place of the model version and a 0 in the byte
    // after it; other values leave both to the identity.
    const char *marker = id.marker == 1 ? "FACPACZM" : id.marker == 2 ? "FACPASZM" : nullptr;
    QByteArray p(1, char(0x00));
    p += field(id.compileDate, 11);
    p += field(id.compileTime, 8);
    p += field(id.releaseDate, 11);
    p += field(id.releaseTime, 8);
    p += marker ? QByteArray(marker, 8) : field(id.versionModel, 8);
    p.append(char(marker ? 0 : id.scm));
    p.append(char(id.caiRevision));
    p.append(char(id.modelNumber));
    add16(p, id.firmwareRevision);
    p.append(char(id.slotCycleIndex));
    p.append(char(id.msmVersion));
    p.append('\0'); // reserved
    return p;
}

// Subsystem 0x3E works on the second tree and the other one on the first. Replies to known codes
// begin with the first four request bytes, and handles remember their tree, so reads, writes and
// listings refuse a handle opened on the other one.
DiagSim::Reply DiagSim::handleEfs(const QByteArray &req)
{
    const bool alt = static_cast<quint8>(req.at(1)) == 0x3E;
    SimEfsTree &tree = m_efs[alt ? 1 : 0];
    const quint16 code = le16(req, 2);
    QByteArray p = req.left(4);
    QByteArray path;
    // Appends the error as the last field and finishes the reply, so fields that come before it
    // must already be in p.
    auto errnoOnly = [&](int err) {
        add32(p, static_cast<quint32>(err));
        return Reply{p, 0, false};
    };
    switch (code) {
    case 0: // hello: the same parameters back
        return Reply{req, 0, false};
    case 2: {
        if (!pathAt(req, 12, &path)) {
            add32(p, quint32(-1));
            return errnoOnly(SimEfsTree::Invalid);
        }
        const quint32 oflag = le32(req, 4);
        int err = 0;
        SimEfsTree::Node *node = tree.openFile(path, oflag & 0x40, &err);
        if (!node) {
            add32(p, quint32(-1));
            return errnoOnly(err);
        }
        if (oflag & 0x200)
            node->data.clear();
        // Numbers count up and a restart does not reset them, so a handle from before it is
        // refused as unknown. The table keeps the path and not the node: the file is looked up for
        // each access, and one removed while open gives BadFd.
        const int fd = m_nextFd++;
        m_files[fd] = OpenFile{alt, path};
        add32(p, static_cast<quint32>(fd));
        return errnoOnly(0);
    }
    case 3:
        return errnoOnly(m_files.remove(static_cast<int>(le32(req, 4))) ? 0 : SimEfsTree::BadFd);
    case 4:
    case 5: {
        const int fd = static_cast<int>(le32(req, 4));
        // A read has its count at 8 and its offset at 12; a write has its offset at 8 and its data
        // from 12 on.
        const quint32 offset = le32(req, code == 4 ? 12 : 8);
        add32(p, static_cast<quint32>(fd));
        add32(p, offset);
        SimEfsTree::Node *node = nullptr;
        if (m_files.contains(fd) && m_files[fd].alternate == alt)
            node = tree.find(m_files[fd].path);
        if (!node || node->type != SimEfsTree::File) {
            add32(p, 0);
            return errnoOnly(SimEfsTree::BadFd);
        }
        if (code == 4) {
            // One read returns at most 1024 bytes. For a 1500-byte file, offset 1024 gives the
            // last 476, and offset 1500 gives none with error 0, which tells the host that the
            // file has ended.
            const quint32 count = qMin<quint32>(le32(req, 8), 1024);
            const QByteArray data = offset < quint32(node->data.size()) ? node->data.mid(int(offset), int(count))
                                                                         : QByteArray();
            add32(p, static_cast<quint32>(data.size()));
            add32(p, 0);
            return Reply{p + data, 0, false};
        }
        const QByteArray data = req.mid(12);
        // The limit of 64 MiB bounds how far one write can stretch a file, and keeps the offset
        // within int for the arithmetic below.
        if (offset > 64u * 1024 * 1024) {
            add32(p, 0);
            return errnoOnly(SimEfsTree::Invalid);
        }
        // A write past the end fills the gap with zeros: 4 bytes at offset 20 of a 10-byte file
        // first grow it to 24, and bytes 10 to 19 stay zero. The replacement then overwrites in
        // place without changing the size.
        if (node->data.size() < int(offset) + data.size())
            node->data.append(QByteArray(int(offset) + data.size() - node->data.size(), '\0'));
        node->data.replace(int(offset), data.size(), data);
        add32(p, static_cast<quint32>(data.size()));
        return errnoOnly(0);
    }
    case 8:
        return errnoOnly(pathAt(req, 4, &path) ? tree.unlink(path) : SimEfsTree::Invalid);
    case 9:
        return errnoOnly(pathAt(req, 6, &path) ? tree.mkdir(path) : SimEfsTree::Invalid);
    case 14: { // rename: the old path, then the new one
        QByteArray to;
        // The order matters, as the second position depends on the length found by the first call:
        // "/a" at 4 puts the new path at 4 + 2 + 1 = 7.
        if (!pathAt(req, 4, &path) || !pathAt(req, 4 + path.size() + 1, &to))
            return errnoOnly(SimEfsTree::Invalid);
        return errnoOnly(tree.rename(path, to));
    }
    case 10:
        return errnoOnly(pathAt(req, 4, &path) ? tree.rmdir(path) : SimEfsTree::Invalid);
    case 11: {
        // Starts as Invalid so that a missing path takes the same way out as a listing that fails;
        // tree.list() has to set it to 0 on success.
        int err = SimEfsTree::Invalid;
        QList<SimEfsTree::ListEntry> entries;
        if (pathAt(req, 4, &path))
            entries = tree.list(path, &err);
        if (err != 0) {
            add32(p, quint32(-1));
            return errnoOnly(err);
        }
        const int handle = m_nextDir++;
        // The entries are stored at opening, so files added or removed while the host reads on do
        // not shift its sequence numbers.
        m_dirs[handle] = OpenDir{entries, alt};
        add32(p, static_cast<quint32>(handle));
        return errnoOnly(0);
    }
    case 12: {
        const int handle = static_cast<int>(le32(req, 4));
        const int seq = static_cast<int>(le32(req, 8));
        add32(p, static_cast<quint32>(handle)); // a refusal repeats the requested handle
        add32(p, static_cast<quint32>(seq));
        auto it = m_dirs.find(handle);
        if (it == m_dirs.end() || it->alternate != alt)
            return errnoOnly(SimEfsTree::BadFd);
        const QList<SimEfsTree::ListEntry> &entries = it->entries;
        // Entries are numbered from 1, and one number past the last marks the end. With three
        // entries, 1 to 3 return them, 4 returns the empty name, and 0 or 5 gives NoEntry.
        if (seq < 1 || seq > entries.size() + 1)
            return errnoOnly(SimEfsTree::NoEntry);
        add32(p, 0);
        if (seq == entries.size() + 1) { // end of the listing
            // These 24 zeros take the place of type, mode, size and the 12 filler bytes of a real
            // entry, so the empty name starts at the same offset, 40.
            p += QByteArray(24, '\0');
            p.append('\0');
            return Reply{p, 0, false};
        }
        const SimEfsTree::ListEntry &e = entries[seq - 1];
        add32(p, static_cast<quint32>(e.type));
        add32(p, e.type == SimEfsTree::Directory ? 040755 : 0100644);
        add32(p, e.size);
        p += QByteArray(12, '\0');
        p += e.name.left(60);
        // An entry marked as not terminated goes out without its closing zero, and its name then
        // ends with the reply.
        if (e.terminated)
            p.append('\0');
        return Reply{p, 0, false};
    }
    case 13:
        return errnoOnly(m_dirs.remove(static_cast<int>(le32(req, 4))) ? 0 : SimEfsTree::BadFd);
    case 15: {
        const SimEfsTree::Node *node = pathAt(req, 4, &path) ? tree.find(path) : nullptr;
        if (!node) {
            // The 24 zeros stand where the four fields and the filler of a found node would be, so
            // both replies are 32 bytes long.
            add32(p, SimEfsTree::NoEntry);
            p += QByteArray(24, '\0');
            return Reply{p, 0, false};
        }
        add32(p, 0);
        add32(p, node->type == SimEfsTree::Directory ? 040755 : 0100644);
        add32(p, static_cast<quint32>(node->data.size()));
        add32(p, 1);
        p += QByteArray(12, '\0');
        return Reply{p, 0, false};
    }
    default:
        return Reply{QByteArray(1, char(0x13)) + req, 0, false};
    }
}

// Collects one contiguous download from a base address until 0x05 starts it and leads to streaming
// mode. The three query commands answer without an opening flag, the others with one.
DiagSim::Reply DiagSim::handleDmss(const QByteArray &req)
{
    const quint8 cmd = static_cast<quint8>(req.at(0));
    const QByteArray ack(1, char(0x02));
    switch (cmd) {
    case 0x06:
        return Reply{ack, 1, false};
    case 0x0C: {
        QByteArray p(1, char(0x0D));
        p.append(char(m_identity.dmssVersion.size()));
        return Reply{p + m_identity.dmssVersion, 0, false};
    }
    case 0xF4: {
        QByteArray p(1, char(0xF5));
        p.append(char(m_identity.flashType));
        return Reply{p, 0, false};
    }
    case 0xF6: {
        QByteArray p(1, char(0xF7));
        p += QByteArray(2, '\0');
        p.append(char(m_identity.dmssModel >> 8));
        p.append(char(m_identity.dmssModel & 0xFF));
        return Reply{p, 0, false};
    }
    case 0x0F: {
        if (req.size() < 7)
            return Reply{nak(3), 1, false};
        const quint32 address = be32(req, 1);
        // The length is high byte first, like the address. It has to match the data that follows
        // and lie between 1 and 1024; otherwise the block is refused before memory changes.
        const int length = static_cast<quint8>(req[5]) << 8 | static_cast<quint8>(req[6]);
        const QByteArray data = req.mid(7);
        if (length != data.size() || length < 1 || length > 1024)
            return Reply{nak(3), 1, false};
        if (m_dmssMemory.isEmpty()) {
            // The first block fixes the base, and only these two addresses are accepted for it.
            if (address != 0x00100000 && address != 0x00800000)
                return Reply{nak(2), 1, false};
            m_dmssBase = address;
        }
        // Memory is written by address: a block may rewrite what is there (an upload started again
        // from the base) or follow it; one that would leave a gap is refused.
        const quint32 next = m_dmssBase + static_cast<quint32>(m_dmssMemory.size());
        // With base 0x00100000 and 0x400 bytes held, next is 0x00100400. A block there is
        // appended, one at 0x00100200 rewrites from that point, and one at 0x00100500 is refused.
        if (address < m_dmssBase || address > next)
            return Reply{nak(2), 1, false};
        const int at = int(address - m_dmssBase);
        // Memory grows but does not shrink, so rewriting an early block keeps the later ones. The
        // bytes added by the resize are all covered by the replacement that follows.
        if (at + length > m_dmssMemory.size())
            m_dmssMemory.resize(at + length);
        m_dmssMemory.replace(at, length, data);
        return Reply{ack, 1, false};
    }
    case 0x05:
        // The start address must be the base of a download that holds at least one block. The
        // memory outlives the switch to streaming, so dmssMemory() still returns it there.
        if (req.size() < 5 || m_dmssMemory.isEmpty() || be32(req, 1) != m_dmssBase)
            return Reply{nak(2), 1, false};
        m_pendingMode = Mode::Streaming;
        return Reply{ack, 1, false};
    default:
        return Reply{nak(6), 1, false}; // invalid command
    }
}

// An image goes through open (0x1B), blocks in order (0x07) and close (0x15); it reaches m_flash
// at the close, so an image left open is not seen in flash().
DiagSim::Reply DiagSim::handleStreaming(const QByteArray &req)
{
    const quint8 cmd = static_cast<quint8>(req.at(0));
    auto error = [](quint32 code, const QByteArray &text) {
        QByteArray p(1, char(0x0D));
        add32(p, code);
        return Reply{p + text, 1, false};
    };
    QByteArray p;
    switch (cmd) {
    case 0x01:
        // 36 bytes are the command, the 32 characters of the text and three more that are not
        // looked at.
        if (req.size() != 36 || req.mid(1, 32) != kHostHello)
            return error(1, "bad hello");
        p.append(char(0x02));
        p += kTargetHello;
        p.append(char(2));
        p.append(char(2));
        add32(p, 1024); // largest block
        add32(p, 0);    // flash base
        // The length is a single byte, so the text is cut to 255 in both places to keep the two in
        // agreement.
        p.append(char(m_identity.flashId.left(255).size()));
        p += m_identity.flashId.left(255);
        add16(p, m_identity.windowSize);
        add16(p, static_cast<quint16>(m_identity.sectorSizes.size()));
        for (quint32 size : m_identity.sectorSizes)
            add32(p, size);
        p.append(char(m_identity.featureBits));
        break;
    case 0x17:
        p.append(char(0x18));
        p.append(req.mid(1, 1));
        break;
    case 0x19: {
        const bool override = req.size() > 1 && req[1] != 0;
        const QByteArray table = req.mid(2);
        p.append(char(0x1A));
        // Without a rule, a table is refused only when one is stored, it differs and the host did
        // not ask to override. An accepted table replaces the stored one.
        if (m_forcePartition
            || (!override && !m_flash.partitionTable.isEmpty() && m_flash.partitionTable != table)) {
            p.append(char(1));
        } else {
            m_flash.partitionTable = table;
            p.append(char(0));
        }
        break;
    }
    case 0x1B:
        if (req.size() < 2)
            return error(2, "bad open");
        // Opening again before a close drops the data collected so far without storing it.
        m_openType = static_cast<quint8>(req[1]);
        m_openHeader = req.mid(2);
        m_openData.clear();
        m_lastStreamOffset = 0;
        p.append(char(0x1C));
        p.append(char(0));
        break;
    case 0x07: {
        if (m_openType == 0 || req.size() < 6)
            return error(2, "no image open");
        const quint32 offset = le32(req, 1);
        const QByteArray data = req.mid(5);
        // A block is either the next one or an exact repeat of the last. After 1024 bytes each at
        // 0 and 1024, offset 2048 continues and 1024 may come again, while 0 is refused.
        if (offset == quint32(m_openData.size())) {
            m_lastStreamOffset = offset;
            m_openData += data;
        } else if (offset == m_lastStreamOffset && offset + quint32(data.size()) == quint32(m_openData.size())) {
            m_openData.replace(int(offset), data.size(), data); // the same block again
        } else {
            return error(3, "offset out of order");
        }
        p.append(char(0x08));
        // Under the rule only the echoed offset is off by one; the data has been stored at the
        // right place.
        add32(p, m_wrongOffset ? offset + 1 : offset);
        break;
    }
    case 0x15:
        // A close with no open image is acknowledged too, but stores nothing.
        if (m_openType != 0) {
            m_flash.images[m_openType] = m_openData;
            m_flash.headers[m_openType] = m_openHeader;
        }
        m_openType = 0;
        m_openData.clear();
        p.append(char(0x16));
        break;
    case 0x0B: // acknowledged, then the restart
        m_pendingMode = Mode::Restarting;
        p.append(char(0x0C));
        break;
    default:
        p = streamingLog("Unknown command");
        break;
    }
    return Reply{p, 1, false};
}

// Holds the mutex throughout, so the files show one moment of the device. It stops at the first
// failure and leaves what was already written; image files from an earlier save are not removed.
bool DiagSim::saveState(const QString &folder) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto save = [](const QString &path, const QByteArray &data) {
        // QSaveFile writes to a temporary file and puts it in place at commit(). A failed write
        // makes commit() return false and keeps the old file, so the result of write() needs no
        // check of its own.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(data);
        return file.commit();
    };
    QDir dir(folder);
    // mkpath() also creates the folder itself when it is missing, so the files beside "flash" have
    // a place too.
    if (!dir.mkpath(QStringLiteral("flash")))
        return false;
    if (!m_efs[0].save(dir.filePath(QStringLiteral("efs-main"))) || !m_efs[1].save(dir.filePath(QStringLiteral("efs-alt"))))
        return false;
    QByteArray listing;
    // One line per item, the number in decimal and the 128 bytes in hex.
    for (auto it = m_nv.begin(); it != m_nv.end(); ++it)
        listing += QByteArray::number(it.key()) + ' ' + it.value().toHex() + '\n';
    if (!save(dir.filePath(QStringLiteral("nv.txt")), listing))
        return false;
    if (!save(dir.filePath(QStringLiteral("flash/partition.bin")), m_flash.partitionTable))
        return false;
    for (auto it = m_flash.images.begin(); it != m_flash.images.end(); ++it) {
        const QString base = dir.filePath(QStringLiteral("flash/type-%1").arg(it.key()));
        if (!save(base + QStringLiteral(".bin"), it.value()))
            return false;
        // An image opened without a header gets no header file.
        if (!m_flash.headers.value(it.key()).isEmpty() && !save(base + QStringLiteral(".header"), m_flash.headers.value(it.key())))
            return false;
    }
    // The base is part of the name as eight hex digits: 0x00100000 gives dmss-memory-00100000.bin.
    const QString memory = QStringLiteral("dmss-memory-%1.bin").arg(m_dmssBase, 8, 16, QLatin1Char('0'));
    return save(dir.filePath(memory), m_dmssMemory);
}
