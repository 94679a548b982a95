/*
 * Runs pppd as a child process for one selected modem port and learns the link's state by polling.
 * selectConnection() picks the port, start() writes a private dial file and launches pppd with it,
 * and status(), statistics() and stop() go through processRunning(), which takes in output and
 * notices the exit. The dial file holds the password, so it is removed as soon as the end is seen
 * or forced. endedWithFailure() only returns what was recorded, so status() has to be called
 * before it.
 */
#include "PppdNetConfigService.h"

#include "PppServiceFile.h"

#include "CLogFile.h"
#include "CMainAppGlobal.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char kSource[] = "PppdNetConfigService";

// A line break in a user name or password would end its line in the dial file, and the rest would
// be read as a further pppd option.
bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// A word for the shell that pppd runs the connect command with.
QString shellQuoted(QString word)
{
    // A single quote cannot stand inside single quotes, so the word is closed, an escaped quote
    // added and the word opened again: it's becomes 'it'\''s'.
    word.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + word + QLatin1Char('\'');
}

// Reads one number from a small text file, hexadecimal with "0x" or else decimal: "0x1003" gives
// 4099. A file that cannot be opened or parsed gives 0 with ok set to false.
quint64 readNumber(const QString &path, bool *ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    if (!*ok)
        return 0;
    // 32 bytes are enough: a 64-bit number has at most 20 decimal digits.
    const QByteArray text = file.read(32).trimmed();
    return text.startsWith("0x") ? text.mid(2).toULongLong(ok, 16) : text.toULongLong(ok);
}

// A new file that only its owner can read, made so from its creation on.
bool writePrivateFile(const QString &path, const QByteArray &data)
{
    // A file left over from an earlier run has to go first, because O_EXCL below fails on an
    // existing name.
    const QByteArray name = QFile::encodeName(path);
    ::unlink(name.constData());
    // The mode is given at creation, so there is no moment at which others could open the file.
    // O_EXCL and O_NOFOLLOW refuse a link put at that name, and O_CLOEXEC keeps the descriptor out
    // of child processes.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qint64 written = 0;
    // write() may take only part of the data, so the loop goes on from where it stopped. An error
    // leaves the count short, which the check below notices.
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n <= 0)
            break;
        written += n;
    }
    // close() comes first in the condition so that it runs in every case, and its result counts
    // because a write error may surface only there.
    const bool ok = ::close(fd) == 0 && written == data.size();
    if (!ok)
        ::unlink(name.constData());
    return ok;
}

} // namespace

PppdNetConfigService::PppdNetConfigService(const QString &pppdProgram, const QString &chatProgram,
                                           const QString &classNetRoot, int stopTimeoutMs)
    : m_pppd(pppdProgram)
    , m_chat(chatProgram)
    , m_classNetRoot(classNetRoot)
    , m_stopTimeoutMs(stopTimeoutMs)
    , m_peer(PppServiceFile::peerName())
{
}

// Can block while pppd ends, for up to twice the stop timeout.
PppdNetConfigService::~PppdNetConfigService()
{
    releaseConnection();
}

// The prefix takes 4 characters and leaves 11 for the port: ttyUSB0 gives kvn-ttyUSB0. The result
// names the dial file and is passed on as ipparam; the real interface name comes from pppd's
// output.
QString PppdNetConfigService::linkName(const QString &port)
{
    // Interface names have at most 15 characters.
    return (QStringLiteral("kvn-") + port).left(15);
}

