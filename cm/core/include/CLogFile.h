#ifndef CLOGFILE_H
#define CLOGFILE_H

#include "cmcore_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <type_traits>

class CDataValue;

// Opens the process's log. A null name takes the executable's name. Logging is on when LogFile.ini of
// the data folder has VALID=1 in [SETTING] or CM_LOG=1 is set; otherwise every line is dropped cheaply.
CMCORE_EXPORT void InitLog(const char *name = nullptr);
// Pushes written lines to the disk.
CMCORE_EXPORT void FlushLog();
// Closes the log; later lines are dropped until the next InitLog.
CMCORE_EXPORT void DestroyLog();
// One printf-style line. The format is always a literal in code, never outside text.
CMCORE_EXPORT void Log(const char *format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);
// Keeps MCC, MNC and the last two digits of an IMSI: "26201*********12".
CMCORE_EXPORT QString maskImsi(const QString &imsi);
// True when a line would be written anywhere (the file or a test sink).
CMCORE_EXPORT bool IsLogEnabled();
// The debug switch, for traces written on every poll or sample: DEBUG=1 in [SETTING] of LogFile.ini or
// CM_LOG_DEBUG=1, read when the log is opened. True only while the log itself is on.
CMCORE_EXPORT bool IsLogDebugEnabled();

// One log line per temporary:  CLogFile("source", __FUNCTION__) << "text " << 42;
// The line is written when the temporary ends.
class CMCORE_EXPORT CLogFile
{
public:
    CLogFile(const char *source, const char *function);
    // A line written only under the debug switch:  CLogFile::debug("source", __FUNCTION__) << ...;
    static CLogFile debug(const char *source, const char *function);
    ~CLogFile();
    CLogFile(const CLogFile &) = delete;
    CLogFile &operator=(const CLogFile &) = delete;

    CLogFile &operator<<(const QString &text);
    CLogFile &operator<<(const char *text);
    CLogFile &operator<<(const QByteArray &text);
    CLogFile &operator<<(char c);
    CLogFile &operator<<(int value);
    CLogFile &operator<<(unsigned int value);
    CLogFile &operator<<(long value);
    CLogFile &operator<<(unsigned long value);
    CLogFile &operator<<(long long value);
    CLogFile &operator<<(unsigned long long value);
    CLogFile &operator<<(double value);
    CLogFile &operator<<(bool value);
    // Pointers as "0x" and hex, so that a pointer never silently becomes a bool.
    CLogFile &operator<<(const void *pointer);
    // A value tree in its one-line text form. A template so that this header needs only the
    // declaration of CDataValue; it is instantiated where the caller has the full type.
    template <typename T, typename = std::enable_if_t<std::is_same<T, CDataValue>::value>>
    CLogFile &operator<<(const T &value)
    {
        if (m_enabled)
            m_text += value.parseToQString(0);
        return *this;
    }

    // Test support: every line also goes to the sink, whether or not a file is written. Returns
    // the previous sink so that a capture can restore it.
    using Sink = std::function<void(const QString &line)>;
    static Sink setSink(Sink sink);
    // Test support: size at which the file is rotated (4 MiB by default).
    static void setRotateSize(qint64 bytes);
    // The file lines currently go to, empty when none.
    static QString currentFilePath();

private:
    CLogFile(const char *source, const char *function, bool enabled);

    bool m_enabled;
    const char *m_source;
    const char *m_function;
    QString m_text;
};

#endif // CLOGFILE_H
