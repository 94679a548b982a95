/*
 * Plays the modem's end of a pseudo-terminal. Bytes read from the master side are gathered into
 * command lines, which are split into single commands and run in order against the shared state.
 * What a byte means depends on the mode: it extends a line when idle, belongs to a PDU at a
 * prompt, and is held back or aborts the command while an answer is due. Every command yields a
 * reply, which a fault rule may replace or alter before its lines, follow-up step and final result
 * go out. Unsolicited lines raised meanwhile wait for the final result, and generation counters
 * make late timers harmless after a newer event or a closed port.
 */
#include "ModemEngine.h"

#include "CTimeScale.h"
#include "GsmAlphabet.h"
#include "SmsPduCodec.h"
#include "SmsSemiOctets.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Characters beyond this are dropped while the line goes on, so an overlong line is still run, cut
// to its first 4096 bytes.
constexpr int kMaxLine = 4096;
// Counts the hex characters typed at the prompt, not octets. The longest TPDU that +CMGS and +CMGW
// accept, 164 octets, takes 328 of them before the service-centre field is added.
constexpr int kMaxPdu = 1024;
constexpr int kMaxOutput = 1 << 20;
// Bounds two separate lists: lines deferred while a command runs, and message indications held in
// +CNMI mode 0. Once a list is full, the newer lines are lost and the older ones kept.
constexpr int kMaxHeldIndications = 64;
// The toolkit's END OF PROACTIVE SESSION: announced like a command, answered by nobody.
constexpr int kStkEndSession = 20;

// Gives nullptr for a code without a text here; cme() relies on that to fall back to the number.
const char *cmeText(int code)
{
    switch (code) {
    case 3: return "operation not allowed";
    case 4: return "operation not supported";
    case 10: return "SIM not inserted";
    case 11: return "SIM PIN required";
    case 12: return "SIM PUK required";
    case 13: return "SIM failure";
    case 16: return "incorrect password";
    case 20: return "memory full";
    case 21: return "invalid index";
    case 22: return "not found";
    case 24: return "text string too long";
    case 26: return "dial string too long";
    case 30: return "no network service";
    case 32: return "network not allowed - emergency calls only";
    default: return nullptr;
    }
}

// Splits at commas outside quotes. The quote characters are dropped but remembered in the quoted
// flag, so that intParam() can tell "1" from 1. For example 1,"a,b", gives three parameters: 1,
// then a,b marked as quoted, then an empty one. An empty string gives no parameter at all, which
// callers can tell from an empty first one by the list's size.
QList<ModemEngine::Param> parseParams(const QString &s)
{
    QList<ModemEngine::Param> out;
    if (s.isEmpty())
        return out;
    ModemEngine::Param cur;
    bool inQuotes = false;
    for (const QChar c : s) {
        if (c == QLatin1Char('"')) {
            inQuotes = !inQuotes;
            cur.quoted = true;
        } else if (c == QLatin1Char(',') && !inQuotes) {
            // Blanks around a bare value are meaningless, but inside quotes they belong to the
            // text and must stay.
            cur.text = cur.quoted ? cur.text : cur.text.trimmed();
            out.append(cur);
            cur = ModemEngine::Param();
        } else {
            cur.text.append(c);
        }
    }
    // The last parameter has no comma behind it, so it is added here; after a trailing comma that
    // is an empty parameter.
    cur.text = cur.quoted ? cur.text : cur.text.trimmed();
    out.append(cur);
    return out;
}

// An omitted, empty, quoted or non-numeric parameter gives the fallback. The default of -1 lies
// outside the ranges callers check, so it ends in their error branch; a caller that passes a valid
// value instead makes the parameter optional.
int intParam(const QList<ModemEngine::Param> &p, int i, int fallback = -1)
{
    if (i >= p.size() || p.at(i).quoted || p.at(i).text.isEmpty())
        return fallback;
    bool ok = false;
    const int v = p.at(i).text.toInt(&ok);
    return ok ? v : fallback;
}

// Nothing is escaped, so the text must not contain a quote itself. encodeString() sees to that by
// replacing quotes with a question mark, or by turning the text into hex.
QString q(const QString &s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// A PIN blocked by wrong codes needs the PUK whether the SIM asks for the PIN at start or not.
bool pinBlocked(const ModemState &s)
{
    return s.pinAttempts <= 0;
}

QString cpinState(const ModemState &s)
{
    // The block is tested first because it outranks the other two: with the PIN check switched
    // off, a SIM without attempts left still reports SIM PUK.
    if (pinBlocked(s))
        return QStringLiteral("SIM PUK");
    if (!s.pinCheck || s.pinVerified)
        return QStringLiteral("READY");
    return QStringLiteral("SIM PIN");
}

// EF ICCID holds the digits with the nibbles of each byte swapped, F-filled.
QString iccidFile(const QString &iccid)
{
    // Padding comes before swapping, so that a number of odd length gets its filler in the right
    // nibble. A 19-digit number beginning with 89 and ending in 1 starts with 98 and ends in F1.
    QString digits = iccid;
    while (digits.size() < 20)
        digits.append(QLatin1Char('F'));
    QString out;
    for (int i = 0; i + 1 < digits.size(); i += 2) {
        out.append(digits.at(i + 1));
        out.append(digits.at(i));
    }
    return out;
}

// EF SPN: display condition, then the name in the default alphabet, one septet per byte, F-filled.
QString spnFile(const QString &spn)
{
    QByteArray septets;
    GsmAlphabet::toSmsSeptets(spn, &septets);
    // One byte for the display condition and sixteen for the name; a longer name is cut. "AB"
    // gives 01 41 42 followed by fourteen FF.
    QByteArray file(17, char(0xFF));
    file[0] = 0x01;
    for (int i = 0; i < septets.size() && i < 16; ++i)
        file[i + 1] = septets.at(i);
    return QString::fromLatin1(SmsPdu::toHex(file));
}

// The message class a data coding scheme names, -1 for none.
int dcsClass(int dcs)
{
    // In this group the class bits count only when bit 4 is set: 0x11 gives class 1, while 0x00
    // has no class and ends at -1.
    if ((dcs & 0xC0) == 0x00 && (dcs & 0x10))
        return dcs & 0x03;
    // This group carries a class in its low two bits in any case, so 0xF2 gives class 2.
    if ((dcs & 0xF0) == 0xF0)
        return dcs & 0x03;
    return -1;
}

} // namespace

// Sets up what holds without a scenario: an SM book of 50 entries and an ME book of 100, with
// numbers of up to 20 characters and names of up to 14 SIM bytes. One single-shot timer is enough
// for delayed answers, because no other command starts while one is being held.
ModemEngine::ModemEngine(QObject *parent) : QObject(parent)
{
    state.phonebooks.insert(QStringLiteral("SM"), ModemPhonebook{50, 20, 14, {}});
    state.phonebooks.insert(QStringLiteral("ME"), ModemPhonebook{100, 20, 14, {}});
    m_busyTimer = new QTimer(this);
    m_busyTimer->setSingleShot(true);
    connect(m_busyTimer, &QTimer::timeout, this, [this] {
        // Left before the reply is delivered, since runNext() works only in Running mode and
        // unsolicited lines must still wait until the final result is out.
        m_mode = Mode::Running;
        deliverReply(m_busyReply);
    });
}

ModemEngine::~ModemEngine()
{
    closePty();
}

// Opens a fresh terminal pair, closing a previous one first. Until both ends are open the
// descriptors are local and each failure path closes its own; afterwards they belong to the
// members and closePty() releases them. Modem settings are not touched here, powerCycle() does
// that.
bool ModemEngine::openPty(QString *error)
{
    closePty();
    // O_NOCTTY keeps the terminal from becoming the process's controlling terminal, and O_CLOEXEC
    // keeps child processes from inheriting it and holding it open after an unplug.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        if (error)
            *error = QStringLiteral("posix_openpt: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        if (master >= 0)
            ::close(master);
        return false;
    }
    // The reentrant call fills this buffer of our own, where ptsname() would share a static one
    // with other threads.
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return false;
    }
    // Held open so that the master side never sees a hang-up while no client is attached; raw, so
    // the line discipline neither echoes nor rewrites what passes.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        ::close(master);
        return false;
    }
    termios tio;
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // Set only now that nothing but the link can fail, because m_master >= 0 is what the other
    // methods take as an open port.
    m_master = master;
    m_slaveKeep = slave;
    m_ptyPath = QString::fromLocal8Bit(name);
    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &ModemEngine::onReadable);
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    // A terminal with room to write would trigger this notifier over and over, so it stays off
    // until onWritable() finds output it could not get rid of.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &ModemEngine::onWritable);

    if (!linkPath.isEmpty()) {
        // Moved in one step, so a client never finds the link missing.
        const QString tmp = linkPath + QStringLiteral(".new");
        // A temporary link left by an earlier run would make creating the new one fail.
        QFile::remove(tmp);
        if (!QFile::link(m_ptyPath, tmp)
            || ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(linkPath).constData()) != 0) {
            if (error)
                *error = QStringLiteral("cannot link %1").arg(linkPath);
            // The terminal is already open at this point, so a failed link has to take it down
            // again, or start would fail with a live port left behind.
            closePty();
            return false;
        }
    }
    // closePty() leaves the half-typed line, the waiting input and the command queue alone, so
    // they are emptied here; otherwise the first command on the new port would be glued to
    // leftovers of the old one.
    m_mode = Mode::Idle;
    m_line.clear();
    m_pending.clear();
    m_queue.clear();
    return true;
}

// Resets what a real modem keeps in volatile memory: session settings, PIN entry, active contexts
// and the pending toolkit command. Messages, phone books, context definitions and the PIN and PUK
// counters survive.
void ModemEngine::powerCycle()
{
    m_echo = true;
    m_cmee = 0;
    m_charset = QStringLiteral("IRA");
    m_creg = 0;
    m_cgreg = 0;
    // In the order mode, mt, bm, ds, bfr: messages are stored and announced with +CMTI, status
    // reports are stored and announced with +CDSI, and held indications are sent rather than
    // dropped.
    m_cnmi = {2, 1, 0, 2, 0};
    m_heldIndications.clear();
    m_clip = 0;
    m_crc = 0;
    m_ccwa = 0;
    // Must follow the reset of m_creg and m_cgreg: coming back from reduced functionality may
    // register again, and a modem that has just started has no client subscribed to hear of it.
    setFunctionality(1);
    m_phonebook = QStringLiteral("SM");
    state.pinVerified = false;
    state.activeContexts.clear();
    m_stkPending = 0;
    m_stkPendingText.clear();
    // Makes a session end that toolkit() has already scheduled see a newer generation and do
    // nothing.
    ++m_stkGeneration;
}