QList<NetService> PppdNetConfigService::services()
{
    QList<NetService> list;
    const QString folder = PppServiceFile::folder();
    if (folder.isEmpty())
        return list;
    // The pattern leaves out the .dial files, which lie in the same folder.
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.options")}, QDir::Files, QDir::Name);
    for (const QFileInfo &info : files) {
        QFile file(info.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString header = QString::fromUtf8(file.readLine(256)).trimmed();
        if (!header.startsWith(PppServiceFile::headerPrefix()))
            continue;
        // "port=ttyUSB0 enabled=1" gives the words "ttyUSB0" and "enabled=1"; the first is the
        // port, the others are flags.
        const QStringList words = header.mid(PppServiceFile::headerPrefix().size()).split(QLatin1Char(' '));
        const QString port = words.value(0);
        // The port in the header must match the file's name, so a copied or renamed options file
        // is not listed.
        if (!PppServiceFile::isPlainPortName(port) || info.fileName() != port + QStringLiteral(".options"))
            continue;
        NetService service;
        // The port serves as the service's id too, which is what selectConnection() expects back.
        service.id = port;
        service.underlyingInterfaceName = port;
        service.type = QStringLiteral("PPP");
        service.enabled = words.contains(QStringLiteral("enabled=1"));
        list << service;
    }
    return list;
}

// Port and interface share one name here. Only its form is checked, not whether the device exists.
QString PppdNetConfigService::interfaceForPort(const QString &port)
{
    return PppServiceFile::isPlainPortName(port) ? port : QString();
}

// The old connection is released before the new id is checked, so a failed selection leaves no
// connection at all.
bool PppdNetConfigService::selectConnection(const QString &serviceId)
{
    releaseConnection();
    if (!PppServiceFile::isPlainPortName(serviceId))
        return false;
    const QString folder = PppServiceFile::folder();
    if (folder.isEmpty() || !QFileInfo::exists(PppServiceFile::filePath(folder, serviceId)))
        return false;
    m_port = serviceId;
    return true;
}

void PppdNetConfigService::releaseConnection()
{
    endProcess();
    m_port.clear();
}

// Builds the options for one dial without touching any state. An empty result means that the
// number, user name or password was refused.
QByteArray PppdNetConfigService::dialFileText(const QVariantMap &options, const QString &chatProgram,
                                              const QString &chatScript, const QString &link)
{
    const QVariantMap ppp = options.value(QStringLiteral("PPP")).toMap();
    const QString user = ppp.value(QStringLiteral("AuthName")).toString();
    const QString password = ppp.value(QStringLiteral("AuthPassword")).toString();
    const QString number = ppp.value(QStringLiteral("CommRemoteAddress")).toString();
    static const QRegularExpression dialNumber(QRegularExpression::anchoredPattern(QStringLiteral("[0-9*#+]{1,40}")));
    // "*99#" passes; an empty number, one with letters or one of more than 40 characters does not.
    if (!dialNumber.match(number).hasMatch() || hasControlCharacter(user) || hasControlCharacter(password))
        return QByteArray();

    QString text;
    text += QStringLiteral("user ") + PppServiceFile::quoted(user) + QLatin1Char('\n');
    text += QStringLiteral("password ") + PppServiceFile::quoted(password) + QLatin1Char('\n');
    const int idle = ppp.value(QStringLiteral("DisconnectOnIdleTimer")).toInt();
    // The timer is written only when it is switched on and at least 1.
    if (ppp.value(QStringLiteral("DisconnectOnIdle")).toInt() != 0 && idle >= 1)
        text += QStringLiteral("idle %1\n").arg(idle);
    text += QStringLiteral("lcp-echo-interval %1\n").arg(ppp.value(QStringLiteral("LCPEchoInterval")).toInt());
    text += QStringLiteral("lcp-echo-failure %1\n").arg(ppp.value(QStringLiteral("LCPEchoFailure")).toInt());
    // A missing key and an empty list differ: without the key nothing is refused, with an empty
    // list all three are. A list with only PAP adds refuse-chap and refuse-mschap-v2.
    if (ppp.contains(QStringLiteral("AuthProtocol"))) {
        const QStringList allowed = ppp.value(QStringLiteral("AuthProtocol")).toStringList();
        const QList<QPair<QString, QString>> refusals{{QStringLiteral("PAP"), QStringLiteral("refuse-pap")},
                                                      {QStringLiteral("CHAP"), QStringLiteral("refuse-chap")},
                                                      {QStringLiteral("MSCHAP2"), QStringLiteral("refuse-mschap-v2")}};
        for (const auto &refusal : refusals) {
            if (!allowed.contains(refusal.first))
                text += refusal.second + QLatin1Char('\n');
        }
    }
    text += QStringLiteral("ipparam ") + PppServiceFile::quoted(link) + QLatin1Char('\n');
    // pppd runs the connect command through the shell: every word is quoted for it, and the number
    // reaches the script through chat's own substitution.
    const QString connect = shellQuoted(chatProgram) + QStringLiteral(" -v -f ") + shellQuoted(chatScript)
                            + QStringLiteral(" -T ") + shellQuoted(number);
    // Two quotings are nested: pppd takes off the outer double quotes and their backslashes, then
    // the shell takes off the single quotes around each word. The shell quoting must therefore be
    // applied first.
    text += QStringLiteral("connect ") + PppServiceFile::quoted(connect) + QLatin1Char('\n');
    return text.toUtf8();
}

// Returns true once pppd runs, which does not yet mean a connection; status() tells when the link
// is up.
bool PppdNetConfigService::start(const QVariantMap &options)
{
    if (m_port.isEmpty())
        return false;
    // Must come before the new dial file is recorded, since it deletes the file that m_dialFile
    // names.
    endProcess();
    m_lastExitCode = -1;
    const QString folder = PppServiceFile::folder();
    if (folder.isEmpty())
        return false;
    const QString link = linkName(m_port);
    const QString script = CMainAppGlobal::getResourcePath() + QLatin1Char('/')
                           + options.value(QStringLiteral("Modem")).toMap().value(QStringLiteral("ConnectionScript")).toString();
    const QByteArray text = dialFileText(options, m_chat, script, link);
    if (text.isEmpty()) {
        CLogFile(kSource, __FUNCTION__) << "dial refused: a dial number, user name or password is not acceptable";
        return false;
    }

    const QString dialFile = folder + QLatin1Char('/') + link + QStringLiteral(".dial");
    if (!writePrivateFile(dialFile, text)) {
        CLogFile(kSource, __FUNCTION__) << "cannot write the dial file " << dialFile;
        return false;
    }
    // From here on endProcess() and processRunning() are responsible for removing the file.
    m_dialFile = dialFile;

    // The user's files first, then the peers file: pppd takes root's options only from there.
    m_process.reset(new QProcess);
    // Errors and normal reports then arrive in one stream, which takeOutput() reads.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // With nodetach pppd stays this object's child; if it went to the background, QProcess would
    // take that for its end.
    m_process->start(m_pppd, {QStringLiteral("file"), PppServiceFile::filePath(folder, m_port),
                              QStringLiteral("file"), dialFile, QStringLiteral("call"), m_peer,
                              QStringLiteral("nodetach")});
    // Blocks for up to ten seconds. On failure endProcess() also removes the dial file just
    // written.
    if (!m_process->waitForStarted(10000)) {
        CLogFile(kSource, __FUNCTION__) << "cannot start " << m_pppd << ": " << m_process->errorString();
        endProcess();
        return false;
    }
    m_stopRequested = false;
    return true;
}

// "Using interface ppp0" gives "ppp0", other lines an empty string. The name becomes part of a
// path later, so the pattern admits no slash and no leading dot, and at most 15 characters.
QString PppdNetConfigService::reportedInterface(const QByteArray &line)
{
    static const QRegularExpression report(QStringLiteral("^Using interface ([A-Za-z0-9_][A-Za-z0-9_.-]{0,14})$"));
    const QRegularExpressionMatch match = report.match(QString::fromLatin1(line.trimmed()));
    return match.hasMatch() ? match.captured(1) : QString();
}

// pppd's lines go to the log, and its report of the interface is kept. pppd prints no password
// (it hides them unless told otherwise, and nothing here tells it).
void PppdNetConfigService::takeOutput()
{
    if (!m_process)
        return;
    // A read may stop in the middle of a line, so the rest stays in m_output until its line break
    // arrives: "Using inter" is kept and completed by "face ppp0".
    m_output += m_process->readAll();
    int end;
    while ((end = m_output.indexOf('\n')) >= 0) {
        const QByteArray line = m_output.left(end);
        m_output.remove(0, end + 1);
        if (line.trimmed().isEmpty())
            continue;
        CLogFile(kSource, "pppd") << QString::fromLocal8Bit(line.left(512));
        const QString name = reportedInterface(line);
        if (!name.isEmpty())
            m_interface = name;
    }
    if (m_output.size() > 4096)
        m_output.clear();  // no line of pppd's is that long
}

// The one place where pppd's own end is noticed. Output is taken in before the state is looked at,
// so the last lines before an exit still reach the log.
bool PppdNetConfigService::processRunning()
{
    if (!m_process)
        return false;
    // No event loop is needed: this takes in the output and the process's end when they came.
    m_process->waitForFinished(0);
    takeOutput();
    if (m_process->state() != QProcess::NotRunning)
        return true;
    // A dial file still on record means that this end has not been handled yet. Clearing the name
    // makes later calls skip the block, so the exit is recorded and logged once.
    if (!m_dialFile.isEmpty()) {
        m_lastExitCode = m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
        m_ended = true;
        CLogFile(kSource, __FUNCTION__) << "pppd ended with exit status " << m_lastExitCode;
        QFile::remove(m_dialFile);
        m_dialFile.clear();
    }
    return false;
}

// Ends pppd by force if need be and clears what belongs to the run, but keeps the port, so start()
// can dial again. It does nothing harmful when no process exists.
void PppdNetConfigService::endProcess()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // Asks politely first, so that pppd can hang up and restore the port; kill() follows only
        // after the timeout.
        m_process->terminate();
        if (!m_process->waitForFinished(m_stopTimeoutMs)) {
            m_process->kill();
            m_process->waitForFinished(m_stopTimeoutMs);
        }
    }
    m_process.reset();
    if (!m_dialFile.isEmpty()) {
        QFile::remove(m_dialFile);
        m_dialFile.clear();
    }
    m_interface.clear();
    m_output.clear();
    m_stopRequested = false;
    m_ended = false;
}

