/*
 * Writes time-stamped lines to a per-program log file, to an optional sink, or to both. Text comes
 * from the printf-style Log() or from a CLogFile object, which gathers streamed values and emits
 * them as one line when destroyed; both end in writeLine(). One mutex guards the file state, while
 * atomic flags let callers skip disabled logging without locking. The first check opens the log by
 * itself if InitLog() was not called, but not after DestroyLog().
 */
#include "CLogFile.h"

#include "CMainAppGlobal.h"
#include "CPersoManager.h"
#include "CResetRegistry.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kDefaultRotateSize = 4 * 1024 * 1024;
constexpr int kKeptOldFiles = 3;

// NotOpened lets the first log check call InitLog(). Destroyed prevents that, so late lines do not
// reopen the file.
enum class LogPhase { NotOpened, Open, Destroyed };

struct LogState
{
    // Guards all other fields; the static helpers that take a LogState expect it to be held
    // already.
    std::mutex mutex;
    LogPhase phase = LogPhase::NotOpened;
    int fd = -1;
    QString path;
    // Running count of bytes in the file, taken from fstat() on opening and then added to per
    // line, so rotation needs no system call to decide.
    qint64 size = 0;
    qint64 rotateSize = kDefaultRotateSize;
    CLogFile::Sink sink;
};

// Never destroyed: lines may still be written while static objects of other libraries go away.
LogState &state()
{
    static LogState *s = new LogState;
    return *s;
}

// Set once the opening decision is made, whether or not a file resulted; IsLogEnabled() then no
// longer takes the mutex.
std::atomic<bool> g_opened { false };
std::atomic<bool> g_fileOn { false };
std::atomic<bool> g_sinkOn { false };
std::atomic<bool> g_debugOn { false };

// A switch is on when its environment variable is 1, or its key in [SETTING] of LogFile.ini is.
bool switchedOn(const char *variable, const QString &key)
{
    // Any other value, "0" included, does not switch off; the ini file still decides.
    if (qgetenv(variable) == "1")
        return true;
    const QString ini = CMainAppGlobal::getDataPath() + QStringLiteral("/LogFile.ini");
    return CPersoManager::getLoaclIniConfig(key, QStringLiteral("SETTING"), ini) == QLatin1String("1");
}

bool loggingSwitchedOn()
{
    return switchedOn("CM_LOG", QStringLiteral("VALID"));
}

bool debugSwitchedOn()
{
    return switchedOn("CM_LOG_DEBUG", QStringLiteral("DEBUG"));
}

QString logFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/zul-zadizo/Log");
}

// Returns -1 on failure. An existing file is continued, not truncated, and its length goes to
// *size so that rotation counts old content too.
int openLogFile(const QString &path, qint64 *size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        *size = st.st_size;
        // The mode given to open() applies only to a new file and is cut by the umask, so an
        // existing one is corrected here.
        if ((st.st_mode & 07777) != 0600)
            ::fchmod(fd, 0600);
    }
    return fd;
}

void closeFile(LogState &s)
{
    if (s.fd >= 0)
        ::close(s.fd);
    s.fd = -1;
    s.size = 0;
}

// name.log.2 -> name.log.3, name.log.1 -> name.log.2, name.log -> name.log.1, then a new name.log.
void rotate(LogState &s)
{
    closeFile(s);
    // Highest number first, or a rename would overwrite a file not yet moved. With three kept
    // files, .2 replaces .3, then .1 becomes .2; the former .3 is lost.
    for (int i = kKeptOldFiles - 1; i >= 1; --i) {
        const QByteArray from = QFile::encodeName(s.path + QLatin1Char('.') + QString::number(i));
        const QByteArray to = QFile::encodeName(s.path + QLatin1Char('.') + QString::number(i + 1));
        ::rename(from.constData(), to.constData());
    }
    ::rename(QFile::encodeName(s.path).constData(), QFile::encodeName(s.path + QStringLiteral(".1")).constData());
    s.fd = openLogFile(s.path, &s.size);
}

// write() may accept only part of the data, so the rest is retried. Errors other than an
// interrupting signal drop the remainder silently, as there is nowhere to report them.
void writeAll(int fd, const char *data, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += n;
        length -= size_t(n);
    }
}

QByteArray timeStamp()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct tm local {};
    ::localtime_r(&now.tv_sec, &local);
    char buffer[96];
    // tm_year counts from 1900 and tm_mon from 0. Milliseconds are cut, not rounded: 123999999 ns
    // prints as 123.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  int(now.tv_nsec / 1000000));
    return QByteArray(buffer);
}