// May be called with nothing open; openPty() and the destructor rely on that. It also invalidates
// the timers that belong to this port, which cannot be stopped one by one.
void ModemEngine::closePty()
{
    // The notifiers go before the descriptors are closed. A notifier left on a closed descriptor
    // would watch whatever file gets the same number next.
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    // The link goes with the device, as a by-id link does when a modem is pulled out.
    if (m_master >= 0 && !linkPath.isEmpty() && QFileInfo(linkPath).symLinkTarget() == m_ptyPath)
        QFile::remove(linkPath);
    if (m_master >= 0)
        ::close(m_master);
    if (m_slaveKeep >= 0)
        ::close(m_slaveKeep);
    m_master = -1;
    m_slaveKeep = -1;
    // Output the client has not fetched and lines waiting for a final result are lost with the
    // port, so none of it turns up on the next one.
    m_out.clear();
    m_deferred.clear();
    m_busyTimer->stop();
    m_mode = Mode::Idle;
    state.ussdSessionOpen = false;
    ++m_ussdGeneration;  // answers still on their way die with the port
    // Status reports still on their way compare this number in submitPdu() and are dropped when it
    // has moved on.
    ++m_portGeneration;
}

void ModemEngine::onReadable()
{
    char buf[4096];
    // One read per activation is enough: if more than 4096 bytes wait, the notifier fires again.
    // The read does not block, and an error or an empty read is ignored.
    const ssize_t n = ::read(m_master, buf, sizeof buf);
    if (n > 0)
        feed(QByteArray(buf, int(n)));
}

// Serves both as the notifier's slot and as the direct write attempt of send(), so it must cope
// with having nothing to send.
void ModemEngine::onWritable()
{
    if (m_master < 0 || m_out.isEmpty()) {
        if (m_writeNotifier)
            m_writeNotifier->setEnabled(false);
        return;
    }
    // The descriptor does not block, so a full terminal takes only part of the data or none. What
    // was taken is cut from the front and the rest waits for the notifier, which keeps the byte
    // order.
    const ssize_t n = ::write(m_master, m_out.constData(), size_t(m_out.size()));
    if (n > 0)
        m_out.remove(0, int(n));
    m_writeNotifier->setEnabled(!m_out.isEmpty());
}

void ModemEngine::send(const QByteArray &raw)
{
    if (m_master < 0)
        return;
    // The new chunk is refused as a whole and what is queued stays. As sendLine() passes each line
    // in one chunk, no line is cut in the middle.
    if (m_out.size() + raw.size() > kMaxOutput)
        return;  // nobody reads: drop rather than grow without end
    m_out.append(raw);
    // Tried at once rather than from the event loop, so short answers normally leave before this
    // call returns.
    onWritable();
}

void ModemEngine::sendLine(const QString &line)
{
    // Latin-1 turns each character into one byte, which is what lets encodeString() pass GSM
    // septets as characters. An entry may itself contain a CR LF, as +CMGR does between header and
    // PDU.
    send("\r\n" + line.toLatin1() + "\r\n");
}

void ModemEngine::unsolicited(const QString &line)
{
    // While a command line runs, result codes wait for its final result, as in a modem's buffer.
    if (m_mode != Mode::Idle) {
        // A prompt counts as a running command too, so an indication cannot land in the middle of
        // a PDU being typed. endLine() sends what is collected here.
        if (m_deferred.size() < kMaxHeldIndications)
            m_deferred.append(line);
        return;
    }
    sendLine(line);
}

void ModemEngine::afterDelay(int ms, std::function<void()> f)
{
    // With this object as context the timer runs on the engine's thread and dies with it. Closing
    // the port does not cancel it, so callers whose action could come too late must compare a
    // generation first.
    QTimer::singleShot(CTimeScale::interval(ms), this, std::move(f));
}

// Works byte by byte and looks at the mode anew each time, because one byte can change it: a
// carriage return may leave the engine idle, busy or at a prompt. Bytes that cannot be handled now
// go to m_pending, and endLine() feeds them in again.
void ModemEngine::feed(const QByteArray &bytes)
{
    // Echo goes out in one write per read, ahead of any answer to what it echoes.
    QByteArray echo;
    const auto flushEcho = [this, &echo] {
        if (!echo.isEmpty())
            send(echo);
        echo.clear();
    };
    for (int i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        switch (m_mode) {
        case Mode::Busy:
            // Only bytes from a later read can abort. Those that came along with the command were
            // put into m_pending, so the line feed after AT+COPS=? in the same read does not stop
            // the search. The other commands of the line are dropped too.
            if (m_busyAbortable) {
                flushEcho();
                m_busyTimer->stop();
                m_queue.clear();
                endLine(QStringLiteral("ABORTED"));
                // The aborting character is consumed.
                continue;
            }
            // Everything from this byte on is held, and as it has not been echoed yet, the echo
            // follows when it is really handled.
            m_pending.append(bytes.mid(i));
            flushEcho();
            return;
        case Mode::Running:
            m_pending.append(bytes.mid(i));
            flushEcho();
            return;
        case Mode::Prompt:
            if (m_echo)
                echo.append(c);
            // Ctrl-Z ends the PDU and hands it to the handler that sms() stored; Escape, below,
            // gives it up.
            if (c == 0x1A) {
                flushEcho();
                // Taken out of the member before the call, so the prompt is over by the time the
                // handler runs.
                const auto handler = m_promptHandler;
                m_promptHandler = nullptr;
                // Running, not Idle, so that anything the handler causes to be announced waits
                // behind the +CMGS or +CMGW answer.
                m_mode = Mode::Running;
                Reply r = handler(m_pdu);
                // A delay given to the command holds its answer after the PDU, as a network
                // slow to take the message does.
                r.delayMs += m_promptDelayMs;
                m_promptDelayMs = 0;
                m_pdu.clear();
                // Commands that followed on the same line are not run after a prompt; with the
                // queue empty, deliverReply() ends the line.
                m_queue.clear();
                answer(r);
            } else if (c == 0x1B) {
                flushEcho();
                // Cancelling drops the handler without calling it, so nothing is submitted or
                // stored, and the answer is still OK.
                m_promptHandler = nullptr;
                m_promptDelayMs = 0;
                m_pdu.clear();
                m_queue.clear();
                endLine(QStringLiteral("OK"));
            } else if (c != '\r' && c != '\n' && m_pdu.size() < kMaxPdu) {
                // Line ends within the PDU are skipped. Excess characters are dropped here without
                // an error; the handler later compares what arrived with the length given in the
                // command.
                m_pdu.append(c);
            }
            continue;
        case Mode::Idle:
            if (m_echo)
                echo.append(c);
            if (c == '\r') {
                flushEcho();
                // Copied and cleared first, so the next line starts empty however this one ends.
                const QByteArray line = m_line;
                m_line.clear();
                runLine(line);
                // What followed in this read waits for the line to end.
                if (m_mode != Mode::Idle) {
                    m_pending.append(bytes.mid(i + 1));
                    return;
                }
            } else if (c == '\n') {
                // Clients that end lines with CR LF send this after the line has already run, so
                // it must not become the start of the next one. It has been echoed by now.
                continue;
            } else if (c == 0x08 || c == 0x7F) {
                // Backspace and DEL take back the last character; on an empty line they change
                // nothing.
                m_line.chop(1);
            } else if (m_line.size() < kMaxLine) {
                m_line.append(c);
            }
            continue;
        }
    }
    flushEcho();
}

// The common end of every line: final result, then deferred lines, then waiting input. An empty
// final sends no result, which is how a silence fault ends, but the deferred lines still go out.
void ModemEngine::endLine(const QString &final)
{
    if (!final.isEmpty())
        sendLine(final);
    // Whatever was left of the line is dropped, so an error or an abort also stops the commands
    // behind it.
    m_queue.clear();
    m_mode = Mode::Idle;
    // Sent after the final result, so a client parsing an answer never finds an unrelated line
    // inside it.
    const QStringList deferred = m_deferred;
    m_deferred.clear();
    for (const QString &line : deferred)
        sendLine(line);
    if (!m_pending.isEmpty()) {
        const QByteArray pending = m_pending;
        m_pending.clear();
        // Later input is handled once this call chain has unwound.
        QTimer::singleShot(0, this, [this, pending] { feed(pending); });
    }
}

// Splits the line completely before running anything. ATE0+CSQ;+CMEE=1 becomes E0, +CSQ and
// +CMEE=1: a basic command ends by itself, an extended one at the semicolon. A bare AT leaves an
// empty queue, which runNext() answers with OK.
void ModemEngine::runLine(const QByteArray &raw)
{
    const QString line = QString::fromLatin1(raw).trimmed();
    if (line.isEmpty())
        return;
    if (!line.startsWith(QLatin1String("AT"), Qt::CaseInsensitive))
        return;  // not a command line: modems stay quiet
    // Kept as the client typed it, AT or at, because toolkit() records and compares the whole
    // command text.
    m_linePrefix = line.left(2);
    const QString body = line.mid(2);
    QStringList commands;
    int i = 0;
    while (i < body.size()) {
        const QChar c = body.at(i);
        if (c == QLatin1Char(';') || c == QLatin1Char(' ')) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('+') || c == QLatin1Char('$') || c == QLatin1Char('^') || c == QLatin1Char('%')) {
            int j = i + 1;
            bool inQuotes = false;
            // Semicolons inside quotes belong to the text, as in a phone book name, and do not end
            // the command.
            while (j < body.size() && (inQuotes || body.at(j) != QLatin1Char(';'))) {
                if (body.at(j) == QLatin1Char('"'))
                    inQuotes = !inQuotes;
                ++j;
            }
            commands.append(body.mid(i, j - i));
            i = j;
        } else if (c.toUpper() == QLatin1Char('D')) {
            // A dial command takes the rest of the line, since its number may begin with a plus
            // and end with a semicolon that would otherwise be split off.
            commands.append(body.mid(i));
            break;
        } else {
            // A basic command: [&]letter, digits, or S<n>=<v> / S<n>?.
            int j = i + 1;
            if (c == QLatin1Char('&') && j < body.size())
                ++j;
            // S registers also take an equals sign and a question mark, as in S0=3 or S3?; for
            // other letters only digits follow.
            if (c.toUpper() == QLatin1Char('S')) {
                while (j < body.size() && (body.at(j).isDigit() || body.at(j) == QLatin1Char('=')
                                           || body.at(j) == QLatin1Char('?')))
                    ++j;
            } else {
                while (j < body.size() && body.at(j).isDigit())
                    ++j;
            }
            // At least one character is taken on every pass, so the loop moves on even over an
            // unknown one, which basic() then answers with ERROR.
            commands.append(body.mid(i, j - i));
            i = j;
        }
    }
    m_queue = commands;
    m_mode = Mode::Running;
    runNext();
}