// A link that is already down counts as stopped. False comes back only when the process outlasts
// even kill().
bool PppdNetConfigService::stop()
{
    if (!processRunning())
        return true;
    // Set before the signal is sent, because pppd ends with a non-zero status when it is stopped,
    // and endedWithFailure() must not take that for a failure.
    m_stopRequested = true;
    m_process->terminate();
    if (!m_process->waitForFinished(m_stopTimeoutMs)) {
        m_process->kill();
        if (!m_process->waitForFinished(m_stopTimeoutMs))
            return false;
    }
    processRunning();  // removes the dial file
    return true;
}

// The order of the checks matters: an ended process is Disconnected even after a stop request, and
// a requested stop hides the state of the interface.
NetConnectionStatus PppdNetConfigService::status()
{
    if (!m_process)
        return NetConnectionStatus::Invalid;
    if (!processRunning())
        return NetConnectionStatus::Disconnected;
    if (m_stopRequested)
        return NetConnectionStatus::Disconnecting;
    if (m_interface.isEmpty())
        return NetConnectionStatus::Connecting;
    bool ok = false;
    const quint64 flags = readNumber(m_classNetRoot + QLatin1Char('/') + m_interface + QStringLiteral("/flags"), &ok);
    // Bit 0 is the kernel's "interface is up" flag: 0x1091 means Connected, 0x1090 still
    // Connecting. A flags file that cannot be read also counts as Connecting.
    return ok && (flags & 1) ? NetConnectionStatus::Connected : NetConnectionStatus::Connecting;
}

// The status is written whatever the answer. Exit 16 without a stop request gives true; exit 0, or
// exit 5 after stop(), gives false.
bool PppdNetConfigService::endedWithFailure(int *status) const
{
    *status = m_lastExitCode;
    return m_ended && !m_stopRequested && m_lastExitCode != 0;
}

// The two byte counts are left untouched unless the result is Ok.
NetStatisticsResult PppdNetConfigService::statistics(quint64 &bytesIn, quint64 &bytesOut)
{
    if (!processRunning())
        return NetStatisticsResult::NoStatistics;
    const QString base = m_classNetRoot + QLatin1Char('/') + m_interface;
    // Until pppd has named its interface, the base path would be the root folder itself, so the
    // empty name is tested as well.
    if (m_interface.isEmpty() || !QFileInfo::exists(base))
        return NetStatisticsResult::NoPppSection;
    bool ok = false;
    bytesIn = readNumber(base + QStringLiteral("/statistics/rx_bytes"), &ok);
    bytesOut = readNumber(base + QStringLiteral("/statistics/tx_bytes"), &ok);
    return NetStatisticsResult::Ok;
}