// Builds a line such as "[412:415] Source function: text" behind the time stamp, with process and
// thread id in the brackets. Formatting happens before locking, so threads wait for each other
// only during output.
void writeLine(const char *source, const char *function, const QString &text)
{
    QByteArray line = timeStamp();
    line += " [" + QByteArray::number(qint64(::getpid())) + ':' + QByteArray::number(qint64(::gettid())) + "] ";
    if (source && *source)
        line += QByteArray(source) + ' ';
    if (function && *function)
        line += QByteArray(function) + ": ";
    line += text.toUtf8();
    // A text that already carries its line end keeps it as it is.
    QByteArray bare = line;
    // The sink gets the line without any line end, while the file gets at least one.
    while (bare.endsWith('\n') || bare.endsWith('\r'))
        bare.chop(1);
    if (!line.endsWith('\n'))
        line += '\n';

    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The sink runs with the mutex held, and the mutex is not recursive: a sink that logs or calls
    // setSink() would block forever.
    if (s.sink)
        s.sink(QString::fromUtf8(bare));
    if (s.fd < 0)
        return;
    // With a limit of 100, a 30-byte line on top of 80 bytes rotates first. An empty file never
    // rotates, so a line longer than the limit is still written whole.
    if (s.size > 0 && s.size + line.size() > s.rotateSize) {
        rotate(s);
        if (s.fd < 0)
            return;
    }
    writeAll(s.fd, line.constData(), size_t(line.size()));
    s.size += line.size();
}

// Back to the state of a fresh process: no file, the next line reads the switch again.
void resetLog()
{
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    closeFile(s);
    s.path.clear();
    s.phase = LogPhase::NotOpened;
    s.rotateSize = kDefaultRotateSize;
    g_fileOn = false;
    // Together with the NotOpened phase this makes the next IsLogEnabled() run InitLog() again.
    g_opened = false;
    g_debugOn = false;
}

const bool g_resetRegistered = (CResetRegistry::add(&resetLog), true);

QByteArray executableName()
{
    return QByteArray(program_invocation_short_name);
}

} // namespace

// May be called again: the old file is closed and the switches are read anew. "tools/scan" logs to
// tools_scan.log, since a slash would otherwise name a subfolder; null or empty takes the
// executable's name.
void InitLog(const char *name)
{
    QByteArray fileName = (name && *name) ? QByteArray(name) : executableName();
    fileName.replace('/', '_');
    if (fileName.isEmpty() || fileName == "." || fileName == "..")
        fileName = "cm";
    // Read before the mutex is taken, so reading the ini file does not hold up threads that are
    // logging.
    const bool on = loggingSwitchedOn();
    g_debugOn = debugSwitchedOn();

    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    closeFile(s);
    s.path.clear();
    if (on) {
        const QString folder = logFolder();
        if (QDir().mkpath(folder)) {
            ::chmod(QFile::encodeName(folder).constData(), 0700);
            s.path = folder + QLatin1Char('/') + QFile::decodeName(fileName) + QStringLiteral(".log");
            s.fd = openLogFile(s.path, &s.size);
            if (s.fd < 0)
                s.path.clear();
        }
    }
    // Set even when logging is off or the file could not be opened, so the attempt is not repeated
    // for every line. Only another InitLog() or a reset tries again.
    s.phase = LogPhase::Open;
    g_fileOn = s.fd >= 0;
    g_opened = true;
}

// Lines go straight to write() without a buffer in this process; what this adds is waiting until
// the kernel has put them on disk.
void FlushLog()
{
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.fd >= 0)
        ::fdatasync(s.fd);
}

// Ends the file only. An installed sink keeps receiving lines, and an explicit InitLog() opens a
// file again.
void DestroyLog()
{
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.fd >= 0)
        ::fdatasync(s.fd);
    closeFile(s);
    s.path.clear();
    s.phase = LogPhase::Destroyed;
    g_fileOn = false;
}

bool IsLogEnabled()
{
    // A component that logs before (or without) InitLog gets the executable's log.
    if (!g_opened.load(std::memory_order_acquire)) {
        bool first = false;
        {
            // The lock ends with this block because InitLog() takes the same mutex and would
            // otherwise deadlock.
            LogState &s = state();
            std::lock_guard<std::mutex> lock(s.mutex);
            first = s.phase == LogPhase::NotOpened;
        }
        if (first)
            InitLog(nullptr);
        // Needed for the Destroyed phase, where InitLog() is not run and the flag might still be
        // unset.
        g_opened = true;
    }
    return g_fileOn.load(std::memory_order_relaxed) || g_sinkOn.load(std::memory_order_relaxed);
}

void Log(const char *format, ...)
{
    if (!format || !IsLogEnabled())
        return;
    char stackBuffer[512];
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf() uses up args, so a second pass for long text needs its own copy.
    va_copy(copy, args);
    const int needed = std::vsnprintf(stackBuffer, sizeof stackBuffer, format, args);
    va_end(args);
    QString text;
    // The result excludes the terminating zero: 511 characters just fit the 512 bytes, 512 take
    // the heap buffer.
    if (needed >= 0 && size_t(needed) < sizeof stackBuffer) {
        text = QString::fromUtf8(stackBuffer, needed);
    } else if (needed > 0) {
        std::vector<char> buffer(size_t(needed) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, copy);
        text = QString::fromUtf8(buffer.data(), needed);
    }
    va_end(copy);
    writeLine(nullptr, nullptr, text);
}