// Starts one command and returns. The next one is started by deliverReply() once this one's answer
// is out, so a delay or a prompt can interrupt the line between any two commands.
void ModemEngine::runNext()
{
    while (m_mode == Mode::Running) {
        if (m_queue.isEmpty()) {
            endLine(QStringLiteral("OK"));
            return;
        }
        const QString command = m_queue.takeFirst();
        // Rules see each command by itself, not the whole line, so a rule for one command leaves
        // its neighbours alone.
        const int fault = matchFault(command);
        // A numbered error is a refusal too: such a modem did not do the work.
        const bool refused = fault >= 0
            && (faults.at(fault).refuse || faults.at(fault).action == ModemFaultRule::CmeError
                || faults.at(fault).action == ModemFaultRule::CmsError);
        // A refused command is never executed, and the rule gets an empty reply to work on.
        // Otherwise the command runs first and the rule changes or replaces its answer.
        const Reply r = fault < 0 ? execute(command) : applyFault(fault, refused ? Reply() : execute(command));
        if (r.silent) {
            m_queue.clear();
            endLine(QString());
            return;
        }
        if (r.prompt) {
            // Lines that a garbage rule put into the reply come before the prompt, as the reply
            // itself is not delivered.
            for (const QString &l : r.lines)
                sendLine(l);
            m_promptHandler = r.prompt;
            // A delay is not applied to the prompt itself; feed() adds it to the answer that
            // follows the PDU.
            m_promptDelayMs = r.delayMs;
            m_pdu.clear();
            m_mode = Mode::Prompt;
            send("\r\n> ");
            return;
        }
        answer(r);
        return;
    }
}

// By this time the command has done its work; a delay holds back only the answer. In Busy mode the
// client's further input waits, or aborts the command if the reply allows it.
void ModemEngine::answer(const Reply &r)
{
    if (r.delayMs > 0) {
        m_busyReply = r;
        m_busyReply.delayMs = 0;
        m_busyAbortable = r.abortable;
        m_mode = Mode::Busy;
        m_busyTimer->start(CTimeScale::interval(r.delayMs));
        return;
    }
    deliverReply(r);
}

// Must be called in Running mode. The order is lines, follow-up step, final result; then the queue
// goes on or the line ends.
void ModemEngine::deliverReply(const Reply &r)
{
    for (const QString &l : r.lines)
        sendLine(l);
    // Runs ahead of the final result, yet whatever it announces appears behind it, because
    // unsolicited() defers lines until endLine().
    if (r.after)
        r.after();
    // Any other result ends the line, and the commands still queued are not run.
    if (r.final != QLatin1String("OK")) {
        endLine(r.final);
        return;
    }
    // After a delay r refers to m_busyReply, which the next command may overwrite. Nothing may be
    // read from r once runNext() has been called.
    if (!m_queue.isEmpty()) {
        m_mode = Mode::Running;
        runNext();
        return;
    }
    endLine(QStringLiteral("OK"));
}

// The first matching rule in the list wins. The pattern is searched for anywhere in the command,
// so CSQ also matches +CSQ=? unless it is anchored. A plus sign has to be escaped: a leading bare
// one makes the expression invalid, and a rule with an invalid expression is passed over.
int ModemEngine::matchFault(const QString &command) const
{
    for (int i = 0; i < faults.size(); ++i) {
        const QRegularExpression re(faults.at(i).pattern, QRegularExpression::CaseInsensitiveOption);
        if (re.isValid() && re.match(command).hasMatch())
            return i;
    }
    return -1;
}

ModemEngine::Reply ModemEngine::applyFault(int i, Reply reply)
{
    // A copy, because the rule may be removed from the list before its action is applied.
    const ModemFaultRule f = faults.at(i);
    // Counts down only rules with a limit. With times 2 the first hit leaves 1 and the second
    // brings it to 0 and removes the rule; 0 from the start never counts and lasts for ever.
    if (f.times > 0 && --faults[i].times == 0)
        faults.removeAt(i);
    switch (f.action) {
    case ModemFaultRule::Error:
        return error();
    case ModemFaultRule::CmeError:
        return cme(f.code);
    case ModemFaultRule::CmsError:
        return cms(f.code);
    case ModemFaultRule::Silence: {
        Reply r;
        r.silent = true;
        return r;
    }
    case ModemFaultRule::Delay:
        // Added to the command's own delay: an operator search of 1000 ms with a rule of 500 ms
        // answers after 1500.
        reply.delayMs += f.delayMs;
        return reply;
    case ModemFaultRule::Garbage: {
        QStringList garbage;
        for (int n = 0; n < f.lines; ++n) {
            QString junk;
            junk.reserve(f.lineLength);
            // Gives the same printable text on every run. The characters step by seven from 0x21
            // and wrap after 90, so they stay between 0x21 and 0x7A: the first line starts with
            // !(/ and each further line is shifted by one. No blanks or control characters occur.
            for (int k = 0; k < f.lineLength; ++k)
                junk.append(QChar(0x21 + (k * 7 + n) % 90));
            garbage.append(junk);
        }
        reply.lines = garbage + reply.lines;
        return reply;
    }
    }
    return reply;
}

// Plain ERROR whatever +CMEE says, for commands that are unknown or malformed.
ModemEngine::Reply ModemEngine::error() const
{
    Reply r;
    r.final = QStringLiteral("ERROR");
    return r;
}

// The form follows +CMEE. Code 16 becomes ERROR at 0, "+CME ERROR: 16" at 1 and "+CME ERROR:
// incorrect password" at 2; a code without a text stays a number at 2 as well.
ModemEngine::Reply ModemEngine::cme(int code) const
{
    Reply r;
    if (m_cmee == 0)
        r.final = QStringLiteral("ERROR");
    else if (m_cmee == 2 && cmeText(code))
        r.final = QStringLiteral("+CME ERROR: ") + QLatin1String(cmeText(code));
    else
        r.final = QStringLiteral("+CME ERROR: %1").arg(code);
    return r;
}

// There are no texts for these codes, so +CMEE levels 1 and 2 both give the number.
ModemEngine::Reply ModemEngine::cms(int code) const
{
    Reply r;
    r.final = m_cmee == 0 ? QStringLiteral("ERROR") : QStringLiteral("+CMS ERROR: %1").arg(code);
    return r;
}

// Returns 0 when the SIM can be used, otherwise the error code to answer with. SMS commands have
// their own numbering, so the caller says which it needs and passes the result to cms() or cme().
int ModemEngine::simBlocked(bool smsCommand) const
{
    if (!state.simPresent)
        return smsCommand ? 310 : 10;
    if (pinBlocked(state) || (state.pinCheck && !state.pinVerified)) {
        // The codes follow what the client can still do: enter the PIN (11 or 311), enter the PUK
        // (12 or 316), or nothing more (13 or 313).
        if (state.pinAttempts > 0)
            return smsCommand ? 311 : 11;
        if (state.pukAttempts > 0)
            return smsCommand ? 316 : 12;
        return smsCommand ? 313 : 13;
    }
    return 0;
}

// Turns text into the form selected with +CSCS. In UCS2 each UTF-16 unit becomes four hex digits,
// so "A" is 0041 and a character outside the basic plane takes eight. In the other sets, what
// cannot be shown becomes a question mark, and so does a quote, which would end the parameter
// early.
QString ModemEngine::encodeString(const QString &text) const
{
    if (m_charset == QLatin1String("UCS2")) {
        QString out;
        for (const QChar c : text)
            out += QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
        return out;
    }
    if (m_charset == QLatin1String("GSM")) {
        // One default-alphabet septet per byte, extension characters after an escape.
        QString out;
        // Walking over code points rather than UTF-16 units gives one question mark, not two, for
        // a character made of a surrogate pair.
        for (const uint c : text.toUcs4()) {
            const int d = GsmAlphabet::defaultSeptet(c);
            const int e = GsmAlphabet::extensionSeptet(c);
            if (d >= 0 && c != '"')
                out.append(QChar(d));
            else if (e >= 0)
                out.append(QChar(GsmAlphabet::EscapeSeptet)).append(QChar(e));
            else
                out.append(QLatin1Char('?'));
        }
        return out;
    }
    // IRA has seven bits, so everything above 0x7F is replaced; 8859-1 passes the whole byte
    // range.
    const ushort limit = m_charset == QLatin1String("8859-1") ? 0xFF : 0x7F;
    QString out;
    for (const QChar c : text)
        out.append(c.unicode() <= limit && c != QLatin1Char('"') ? c : QLatin1Char('?'));
    return out;
}

// The reverse of encodeString() for text from the client. Only UCS2 can fail, and then out is left
// as it was. 00410042 gives "AB", and an empty text is valid and stays empty.
bool ModemEngine::decodeString(const QString &text, QString *out) const
{
    if (m_charset == QLatin1String("GSM")) {
        *out = GsmAlphabet::fromSeptets(text.toLatin1());
        return true;
    }
    if (m_charset != QLatin1String("UCS2")) {
        *out = text;
        return true;
    }
    if (text.size() % 4 != 0)
        return false;
    QString s;
    for (int i = 0; i < text.size(); i += 4) {
        // Exactly four hex digits: toUShort alone would take a sign or a space.
        for (int j = i; j < i + 4; ++j) {
            if (!isxdigit(static_cast<unsigned char>(text.at(j).toLatin1())))
                return false;
        }
        s.append(QChar(text.midRef(i, 4).toUShort(nullptr, 16)));
    }
    *out = s;
    return true;
}

// In UCS2 the hex reading is tried first and wins when it yields a dialling string: 002B0034
// becomes +4. 1234 would decode to a single character that cannot be dialled, so it is taken as
// the plain digits 1234. An empty number passes.
bool ModemEngine::decodeNumber(const QString &text, QString *out) const
{
    if (m_charset != QLatin1String("UCS2"))
        return decodeString(text, out);
    static const QRegularExpression dialling(QStringLiteral("^\\+?[0-9*#pwPW]*$"));
    QString decoded;
    if (decodeString(text, &decoded) && dialling.match(decoded).hasMatch()) {
        *out = decoded;
        return true;
    }
    // Not a number in UCS2 hex: plain digits, as modems take them.
    if (!dialling.match(text).hasMatch())
        return false;
    *out = text;
    return true;
}

// Takes one command without AT, never empty, and picks the handler by name. Names are matched
// without regard to case, while the arguments keep the client's spelling.
ModemEngine::Reply ModemEngine::execute(const QString &command)
{
    const QChar first = command.at(0);
    if (first != QLatin1Char('+') && first != QLatin1Char('$') && first != QLatin1Char('^')
        && first != QLatin1Char('%')) {
        // No calls are simulated, so dialling any number fails at once.
        if (first.toUpper() == QLatin1Char('D')) {
            Reply r;
            r.final = QStringLiteral("NO CARRIER");
            return r;
        }
        // Profile commands and S registers are accepted without effect, so that usual
        // initialisation strings pass.
        if (first == QLatin1Char('&') || first.toUpper() == QLatin1Char('S'))
            return Reply();
        // A missing number reads as 0, so ATE means ATE0.
        return basic(first.toUpper(), command.mid(1).toInt());
    }

    // The name ends at the first character that is neither letter nor digit; what follows decides
    // whether the command is run, read, tested or set.
    int nameEnd = 1;
    while (nameEnd < command.size() && (command.at(nameEnd).isLetterOrNumber()))
        ++nameEnd;
    const QString name = command.left(nameEnd).toUpper();
    const QString rest = command.mid(nameEnd);
    QString op;  // "", "?", "=?", "="
    QString args;
    if (rest.isEmpty()) {
        op = QString();
    } else if (rest == QLatin1String("?")) {
        op = QStringLiteral("?");
    } else if (rest == QLatin1String("=?")) {
        op = QStringLiteral("=?");
    } else if (rest.startsWith(QLatin1Char('='))) {
        op = QStringLiteral("=");
        args = rest.mid(1);
    } else {
        // Anything else behind the name, such as a blank before the question mark, is a malformed
        // command.
        return error();
    }
    const QList<Param> p = parseParams(args);

    // A name belongs in one list only, the one of the handler that knows it. Several handlers
    // treat the last name of their group as the remaining case, for example network() with +COPS
    // or packetData() with +CGACT, so a name added here without a branch of its own would be
    // answered as that command.
    static const QStringList identityCommands = {"+CGMI", "+CGMM", "+CGMR", "+CGSN", "+GMI", "+GMM", "+GMR",
                                                 "+GSN", "+GCAP", "+CIMI", "+CNUM", "+CRSM", "+CSCS", "+CMEE",
                                                 "+CFUN", "+CCLK"};
    static const QStringList callCommands = {"+CLIP", "+CRC", "+CCWA", "+CHUP"};
    static const QStringList securityCommands = {"+CPIN", "+CPINR", "+CLCK", "+CPWD"};
    static const QStringList networkCommands = {"+CSQ", "+CREG", "+CGREG", "+COPS", "+WS46"};
    static const QStringList smsCommands = {"+CMGF", "+CPMS", "+CMGL", "+CMGR", "+CMGD", "+CMGW",
                                            "+CMGS", "+CSCA", "+CNMI", "+CSMS"};
    static const QStringList phonebookCommands = {"+CPBS", "+CPBR", "+CPBW"};
    static const QStringList packetCommands = {"+CGDCONT", "+CGAUTH", "+CGACT", "+CGATT"};
    static const QStringList ownCommands = {"$CUREF", "$HWVER", "$IFWVER", "$NVVER", "$ECMAUTO"};

    if (identityCommands.contains(name))
        return identity(name, op, p);
    if (securityCommands.contains(name))
        return security(name, op, p);
    if (networkCommands.contains(name))
        return network(name, op, p);
    if (smsCommands.contains(name))
        return sms(name, op, p);
    if (phonebookCommands.contains(name))
        return phonebook(name, op, p);
    if (packetCommands.contains(name))
        return packetData(name, op, p);
    if (callCommands.contains(name))
        return calls(name, op, p);
    if (name == QLatin1String("+CUSD"))
        return ussd(name, op, p);
    if (name == QLatin1String("+STGI") || name == QLatin1String("+STGR"))
        return toolkit(name, op, p, command);
    if (ownCommands.contains(name))
        return own(name, op, p);
    return error();  // unknown: at once, so probing clients do not wait
}

ModemEngine::Reply ModemEngine::basic(QChar letter, int value)
{
    Reply r;
    switch (letter.unicode()) {
    case 'E':
        // Takes effect from the next line on; the line with the command has already been echoed
        // under the old setting.
        m_echo = value != 0;
        return r;
    // Resets only these session settings. PIN entry, +CNMI, registration and held indications
    // stay, unlike in powerCycle().
    case 'Z':
        m_echo = true;
        m_cmee = 0;
        m_charset = QStringLiteral("IRA");
        m_creg = 0;
        m_cgreg = 0;
        return r;
    case 'I':
        r.lines << state.manufacturer << state.model << QStringLiteral("Revision: ") + state.revision;
        return r;
    // Accepted and ignored; the answers keep their verbose form whatever is asked for.
    case 'V': case 'Q': case 'X': case 'H': case 'L': case 'M':
        return r;
    default:
        return error();
    }
}