// Keeps five leading and two trailing characters: 15 digits such as 001010123456789 become
// 00101********89. The length stays visible.
QString maskImsi(const QString &imsi)
{
    constexpr int kShownHead = 5; // MCC and a two-digit MNC
    constexpr int kShownTail = 2;
    const int length = imsi.size();
    // Too short to be an IMSI: showing its head and tail would show most of it.
    if (length < 10)
        return QString(length, QLatin1Char('*'));
    return imsi.left(kShownHead) + QString(length - kShownHead - kShownTail, QLatin1Char('*'))
           + imsi.right(kShownTail);
}

// The debug switch alone is not enough; a file or a sink must be active too.
bool IsLogDebugEnabled()
{
    return IsLogEnabled() && g_debugOn.load(std::memory_order_relaxed);
}

// Whether the object logs is decided once here, so a switch changed while values are being
// streamed does not cut the line short. This may also open the log.
CLogFile::CLogFile(const char *source, const char *function)
    : CLogFile(source, function, IsLogEnabled())
{
}

CLogFile::CLogFile(const char *source, const char *function, bool enabled)
    : m_enabled(enabled)
    , m_source(source)
    , m_function(function)
{
}

CLogFile CLogFile::debug(const char *source, const char *function)
{
    return CLogFile(source, function, IsLogDebugEnabled());
}

// For a temporary this runs at the end of the full statement, so the streamed parts reach the log
// as one line that other threads cannot split. An enabled object with no text still writes a line.
CLogFile::~CLogFile()
{
    if (m_enabled)
        writeLine(m_source, m_function, m_text);
}

CLogFile &CLogFile::operator<<(const QString &text)
{
    if (m_enabled)
        m_text += text;
    return *this;
}

CLogFile &CLogFile::operator<<(const char *text)
{
    // A null pointer adds nothing, so callers need not test for it.
    if (m_enabled && text)
        m_text += QString::fromUtf8(text);
    return *this;
}

CLogFile &CLogFile::operator<<(const QByteArray &text)
{
    if (m_enabled)
        m_text += QString::fromUtf8(text);
    return *this;
}

CLogFile &CLogFile::operator<<(char c)
{
    // Taken as Latin-1, so bytes of a multi-byte UTF-8 character must not be streamed one by one.
    if (m_enabled)
        m_text += QLatin1Char(c);
    return *this;
}

CLogFile &CLogFile::operator<<(int value)
{
    if (m_enabled)
        m_text += QString::number(value);
    return *this;
}

CLogFile &CLogFile::operator<<(unsigned int value)
{
    if (m_enabled)
        m_text += QString::number(value);
    return *this;
}

CLogFile &CLogFile::operator<<(long value)
{
    if (m_enabled)
        m_text += QString::number(value);
    return *this;
}

CLogFile &CLogFile::operator<<(unsigned long value)
{
    if (m_enabled)
        m_text += QString::number(value);
    return *this;
}

CLogFile &CLogFile::operator<<(long long value)
{
    if (m_enabled)
        m_text += QString::number(value);
    return *this;
}

CLogFile &CLogFile::operator<<(unsigned long long value)
{
    if (m_enabled)
        m_text += QString::number(value);
    return *this;
}

CLogFile &CLogFile::operator<<(double value)
{
    // 17 significant digits let a double be read back exactly, at the price of 0.1 showing as
    // 0.10000000000000001.
    if (m_enabled)
        m_text += QString::number(value, 'g', 17);
    return *this;
}

CLogFile &CLogFile::operator<<(bool value)
{
    if (m_enabled)
        m_text += value ? QStringLiteral("true") : QStringLiteral("false");
    return *this;
}

// Object pointers without an overload of their own land here and print as an address; char
// pointers print as text.
CLogFile &CLogFile::operator<<(const void *pointer)
{
    if (m_enabled)
        m_text += QStringLiteral("0x") + QString::number(quintptr(pointer), 16);
    return *this;
}

// Returns the previous sink so that a caller can put it back later. An empty sink switches this
// output off.
CLogFile::Sink CLogFile::setSink(Sink sink)
{
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Sink previous = std::move(s.sink);
    s.sink = std::move(sink);
    // Updated under the mutex, so the flag and the sink change together for other callers of
    // setSink().
    g_sinkOn = bool(s.sink);
    return previous;
}

// Zero or less restores the default. The open file is not touched until the next line is written.
void CLogFile::setRotateSize(qint64 bytes)
{
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.rotateSize = bytes > 0 ? bytes : kDefaultRotateSize;
}

// Empty while no file is open, which covers logging switched off, a failed open and the time after
// DestroyLog().
QString CLogFile::currentFilePath()
{
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.fd >= 0 ? s.path : QString();
}