// Handles settings first and plain identity texts last. Everything before the SIM check in the
// final chain works without a SIM or PIN.
ModemEngine::Reply ModemEngine::identity(const QString &name, const QString &op, const QList<Param> &p)
{
    Reply r;
    if (name == QLatin1String("+CSCS")) {
        if (op == QLatin1String("?")) {
            r.lines << QStringLiteral("+CSCS: ") + q(m_charset);
        } else if (op == QLatin1String("=?")) {
            r.lines << QStringLiteral("+CSCS: (\"GSM\",\"IRA\",\"8859-1\",\"UCS2\")");
        } else if (op == QLatin1String("=")) {
            // A missing parameter reads as an empty text here and is refused like an unknown
            // character set.
            const QString cs = p.value(0).text.toUpper();
            if (cs != QLatin1String("GSM") && cs != QLatin1String("IRA") && cs != QLatin1String("8859-1")
                && cs != QLatin1String("UCS2"))
                return cme(4);
            m_charset = cs;
        }
        return r;
    }
    if (name == QLatin1String("+CMEE")) {
        if (op == QLatin1String("?"))
            r.lines << QStringLiteral("+CMEE: %1").arg(m_cmee);
        else if (op == QLatin1String("=?"))
            r.lines << QStringLiteral("+CMEE: (0-2)");
        else if (op == QLatin1String("=")) {
            const int v = intParam(p, 0, 0);
            if (v < 0 || v > 2)
                return error();
            m_cmee = v;
        }
        return r;
    }
    if (name == QLatin1String("+CFUN")) {
        if (op == QLatin1String("?")) {
            r.lines << QStringLiteral("+CFUN: %1").arg(m_functionality);
        } else if (op == QLatin1String("=?")) {
            r.lines << QStringLiteral("+CFUN: (0,1,4),(0,1)");
        } else if (op == QLatin1String("=")) {
            const int fun = intParam(p, 0, -1);
            const int reset = intParam(p, 1, 0);
            if ((fun != 0 && fun != 1 && fun != 4) || (reset != 0 && reset != 1))
                return cme(3);
            // The new level takes effect first and the optional reset follows once the answer is
            // being delivered. As powerCycle() returns to level 1, a command such as +CFUN=4,1
            // ends in full functionality.
            setFunctionality(fun);
            if (reset == 1)
                r.after = [this] { powerCycle(); };
        }
        return r;
    }
    if (name == QLatin1String("+CCLK")) {
        if (op == QLatin1String("?")) {
            // "yy/MM/dd,hh:mm:ss±zz", the zone in quarters of an hour.
            const QDateTime now = QDateTime::currentDateTimeUtc().addMSecs(m_clockOffset).toOffsetFromUtc(m_clockZone);
            // A zone of 3600 seconds is 4 quarters and is shown as +04.
            const int quarters = m_clockZone / 900;
            r.lines << QStringLiteral("+CCLK: \"%1%2%3\"")
                           .arg(now.toString(QStringLiteral("yy/MM/dd,hh:mm:ss")))
                           .arg(quarters < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                           .arg(qAbs(quarters), 2, 10, QLatin1Char('0'));
        } else if (op == QLatin1String("=")) {
            static const QRegularExpression form(QStringLiteral("^(\\d\\d/\\d\\d/\\d\\d,\\d\\d:\\d\\d:\\d\\d)([+-]\\d\\d)?$"));
            const QRegularExpressionMatch m = form.match(p.value(0).text);
            // Two-digit years are of this century.
            const int zone = m.captured(2).toInt() * 900;
            const QDate date = QDate::fromString(QStringLiteral("20") + m.captured(1).left(8), QStringLiteral("yyyy/MM/dd"));
            const QTime time = QTime::fromString(m.captured(1).mid(9), QStringLiteral("hh:mm:ss"));
            const QDateTime set(date, time, Qt::OffsetFromUTC, zone);
            // Without a match the captures are empty and give an invalid date, so nothing has been
            // stored yet when the command is refused. The validity test also catches well-formed
            // nonsense such as month 13.
            if (!m.hasMatch() || !set.isValid())
                return cme(3);
            m_clockZone = zone;
            // Kept as a distance from the system clock, not as a time, so the modem's clock goes
            // on running after it was set.
            m_clockOffset = QDateTime::currentDateTimeUtc().msecsTo(set);
        }
        return r;
    }
    if (name == QLatin1String("+GCAP")) {
        if (op.isEmpty())
            r.lines << QStringLiteral("+GCAP: +CGSM");
        return r;
    }
    if (op == QLatin1String("=?"))
        return r;
    // The order of this chain is a rule: manufacturer, model, revision and IMEI need no SIM and
    // come before the check, while IMSI, own number and SIM files come after it.
    if (name == QLatin1String("+CGMI") || name == QLatin1String("+GMI"))
        r.lines << state.manufacturer;
    else if (name == QLatin1String("+CGMM") || name == QLatin1String("+GMM"))
        r.lines << state.model;
    else if (name == QLatin1String("+CGMR") || name == QLatin1String("+GMR"))
        r.lines << state.revision;
    else if (name == QLatin1String("+CGSN") || name == QLatin1String("+GSN"))
        r.lines << state.imei;
    else if (const int blocked = simBlocked(false))
        return cme(blocked);
    else if (name == QLatin1String("+CIMI"))
        r.lines << state.imsi;
    else if (name == QLatin1String("+CNUM")) {
        // Without an own number the answer is a bare OK. Type 145 marks an international number
        // with a plus, 129 any other.
        if (!state.ownNumber.isEmpty())
            r.lines << QStringLiteral("+CNUM: ,%1,%2")
                           .arg(q(encodeString(state.ownNumber)))
                           .arg(state.ownNumber.startsWith(QLatin1Char('+')) ? 145 : 129);
    } else if (name == QLatin1String("+CRSM")) {
        // Only READ BINARY (176) is known, for two files given in decimal: 12258 is 0x2FE2, the
        // ICCID, and 28486 is 0x6F46, the provider name. The status words 144,0 are 0x9000,
        // success. Failures are reported in the status words too, so the command itself still ends
        // with OK.
        const int command = intParam(p, 0);
        const int file = intParam(p, 1);
        if (command != 176)
            r.lines << QStringLiteral("+CRSM: 109,0");  // 6D00: instruction not supported
        else if (file == 12258)
            r.lines << QStringLiteral("+CRSM: 144,0,") + q(iccidFile(state.iccid));
        else if (file == 28486 && !state.spn.isEmpty())
            r.lines << QStringLiteral("+CRSM: 144,0,") + q(spnFile(state.spn));
        else
            r.lines << QStringLiteral("+CRSM: 106,130");  // 6A82: file not found
    }
    return r;
}

// Levels 0 and 4 act alike: the radio is off, contexts end and registration is lost. Setting the
// current level again does nothing, so it causes no announcement.
void ModemEngine::setFunctionality(int fun)
{
    if (fun == m_functionality)
        return;
    m_functionality = fun;
    if (fun == 1) {
        // The radio comes back and finds the network as it selects it.
        if (state.selectionMode == 0 && !state.homeOperator.isEmpty())
            setRegistration(1);
        return;
    }
    state.activeContexts.clear();
    setRegistration(0);
}

ModemEngine::Reply ModemEngine::calls(const QString &name, const QString &op, const QList<Param> &p)
{
    // No voice calls are simulated: hanging up finds nothing to end, and the settings for
    // announcing calls are kept for calls that never come.
    Reply r;
    if (name == QLatin1String("+CHUP"))
        return op.isEmpty() || op == QLatin1String("=?") ? r : error();
    if (name == QLatin1String("+CCWA")) {
        // +CCWA=[<n>[,<mode>[,<class>]]]: mode 0 and 1 switch call waiting, 2 asks (for voice).
        if (op == QLatin1String("?")) {
            r.lines << QStringLiteral("+CCWA: %1").arg(m_ccwa);
        } else if (op == QLatin1String("=?")) {
            r.lines << QStringLiteral("+CCWA: (0,1)");
        } else if (op == QLatin1String("=")) {
            // An omitted n keeps the present setting, and a mode of -1 means that none was given
            // and the service is left alone.
            const int n = intParam(p, 0, m_ccwa);
            const int mode = intParam(p, 1, -1);
            if ((n != 0 && n != 1) || mode < -1 || mode > 2)
                return cme(3);
            // Two separate things: m_ccwa says whether the client wants to be told and is reset by
            // a power cycle, while state.callWaiting is the network's service and outlives it.
            m_ccwa = n;
            if (mode == 2)
                r.lines << QStringLiteral("+CCWA: %1,1").arg(state.callWaiting ? 1 : 0);
            else if (mode >= 0)
                state.callWaiting = mode == 1;
        }
        return r;
    }
    const bool clip = name == QLatin1String("+CLIP");
    // A reference to the member, so the set branch below changes the right one of the two.
    int &setting = clip ? m_clip : m_crc;
    if (op == QLatin1String("?")) {
        // +CLIP adds the network's provisioning, 2: unknown.
        r.lines << name + QStringLiteral(": %1").arg(setting) + (clip ? QStringLiteral(",2") : QString());
    } else if (op == QLatin1String("=?")) {
        r.lines << name + QStringLiteral(": (0,1)");
    } else if (op == QLatin1String("=")) {
        const int n = intParam(p, 0, 0);
        if (n != 0 && n != 1)
            return cme(3);
        setting = n;
    }
    return r;
}

// Checks a PIN and keeps the count: a match restores three attempts, a mismatch costs one, and the
// third in a row blocks the PIN. The caller must have ruled out a blocked PIN, because a match
// would lift the block. Setting pinVerified on success is left to the caller too.
ModemEngine::Reply ModemEngine::checkPin(const QString &given)
{
    if (given == state.pin) {
        state.pinAttempts = 3;
        return Reply();
    }
    if (--state.pinAttempts <= 0) {
        state.pinAttempts = 0;
        state.pinVerified = false;  // blocked: the PUK is needed now
    }
    // The attempt that blocks the PIN gets the same error as the ones before it; the client learns
    // of the block from +CPIN? or the next command.
    return cme(16);
}

ModemEngine::Reply ModemEngine::security(const QString &name, const QString &op, const QList<Param> &p)
{
    Reply r;
    // Only the test form is answered without a SIM.
    if (!state.simPresent && op != QLatin1String("=?"))
        return cme(10);
    if (name == QLatin1String("+CPIN")) {
        if (op == QLatin1String("?")) {
            r.lines << QStringLiteral("+CPIN: ") + cpinState(state);
            return r;
        }
        if (op != QLatin1String("="))
            return r;
        const QString code = p.value(0).text;
        // The state before this attempt decides what the code is taken for: a PIN, or a PUK
        // followed by a new PIN.
        const QString state0 = cpinState(state);
        if (state0 == QLatin1String("READY"))
            return cme(3);
        if (state0 == QLatin1String("SIM PIN")) {
            r = checkPin(code);
            if (r.final == QLatin1String("OK"))
                state.pinVerified = true;
            return r;
        }
        // SIM PUK
        if (state.pukAttempts <= 0)
            return cme(13);  // blocked for good
        // Checked before the PUK is compared, so a command without the new PIN costs no attempt.
        if (p.size() < 2)
            return cme(3);
        if (code != state.puk) {
            --state.pukAttempts;
            return cme(16);
        }
        // The right PUK replaces the PIN, restores both counters and counts as entering the PIN,
        // so the SIM is ready at once.
        state.pin = p.at(1).text;
        state.pinAttempts = 3;
        state.pukAttempts = 10;
        state.pinVerified = true;
        return r;
    }
    // Reports attempts left and the full count, for one code or, without a name, for both. Asking
    // costs no attempt and works while the SIM is locked.
    if (name == QLatin1String("+CPINR")) {
        const QString which = p.value(0).text.toUpper();
        if (op == QLatin1String("=?"))
            return r;
        if (which.isEmpty() || which == QLatin1String("SIM PIN"))
            r.lines << QStringLiteral("+CPINR: SIM PIN,%1,3").arg(state.pinAttempts);
        if (which.isEmpty() || which == QLatin1String("SIM PUK"))
            r.lines << QStringLiteral("+CPINR: SIM PUK,%1,10").arg(state.pukAttempts);
        return r;
    }
    if (op == QLatin1String("=?")) {
        r.lines << name + QStringLiteral(": (\"SC\")");
        return r;
    }
    if (op != QLatin1String("="))
        return error();
    if (p.value(0).text.toUpper() != QLatin1String("SC"))
        return cme(4);
    // +CLCK and +CPWD need a SIM that is already open; this also keeps a blocked PIN away from
    // checkPin().
    if (const int blocked = simBlocked(false))
        return cme(blocked);
    if (name == QLatin1String("+CLCK")) {
        const int mode = intParam(p, 1);
        if (mode == 2) {
            r.lines << QStringLiteral("+CLCK: %1").arg(state.pinCheck ? 1 : 0);
            return r;
        }
        if (mode != 0 && mode != 1)
            return cme(3);
        // Switching the check on or off needs the PIN, and a wrong one costs an attempt just as
        // with +CPIN.
        r = checkPin(p.value(2).text);
        if (r.final == QLatin1String("OK")) {
            state.pinCheck = mode == 1;
            // Without this, switching the check on in a session that never entered a PIN would
            // lock the SIM immediately instead of at the next start.
            state.pinVerified = true;
        }
        return r;
    }
    // +CPWD="SC",old,new
    if (p.size() < 3 || p.at(2).text.isEmpty())
        return cme(3);
    r = checkPin(p.at(1).text);
    if (r.final == QLatin1String("OK"))
        state.pin = p.at(2).text;
    return r;
}

QString ModemEngine::operatorName(const ModemOperator &o, int format) const
{
    // Format 0 is the long name and 1 the short one; every other value gives the numeric form.
    return format == 0 ? o.longName : format == 1 ? o.shortName : o.numeric;
}

QString ModemEngine::operatorField(const ModemOperator &o, int format) const
{
    // Names travel in the character set; the numeric form stays digits, as modems send it.
    return q(format == 2 ? o.numeric : encodeString(operatorName(o, format)));
}

// Changes the registration state together with the current operator and tells the client. An
// operator already set is kept, which is how a manual choice survives; losing registration clears
// it. Only a change of the state number is announced, not a change of operator alone.
void ModemEngine::setRegistration(int regState)
{
    const bool changed = regState != state.regState;
    state.regState = regState;
    if (regState == 1 || regState == 5) {
        if (state.currentOperator.isEmpty())
            state.currentOperator = state.homeOperator;
    } else {
        state.currentOperator.clear();
    }
    if (!changed)
        return;
    // Sent only when the client subscribed with +CREG or +CGREG. While the packet domain is
    // detached its status stays 0, so there is no change to report for it.
    if (m_creg > 0)
        unsolicited(registrationText(false, m_creg, false));
    if (m_cgreg > 0 && state.attached)
        unsolicited(registrationText(true, m_cgreg, false));
}

// Changes only the packet domain; the registration for calls and messages stays.
void ModemEngine::setAttached(bool attached)
{
    if (attached == state.attached)
        return;
    state.attached = attached;
    if (!attached)
        state.activeContexts.clear();  // detaching ends every context
    if (m_cgreg > 0)
        unsolicited(registrationText(true, m_cgreg, false));
}

// Builds the read answer and the unsolicited line. With the default cell and n set to 2, the read
// form for a registered modem is +CREG: 2,1,"1A2B","00C3",7 while the unsolicited line leaves out
// the leading 2. With n set to 1 it is just +CREG: 1.
QString ModemEngine::registrationText(bool packet, int n, bool readForm) const
{
    const ModemOperator *current = state.findOperator(state.currentOperator);
    // The packet status follows the network's only while attached; detached it is 0 even on a
    // registered modem.
    const int stat = packet && !state.attached ? 0 : state.regState;
    QString line = packet ? QStringLiteral("+CGREG: ") : QStringLiteral("+CREG: ");
    if (readForm)
        line += QString::number(n) + QLatin1Char(',');
    line += QString::number(stat);
    // The read form names the cell only while registered; the unsolicited one always.
    if (n == 2 && (!readForm || ((stat == 1 || stat == 5) && current)))
        line += QStringLiteral(",%1,%2,%3").arg(q(state.lac), q(state.cellId)).arg(current && stat ? current->act : 0);
    return line;
}

ModemEngine::Reply ModemEngine::network(const QString &name, const QString &op, const QList<Param> &p)
{
    Reply r;
    const ModemOperator *current = state.findOperator(state.currentOperator);
    // Stricter than state.registered(): the operator must also be found in the list, since the
    // answers below need its names and access technology.
    const bool registered = (state.regState == 1 || state.regState == 5) && current;
    if (name == QLatin1String("+CSQ")) {
        if (op == QLatin1String("=?"))
            r.lines << QStringLiteral("+CSQ: (0-31,99),(0-7,99)");
        else
            r.lines << QStringLiteral("+CSQ: %1,99").arg(state.rssi);
        return r;
    }
    if (name == QLatin1String("+CREG") || name == QLatin1String("+CGREG")) {
        // A reference, so setting n changes the member that setRegistration() and setAttached()
        // consult.
        int &n = name == QLatin1String("+CREG") ? m_creg : m_cgreg;
        if (op == QLatin1String("=")) {
            const int v = intParam(p, 0, 0);
            if (v < 0 || v > 2)
                return cme(3);
            n = v;
        } else if (op == QLatin1String("?")) {
            r.lines << registrationText(name == QLatin1String("+CGREG"), n, true);
        } else if (op == QLatin1String("=?")) {
            r.lines << name + QStringLiteral(": (0-2)");
        }
        return r;
    }
    if (name == QLatin1String("+WS46")) {
        static const QList<int> modes = {12, 22, 25, 28, 29, 30, 31};
        if (op == QLatin1String("?"))
            r.lines << QStringLiteral("+WS46: %1").arg(state.ws46);
        else if (op == QLatin1String("=?"))
            r.lines << QStringLiteral("+WS46: (12,22,25,28,29,30,31)");
        else if (op == QLatin1String("=")) {
            if (!modes.contains(intParam(p, 0)))
                return cme(4);
            state.ws46 = intParam(p, 0);
        }
        return r;
    }
    // +COPS
    if (op == QLatin1String("?")) {
        if (registered)
            r.lines << QStringLiteral("+COPS: %1,%2,%3,%4")
                           .arg(state.selectionMode)
                           .arg(state.operatorFormat)
                           .arg(operatorField(*current, state.operatorFormat))
                           .arg(current->act);
        else
            r.lines << QStringLiteral("+COPS: %1").arg(state.selectionMode);
        return r;
    }
    if (op == QLatin1String("=?")) {
        QStringList groups;
        for (const ModemOperator &o : state.operators) {
            // The mark "current" comes from the live state. An entry that the scenario marks as
            // current but that is not in use now is listed as available, so at most the operator
            // in use shows 2.
            const int stat = o.numeric == state.currentOperator && registered ? 2 : (o.status == 2 ? 1 : o.status);
            groups << QStringLiteral("(%1,%2,%3,%4,%5)")
                          .arg(stat)
                          .arg(operatorField(o, 0), operatorField(o, 1), operatorField(o, 2))
                          .arg(o.act);
        }
        r.lines << QStringLiteral("+COPS: ") + groups.join(QLatin1Char(',')) + QStringLiteral(",,(0-4),(0-2)");
        // The list is built now and held back for the length of the search. This is the reply that
        // a further character from the client may abort.
        r.delayMs = state.searchDelayMs;
        r.abortable = true;
        return r;
    }
    if (op != QLatin1String("="))
        return r;
    const int mode = intParam(p, 0, 0);
    // Mode 3 only chooses how +COPS? shows the name. It neither touches the registration nor needs
    // a SIM, so it is handled before the SIM check.
    if (mode == 3) {
        const int format = intParam(p, 1, 0);
        if (format < 0 || format > 2)
            return cme(3);
        state.operatorFormat = format;
        return r;
    }
    if (const int blocked = simBlocked(false))
        return cme(blocked);
    if (mode == 0) {
        state.selectionMode = 0;
        // Cleared first, because setRegistration() fills in the home operator only when none is
        // set.
        state.currentOperator.clear();
        setRegistration(state.homeOperator.isEmpty() ? 0 : 1);
        state.currentOperator = state.homeOperator;
        return r;
    }
    if (mode == 2) {
        state.selectionMode = 2;
        setRegistration(0);
        return r;
    }
    if (mode != 1 && mode != 4)
        return cme(3);
    // Without a format the name is taken as numeric.
    const int format = intParam(p, 1, 2);
    // A numeric name is taken as digits or in the character set.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{5,6}$"));
    QString wanted;
    if (p.size() < 3)
        return cme(3);
    if (format == 2 && digits.match(p.at(2).text).hasMatch())
        wanted = p.at(2).text;
    else if (!decodeString(p.at(2).text, &wanted))
        return cme(3);
    // Points into state.operators, which must not change until the end of this method. If two
    // entries bear the same name, the later one is taken.
    const ModemOperator *target = nullptr;
    for (const ModemOperator &o : state.operators) {
        if (operatorName(o, format) == wanted)
            target = &o;
    }
    if (!target)
        return cme(30);
    if (target->status == 3)
        return cme(32);
    // The access technology is optional; if given it must be the one listed for the operator, or
    // the network counts as not found.
    const int act = intParam(p, 3, -1);
    if (act >= 0 && act != target->act)
        return cme(30);
    state.selectionMode = 1;
    // The home operator gives 1, any other 5 for roaming.
    const int regState = target->numeric == state.homeOperator ? 1 : 5;
    if (state.currentOperator != target->numeric) {
        state.currentOperator = target->numeric;
        // setRegistration() is silent when the number stays the same, so a move from one roaming
        // network to another, 5 to 5, would go unannounced without this.
        state.regState = 0;  // announced again as registered
    }
    setRegistration(regState);
    state.currentOperator = target->numeric;
    return r;
}

// Takes the lowest free slot, counting from 1, so gaps left by +CMGD are filled first. Returns -1
// when the store is full and replaces nothing. Received messages, written ones and status reports
// share these slots.
int ModemEngine::storeMessage(const QByteArray &hex, int status)
{
    for (int i = 1; i <= state.smsCapacity; ++i) {
        if (!state.messages.contains(i)) {
            state.messages.insert(i, ModemSmsEntry{status, hex});
            return i;
        }
    }
    return -1;
}

// Runs when the PDU has been ended at the prompt. The length from the command covers the TPDU
// without the service-centre field, so it is compared with tpduLength() and not with the whole
// size. A message that fails a check is not recorded and uses up no reference.
ModemEngine::Reply ModemEngine::submitPdu(const QByteArray &hexText, int length)
{
    QByteArray pdu;
    if (!SmsPdu::fromHex(hexText, &pdu) || SmsPdu::tpduLength(pdu) != length)
        return cms(304);
    const SmsPdu::SmsMessage m = SmsPdu::decode(pdu);
    if (!m.ok || m.type != SmsPdu::MessageType::Submit)
        return cms(304);
    const int mr = state.nextMessageReference;
    // The reference is a single octet, so 255 is followed by 0.
    state.nextMessageReference = (mr + 1) % 256;
    state.submittedPdus.append(SmsPdu::toHex(pdu));
    Reply r;
    r.lines << QStringLiteral("+CMGS: %1").arg(mr);
    if (m.statusReportRequested) {
        const QString recipient = m.number;
        // Started with the answer, so the report's delay counts from the +CMGS line. Recipient and
        // reference are captured by value because the decoded message is gone by then.
        r.after = [this, mr, recipient] {
            const quint64 generation = m_portGeneration;
            afterDelay(state.reportDelayMs, [this, mr, recipient, generation] {
                // If the port was closed in between, even if a new one is open by now, the report
                // is dropped.
                if (generation != m_portGeneration || m_master < 0)
                    return;
                SmsPdu::StatusReportOptions o;
                o.recipient = recipient;
                o.serviceCentre = state.serviceCentre;
                o.messageReference = mr;
                o.timestamp = QDateTime::currentDateTime();
                o.dischargeTime = o.timestamp;
                const QByteArray report = SmsPdu::encodeStatusReport(o);
                // The ds value of +CNMI decides: 1 sends the report to the client, 2 stores and
                // announces it, 0 stores it silently. It is looked up when the report arrives, not
                // when the message was sent.
                if (m_cnmi.value(3) == 1) {  // routed to the client, not stored
                    indicate(QStringLiteral("+CDS: %1\r\n%2")
                                 .arg(SmsPdu::tpduLength(report))
                                 .arg(QString::fromLatin1(SmsPdu::toHex(report))));
                    return;
                }
                const int index = storeMessage(SmsPdu::toHex(report), 0);
                // With a full store the index is -1; the report is lost and nothing is announced.
                if (index > 0 && m_cnmi.value(3) == 2)
                    indicate(QStringLiteral("+CDSI: \"SM\",%1").arg(index));
            });
        };
    }
    return r;
}

// Makes the same length check as submitPdu() but takes any kind of message that decodes, so
// received messages can be written as well.
ModemEngine::Reply ModemEngine::writePdu(const QByteArray &hexText, int length, int status)
{
    QByteArray pdu;
    if (!SmsPdu::fromHex(hexText, &pdu) || SmsPdu::tpduLength(pdu) != length)
        return cms(304);
    const SmsPdu::SmsMessage m = SmsPdu::decode(pdu);
    if (!m.ok)
        return cms(304);
    const int index = storeMessage(SmsPdu::toHex(pdu), status);
    if (index < 0)
        return cms(322);
    Reply r;
    r.lines << QStringLiteral("+CMGW: %1").arg(index);
    return r;
}

// Format, service and indication settings come first and work before the PIN is entered;
// everything below the SIM check needs an open SIM.
ModemEngine::Reply ModemEngine::sms(const QString &name, const QString &op, const QList<Param> &p)
{
    Reply r;
    if (name == QLatin1String("+CMGF")) {
        if (op == QLatin1String("?"))
            r.lines << QStringLiteral("+CMGF: 0");
        else if (op == QLatin1String("=?"))
            r.lines << QStringLiteral("+CMGF: (0)");
        else if (op == QLatin1String("=") && intParam(p, 0) != 0)
            return error();  // PDU mode only
        return r;
    }
    if (name == QLatin1String("+CSMS")) {
        if (op == QLatin1String("?"))
            r.lines << QStringLiteral("+CSMS: 0,1,1,1");
        else if (op == QLatin1String("=?"))
            r.lines << QStringLiteral("+CSMS: (0)");
        else if (op == QLatin1String("="))
            r.lines << QStringLiteral("+CSMS: 1,1,1");
        return r;
    }
    if (name == QLatin1String("+CNMI")) {
        if (op == QLatin1String("?")) {
            QStringList v;
            for (int x : m_cnmi)
                v << QString::number(x);
            r.lines << QStringLiteral("+CNMI: ") + v.join(QLatin1Char(','));
        } else if (op == QLatin1String("=?")) {
            r.lines << QStringLiteral("+CNMI: (0-2),(0-3),(0,2),(0-2),(0,1)");
        } else if (op == QLatin1String("=")) {
            // mode, mt, bm, ds, bfr; an omitted value stays as it was. Cell broadcasts (bm 2) are
            // accepted, though no network here sends any.
            static const QList<QList<int>> supported = {{0, 1, 2}, {0, 1, 2, 3}, {0, 2}, {0, 1, 2}, {0, 1}};
            // Also keeps the index into supported and next within their five entries.
            if (p.size() > 5)
                return cms(303);
            // Values are checked in a copy, so a refused one leaves the whole setting unchanged.
            // +CNMI=2,,,1 turns 2,1,0,2,0 into 2,1,0,1,0.
            QList<int> next = m_cnmi;
            for (int i = 0; i < p.size(); ++i) {
                next[i] = intParam(p, i, m_cnmi.at(i));
                if (!supported.at(i).contains(next.at(i)))
                    return cms(303);
            }
            m_cnmi = next;
            // Any mode but 0 means that the client takes indications now. They go through
            // unsolicited(), which defers them behind the OK of this command.
            if (m_cnmi.at(0) != 0) {
                // Held indications go out (bfr 0) or are dropped (bfr 1) once the client takes them.
                if (m_cnmi.at(4) == 0) {
                    for (const QString &line : qAsConst(m_heldIndications))
                        unsolicited(line);
                }
                m_heldIndications.clear();
            }
        }
        return r;
    }
    if (op == QLatin1String("=?")) {
        if (name == QLatin1String("+CPMS"))
            r.lines << QStringLiteral("+CPMS: (\"SM\"),(\"SM\"),(\"SM\")");
        else if (name == QLatin1String("+CMGL"))
            r.lines << QStringLiteral("+CMGL: (0-4)");
        return r;
    }
    if (const int blocked = simBlocked(true))
        return cms(blocked);
    const int used = state.messages.size();
    const int total = state.smsCapacity;
    if (name == QLatin1String("+CSCA")) {
        if (op == QLatin1String("?")) {
            r.lines << QStringLiteral("+CSCA: %1,%2")
                           .arg(q(encodeString(state.serviceCentre)))
                           .arg(state.serviceCentre.startsWith(QLatin1Char('+')) ? 145 : 129);
        } else if (op == QLatin1String("=")) {
            QString number;
            if (!decodeNumber(p.value(0).text, &number) || !SmsPdu::isValidNumber(number))
                return cms(304);
            state.serviceCentre = number;
        }
        return r;
    }
    if (name == QLatin1String("+CPMS")) {
        if (op == QLatin1String("?")) {
            // Two values fill six places, since arg() replaces every occurrence of a marker. The
            // same counts stand for reading, writing and receiving, as there is one store.
            r.lines << QStringLiteral("+CPMS: \"SM\",%1,%2,\"SM\",%1,%2,\"SM\",%1,%2").arg(used).arg(total);
            return r;
        }
        // Only the SIM store exists; an omitted name is accepted and means the same.
        for (const Param &m : p) {
            if (!m.text.isEmpty() && m.text.toUpper() != QLatin1String("SM"))
                return cms(302);
        }
        r.lines << QStringLiteral("+CPMS: %1,%2,%1,%2,%1,%2").arg(used).arg(total);
        return r;
    }
    if (name == QLatin1String("+CMGL")) {
        // Without a parameter only unread messages are listed; 4 means all of them.
        const int stat = op.isEmpty() ? 0 : intParam(p, 0, -1);
        if (stat < 0 || stat > 4)
            return cms(302);
        for (auto it = state.messages.begin(); it != state.messages.end(); ++it) {
            if (stat != 4 && it.value().status != stat)
                continue;
            QByteArray pdu;
            SmsPdu::fromHex(it.value().pdu, &pdu);
            // The length is that of the TPDU, while the stored hex includes the service-centre
            // field, so it cannot be taken from the text size.
            r.lines << QStringLiteral("+CMGL: %1,%2,,%3").arg(it.key()).arg(it.value().status).arg(SmsPdu::tpduLength(pdu));
            r.lines.last() += QStringLiteral("\r\n") + QString::fromLatin1(it.value().pdu);
            if (it.value().status == 0)
                it.value().status = 1;  // listing reads, as the standard says
        }
        return r;
    }
    if (name == QLatin1String("+CMGR")) {
        const int index = intParam(p, 0);
        if (index < 1 || index > total)
            return cms(321);
        auto it = state.messages.find(index);
        if (it == state.messages.end())
            return r;  // an empty slot: no text, as many modems answer
        QByteArray pdu;
        SmsPdu::fromHex(it.value().pdu, &pdu);
        r.lines << QStringLiteral("+CMGR: %1,,%2\r\n").arg(it.value().status).arg(SmsPdu::tpduLength(pdu))
                       + QString::fromLatin1(it.value().pdu);
        if (it.value().status == 0)
            it.value().status = 1;
        return r;
    }
    if (name == QLatin1String("+CMGD")) {
        const int index = intParam(p, 0);
        const int flag = intParam(p, 1, 0);
        // Flag 4 deletes everything and ignores the index, so it is handled before the index is
        // checked.
        if (flag == 4) {
            state.messages.clear();
            return r;
        }
        if (index < 1 || index > total)
            return cms(321);
        if (flag == 1 || flag == 2 || flag == 3) {
            for (auto it = state.messages.begin(); it != state.messages.end();) {
                const int s = it.value().status;
                // The flags build on each other: 1 drops read messages, 2 sent ones as well, 3
                // unsent ones too. Unread messages survive all three.
                const bool drop = s == 1 || (flag >= 2 && s == 3) || (flag == 3 && s == 2);
                // erase() returns the entry after the removed one; stepping on from the erased
                // iterator would not be valid.
                it = drop ? state.messages.erase(it) : std::next(it);
            }
            return r;
        }
        state.messages.remove(index);
        return r;
    }
    if (name == QLatin1String("+CMGS") || name == QLatin1String("+CMGW")) {
        const int length = intParam(p, 0);
        if (op != QLatin1String("=") || length < 1 || length > 164)
            return cms(304);
        const bool send = name == QLatin1String("+CMGS");
        // The status matters only to +CMGW, where a message without one is stored as unsent.
        const int status = intParam(p, 1, 2);
        if (!send && (status < 0 || status > 3))
            return cms(304);
        // Runs much later, when feed() sees the end of the PDU, so everything it needs is captured
        // by value.
        r.prompt = [this, send, length, status](const QByteArray &pdu) {
            return send ? submitPdu(pdu, length) : writePdu(pdu, length, status);
        };
        return r;
    }
    return error();
}

ModemEngine::Reply ModemEngine::phonebook(const QString &name, const QString &op, const QList<Param> &p)
{
    Reply r;
    if (name == QLatin1String("+CPBS") && op == QLatin1String("=?")) {
        r.lines << QStringLiteral("+CPBS: (\"SM\",\"ME\")");
        return r;
    }
    if (const int blocked = simBlocked(false))
        return cme(blocked);
    // Indexing would create an empty book under an unknown name; +CPBS therefore selects only
    // stores that exist.
    ModemPhonebook &book = state.phonebooks[m_phonebook];
    if (name == QLatin1String("+CPBS")) {
        if (op == QLatin1String("?")) {
            r.lines << QStringLiteral("+CPBS: %1,%2,%3").arg(q(m_phonebook)).arg(book.entries.size()).arg(book.capacity);
        } else if (op == QLatin1String("=")) {
            const QString store = p.value(0).text.toUpper();
            if (!state.phonebooks.contains(store))
                return cme(3);
            m_phonebook = store;
        }
        return r;
    }
    if (name == QLatin1String("+CPBR")) {
        if (op == QLatin1String("=?")) {
            r.lines << QStringLiteral("+CPBR: (1-%1),%2,%3").arg(book.capacity).arg(book.numberLength).arg(book.textLength);
            return r;
        }
        const int from = intParam(p, 0);
        // A single index reads just that entry.
        const int to = intParam(p, 1, from);
        if (from < 1 || to < from || to > book.capacity)
            return cme(21);
        // Walks over the entries that exist, so empty slots are skipped and a range without
        // entries gives a bare OK.
        for (auto it = book.entries.lowerBound(from); it != book.entries.end() && it.key() <= to; ++it) {
            r.lines << QStringLiteral("+CPBR: %1,%2,%3,%4")
                           .arg(it.key())
                           .arg(q(encodeString(it.value().number)))
                           .arg(it.value().type)
                           .arg(q(encodeString(it.value().name)));
        }
        return r;
    }
    // +CPBW=[index][,"number"[,type[,"text"]]]
    if (op != QLatin1String("="))
        return cme(3);
    int index = intParam(p, 0, 0);
    // An index alone deletes the entry, and deleting an empty slot succeeds too. Here 0 does not
    // mean the first free slot, as it does when writing.
    if (p.size() <= 1) {
        if (index < 1 || index > book.capacity)
            return cme(21);
        book.entries.remove(index);
        return r;
    }
    QString number, text;
    if (!decodeNumber(p.at(1).text, &number) || !decodeString(p.value(3).text, &text))
        return cme(3);
    if (number.size() > book.numberLength)
        return cme(26);
    const std::wstring wide = text.toStdWString();
    // The limit counts SIM bytes and not characters, so the converted length is compared rather
    // than the size of the text.
    if (ParseContactNameConvert(wide.c_str(), int(wide.size())) > book.textLength)
        return cme(24);
    // Without an index the lowest free slot is taken. All values have been checked by now, so a
    // refused command leaves the book unchanged.
    if (index == 0) {
        for (int i = 1; i <= book.capacity && index == 0; ++i) {
            if (!book.entries.contains(i))
                index = i;
        }
        if (index == 0)
            return cme(20);
    }
    if (index < 1 || index > book.capacity)
        return cme(21);
    ModemPhonebookEntry e;
    e.number = number;
    // A type not given is derived from the number: 145 with a leading plus, 129 otherwise.
    e.type = intParam(p, 2, number.startsWith(QLatin1Char('+')) ? 145 : 129);
    e.name = text;
    book.entries.insert(index, e);
    return r;
}

ModemEngine::Reply ModemEngine::packetData(const QString &name, const QString &op, const QList<Param> &p)
{
    Reply r;
    if (name == QLatin1String("+CGDCONT")) {
        if (op == QLatin1String("?")) {
            for (auto it = state.contexts.cbegin(); it != state.contexts.cend(); ++it)
                r.lines << QStringLiteral("+CGDCONT: %1,%2,%3,%4,0,0")
                               .arg(it.key())
                               .arg(q(it.value().type), q(encodeString(it.value().apn)),
                                    q(encodeString(it.value().address)));
        } else if (op == QLatin1String("=?")) {
            r.lines << QStringLiteral("+CGDCONT: (1-16),\"IP\",,,(0),(0)")
                    << QStringLiteral("+CGDCONT: (1-16),\"IPV6\",,,(0),(0)")
                    << QStringLiteral("+CGDCONT: (1-16),\"IPV4V6\",,,(0),(0)");
        } else if (op == QLatin1String("=")) {
            const int cid = intParam(p, 0);
            if (cid < 1 || cid > 16)
                return cme(3);
            // A context number alone removes the definition.
            if (p.size() == 1) {
                state.contexts.remove(cid);
                return r;
            }
            ModemPdpContext c;
            c.type = p.at(1).text.toUpper();
            // Checked and decoded into a local context first, so a refused command leaves an
            // existing definition as it was.
            if (c.type != QLatin1String("IP") && c.type != QLatin1String("IPV6") && c.type != QLatin1String("IPV4V6"))
                return cme(4);
            if (!decodeString(p.value(2).text, &c.apn) || !decodeString(p.value(3).text, &c.address))
                return cme(3);
            state.contexts.insert(cid, c);
        }
        return r;
    }
    if (name == QLatin1String("+CGAUTH")) {
        if (op == QLatin1String("?")) {
            // The password is left out of the answer.
            r.lines << QStringLiteral("+CGAUTH: 1,%1,%2").arg(state.authProtocol).arg(q(encodeString(state.authUser)));
        } else if (op == QLatin1String("=?")) {
            r.lines << QStringLiteral("+CGAUTH: (1-16),(0-2),,");
        } else if (op == QLatin1String("=")) {
            const int prot = intParam(p, 1, 0);
            if (intParam(p, 0) < 1 || prot < 0 || prot > 2)
                return cme(3);
            QString user, password;
            if (!decodeString(p.value(2).text, &user) || !decodeString(p.value(3).text, &password))
                return cme(3);
            state.authProtocol = prot;
            state.authUser = user;
            state.authPassword = password;
        }
        return r;
    }
    if (name == QLatin1String("+CGATT")) {
        if (op == QLatin1String("?")) {
            // Reports the effective state: the attach wish, the registration and an open SIM must
            // all hold. Losing the network thus reads as 0 without changing state.attached.
            r.lines << QStringLiteral("+CGATT: %1").arg(state.packetAttached() ? 1 : 0);
        } else if (op == QLatin1String("=?")) {
            r.lines << QStringLiteral("+CGATT: (0,1)");
        } else if (op == QLatin1String("=")) {
            const int want = intParam(p, 0);
            if (want != 0 && want != 1)
                return cme(3);
            if (const int blocked = simBlocked(false))
                return cme(blocked);
            if (want == 1 && !state.registered())
                return cme(30);
            setAttached(want == 1);
        }
        return r;
    }
    // +CGACT
    if (op == QLatin1String("?")) {
        for (auto it = state.contexts.cbegin(); it != state.contexts.cend(); ++it)
            r.lines << QStringLiteral("+CGACT: %1,%2").arg(it.key()).arg(state.activeContexts.value(it.key()) ? 1 : 0);
        return r;
    }
    if (op == QLatin1String("=?")) {
        r.lines << QStringLiteral("+CGACT: (0,1)");
        return r;
    }
    const int want = intParam(p, 0);
    const int cid = intParam(p, 1, 1);
    if (want != 0 && want != 1)
        return cme(3);
    // Only a defined context can be switched, and without a number context 1 is meant.
    if (!state.contexts.contains(cid))
        return cme(3);
    if (want == 1 && !state.registered())
        return cme(30);
    if (const int blocked = simBlocked(false))
        return cme(blocked);
    if (want == 1)
        setAttached(true);  // activation attaches first
    state.activeContexts[cid] = want == 1;
    // The context counts as active already while this delay runs; only the answer is late.
    // Switching off is answered at once.
    if (want == 1)
        r.delayMs = state.activateDelayMs;
    return r;
}

// A new request raises the generation, so answers to the previous one that have not been sent yet
// are dropped. A null script means the string is unknown, whereas a script without answers leaves
// the client waiting.
void ModemEngine::startUssdAnswers(const ModemUssdScript *script)
{
    const quint64 generation = ++m_ussdGeneration;
    if (!script) {
        // Nothing scripted for this string: the network does not support it.
        afterDelay(1, [this, generation] {
            if (generation == m_ussdGeneration)
                sendUssd(4, QString(), 15);
        });
        return;
    }
    int at = 0;
    for (const ModemUssdAnswer &a : script->answers) {
        // Delays add up, each counting from the answer before it: 100 and 200 ms give lines after
        // 100 and 300.
        at += a.delayMs;
        // The answer is captured by value, as the script that the caller passes does not outlive
        // its call.
        afterDelay(at, [this, a, generation] {
            if (generation == m_ussdGeneration)
                sendUssd(a.status, a.text, a.dcs);
        });
    }
}

void ModemEngine::sendUssd(int status, const QString &text, int dcs)
{
    // Only status 1 expects an answer from the user, so every other line closes the session.
    state.ussdSessionOpen = status == 1;
    // With an empty text the short form is used, as in +CUSD: 4. Statuses 0 and 1 keep the empty
    // string and the coding scheme, as in +CUSD: 0,"",15.
    if (text.isEmpty() && status != 0 && status != 1)
        unsolicited(QStringLiteral("+CUSD: %1").arg(status));
    else
        unsolicited(QStringLiteral("+CUSD: %1,%2,%3").arg(status).arg(q(encodeString(text))).arg(dcs));
}

ModemEngine::Reply ModemEngine::ussd(const QString &, const QString &op, const QList<Param> &p)
{
    Reply r;
    if (op == QLatin1String("?")) {
        r.lines << QStringLiteral("+CUSD: 1");
        return r;
    }
    if (op == QLatin1String("=?")) {
        r.lines << QStringLiteral("+CUSD: (0-2)");
        return r;
    }
    if (op != QLatin1String("="))
        return error();
    const int n = intParam(p, 0, 0);
    if (n == 2) {
        ++state.ussdCancels;
        state.ussdSessionOpen = false;
        ++m_ussdGeneration;  // scripted answers still pending are dropped
        return r;
    }
    // Without a string the command only sets the presentation, which is always on here.
    if (p.size() < 2)
        return r;
    if (const int blocked = simBlocked(false))
        return cme(blocked);
    QString text;
    if (!decodeString(p.at(1).text, &text))
        return cme(3);
    // Recorded before the script is looked up, so strings the scenario does not know can be seen
    // by a test too.
    state.ussdRequests.append(text);
    const ModemUssdScript *script = nullptr;
    for (const ModemUssdScript &s : state.ussd) {
        if (s.request == text)
            script = &s;
    }
    // Copied, because the answers start only when the reply is delivered and must not depend on
    // the scenario's list staying in place until then.
    const ModemUssdScript copy = script ? *script : ModemUssdScript();
    const bool scripted = script != nullptr;
    // The session counts as open from the request on, not from the first line of the network.
    state.ussdSessionOpen = true;
    r.after = [this, copy, scripted] { startUssdAnswers(scripted ? &copy : nullptr); };
    return r;
}

// There is one pending command at a time and a new one replaces it. The raised generation calls
// off a session end scheduled before it.
void ModemEngine::pushProactiveCommand(int number, const QString &text)
{
    ++m_stkGeneration;
    m_stkPending = number;
    m_stkPendingText = text;
    unsolicited(QStringLiteral("$STKPEND: %1").arg(number));
}

ModemEngine::Reply ModemEngine::toolkit(const QString &name, const QString &op, const QList<Param> &p,
                                        const QString &raw)
{
    Reply r;
    // The scenario's responses are written with the AT prefix, which runLine() has split off, so
    // it is put back for recording and comparing.
    const QString full = m_linePrefix + raw;
    // Recorded ahead of the SIM check, so a response that is then refused shows up as well.
    if (name == QLatin1String("+STGR") && op == QLatin1String("="))
        state.stkResponses.append(full);
    if (op == QLatin1String("=?") || op == QLatin1String("?"))
        return r;
    if (const int blocked = simBlocked(false))
        return cme(blocked);
    if (name == QLatin1String("+STGI")) {
        const int n = intParam(p, 0);
        if (n == 17 && !state.stkMenu.isEmpty()) {
            r.lines << state.stkMenu;
            return r;
        }
        // Fetching does not use the command up: it can be read again until +STGR answers it.
        if (m_stkPending != 0 && n == m_stkPending) {
            r.lines << m_stkPendingText;
            return r;
        }
        return cme(4);
    }
    // +STGR: the SIM's next command, when the scenario has one for exactly this answer.
    for (const ModemStkCommand &c : state.stkCommands) {
        // The whole text must agree apart from case, so a different result or item number is a
        // different answer.
        if (c.response.compare(full, Qt::CaseInsensitive) == 0) {
            const ModemStkCommand next = c;
            r.after = [this, next] {
                afterDelay(1, [this, next] { pushProactiveCommand(next.number, next.text); });
            };
            break;
        }
    }
    // Without one, the terminal response to the pending command was the session's last (or the
    // user ended the session, result 16): the SIM ends it. A menu choice answers no command and
    // ends nothing.
    const int answered = intParam(p, 0);
    if (m_stkPending != 0 && answered == m_stkPending) {
        m_stkPending = 0;
        m_stkPendingText.clear();
        // Sent only when no scripted command follows, and not in reply to the end of session
        // itself, which would otherwise announce itself for ever.
        if (!r.after && answered != kStkEndSession) {
            // Read now and compared after the delay, so any push or reset in between shows.
            const quint64 generation = m_stkGeneration;
            r.after = [this, generation] {
                afterDelay(1, [this, generation] {
                    // A command announced meanwhile (or a reset) carries the session on.
                    if (generation == m_stkGeneration)
                        pushProactiveCommand(kStkEndSession, QStringLiteral("+STGI: %1").arg(kStkEndSession));
                });
            };
        }
    }
    return r;
}

ModemEngine::Reply ModemEngine::own(const QString &name, const QString &op, const QList<Param> &p)
{
    Reply r;
    if (name == QLatin1String("$ECMAUTO")) {
        if (op == QLatin1String("?"))
            r.lines << QStringLiteral("$ECMAUTO: %1").arg(state.ecmAuto);
        else if (op == QLatin1String("=")) {
            const int v = intParam(p, 0, -1);
            if (v < 0)
                return cme(3);
            state.ecmAuto = v;
        }
        return r;
    }
    if (op != QLatin1String("?"))
        return error();
    // The version texts can only be read. The last branch stands for $NVVER, the one name left in
    // the group.
    const QString value = name == QLatin1String("$CUREF")    ? state.curef
                          : name == QLatin1String("$HWVER")  ? state.hardwareVersion
                          : name == QLatin1String("$IFWVER") ? state.firmwareVersion
                                                             : state.nvVersion;
    r.lines << name + QStringLiteral(": ") + q(encodeString(value));
    return r;
}

// Takes a message from the network and either passes it to the client or stores it, as +CNMI says.
// False means that it was neither delivered nor stored.
bool ModemEngine::deliverPdu(const QByteArray &hex, int *index, QString *error)
{
    QByteArray pdu;
    // Text that is not hex leaves an empty message and is refused by the same test as a PDU that
    // does not decode.
    const SmsPdu::SmsMessage m = SmsPdu::fromHex(hex, &pdu) ? SmsPdu::decode(pdu) : SmsPdu::SmsMessage();
    if (!m.ok) {
        if (error)
            *error = QStringLiteral("not a PDU");
        return false;
    }
    // Routed straight to the client instead of stored: every class but 2 with mt 2, class 3 with mt 3.
    const int mt = m_cnmi.value(1);
    const int messageClass = dcsClass(m.dataCoding);
    // With mt 2, coding 0x00 has no class and goes out as +CMT, while 0xF2 is class 2 and is
    // stored. Types other than Deliver are stored whatever mt says.
    if (m.type == SmsPdu::MessageType::Deliver && ((mt == 2 && messageClass != 2) || (mt == 3 && messageClass == 3))) {
        if (index)
            *index = 0;
        indicate(QStringLiteral("+CMT: ,%1\r\n%2").arg(SmsPdu::tpduLength(pdu)).arg(QString::fromLatin1(SmsPdu::toHex(pdu))));
        return true;
    }
    const int at = storeMessage(SmsPdu::toHex(pdu), 0);
    if (at < 0) {
        if (error)
            *error = QStringLiteral("SIM message store full");
        return false;
    }
    if (index)
        *index = at;
    // With mt 0 the message lies in the store unannounced, and the client finds it only by
    // listing.
    if (m_cnmi.value(1) >= 1)
        indicate(QStringLiteral("+CMTI: \"SM\",%1").arg(at));
    return true;
}

// The way out for everything +CNMI governs. Held lines leave the list when +CNMI sets another
// mode, or are discarded by powerCycle(); in the other modes a running command can still defer the
// line.
void ModemEngine::indicate(const QString &line)
{
    // Mode 0 keeps new-message indications in the modem until the client asks for them.
    if (m_cnmi.value(0) == 0) {
        if (m_heldIndications.size() < kMaxHeldIndications)
            m_heldIndications.append(line);
        return;
    }
    unsolicited(line);
}
