/*
 * Checks the log through the files it leaves behind. A test typically sets up a
 * ScopedCmEnvironment, writes the switches as an ini file or environment variables, calls InitLog
 * with a name, logs some lines and reads name.log from the environment's log folder. The order
 * matters, as the switches have to be in place before InitLog, and FlushLog or DestroyLog has to
 * run before the file is read. The log is shared by the whole process, so a test that opens it
 * also closes it with DestroyLog. The masking of IMSIs is checked on its own, without a log.
 */
#include "CDataValue.h"
#include "CLogFile.h"
#include "LogCapture.h"
#include "ScopedCmEnvironment.h"

#include <QtTest/QtTest>

#include <sys/stat.h>

#include <thread>
#include <vector>

namespace {

// A file that can't be opened reads as empty, so callers can search the result for text even where
// no log file is expected.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The line end of the last line leaves an empty part after the split, which is dropped: "a\nb\n"
// gives two lines, not three. A CR before the line end stays in the line.
QList<QByteArray> fileLines(const QString &path)
{
    QList<QByteArray> lines = readAll(path).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Has to run before InitLog. The file is closed, and so written out, when ini goes out of scope. A
// failing QVERIFY leaves only this helper, not the test that called it.
void writeIni(const ScopedCmEnvironment &env, const QByteArray &content)
{
    QFile ini(env.dataPath() + QStringLiteral("/LogFile.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(content);
}

// Time, process and thread, then source, function and text.
const QRegularExpression kLinePattern(QStringLiteral(
    R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[(\d+):(\d+)\] (.*)$)"));

} // namespace

// QtTest runs a slot once for each row of its _data partner, so every row of the switch and debug
// tables gets a fresh environment and a newly opened log.
class TestLog : public QObject
{
    Q_OBJECT

private slots:
    void switchDecidesWhetherAFileIsWritten_data();
    void switchDecidesWhetherAFileIsWritten();
    void debugLinesOnlyUnderTheDebugSwitch_data();
    void debugLinesOnlyUnderTheDebugSwitch();
    void lineFormatAndStreamedValues();
    void nullNameTakesTheExecutableName();
    void destroyStopsWritingAndFlushKeepsLines();
    void rotationKeepsThreeOldFiles();
    void concurrentLinesStayWhole();
    void maskImsi_data();
    void maskImsi();
};

// A null ini or cmLog stands for a switch that is not given. The rows fix the precedence: the log
// is off by default, VALID counts only in the SETTING section, and CM_LOG=1 wins over VALID=0.
void TestLog::switchDecidesWhetherAFileIsWritten_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QByteArray>("cmLog");
    QTest::addColumn<bool>("written");

    QTest::newRow("shipped default") << QByteArray() << QByteArray() << false;
    QTest::newRow("VALID=1") << QByteArray("[SETTING]\r\nVALID=1\r\n") << QByteArray() << true;
    QTest::newRow("VALID=0") << QByteArray("[SETTING]\nVALID=0\n") << QByteArray() << false;
    QTest::newRow("VALID=1 in another section") << QByteArray("[OTHER]\nVALID=1\n") << QByteArray() << false;
    QTest::newRow("CM_LOG=1 over VALID=0") << QByteArray("[SETTING]\nVALID=0\n") << QByteArray("1") << true;
    QTest::newRow("CM_LOG=0") << QByteArray() << QByteArray("0") << false;
}

void TestLog::switchDecidesWhetherAFileIsWritten()
{
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, cmLog);
    QFETCH(bool, written);

    ScopedCmEnvironment env;
    QVERIFY(env.isValid());
    // Null and empty differ here: a null value writes no ini file at all, while an empty one would
    // create an empty file.
    if (!ini.isNull())
        writeIni(env, ini);
    if (!cmLog.isNull())
        env.setEnv("CM_LOG", cmLog);

    InitLog("switch");
    CLogFile("tst_log", __FUNCTION__) << "probe line";
    FlushLog();
    const QString path = env.logFolder() + QStringLiteral("/switch.log");
    QCOMPARE(QFile::exists(path), written);
    QCOMPARE(IsLogEnabled(), written);
    if (written) {
        QCOMPARE(CLogFile::currentFilePath(), path);
        QVERIFY(readAll(path).contains("probe line"));
        // Only the owner may read or write the log, so the permission bits must be exactly 0600.
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
    } else {
        QVERIFY(CLogFile::currentFilePath().isEmpty());
        // With the log off, the folder may be missing or may exist, but nothing may lie in it.
        QVERIFY(!QFileInfo::exists(env.logFolder()) || QDir(env.logFolder()).isEmpty());
    }
    DestroyLog();
}

void TestLog::debugLinesOnlyUnderTheDebugSwitch_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QByteArray>("cmLog");
    QTest::addColumn<QByteArray>("cmLogDebug");
    QTest::addColumn<bool>("debugWritten");

    QTest::newRow("log on, no debug switch") << QByteArray() << QByteArray("1") << QByteArray() << false;
    QTest::newRow("DEBUG=1") << QByteArray("[SETTING]\nDEBUG=1\n") << QByteArray("1") << QByteArray() << true;
    QTest::newRow("DEBUG=0") << QByteArray("[SETTING]\nDEBUG=0\n") << QByteArray("1") << QByteArray() << false;
    QTest::newRow("CM_LOG_DEBUG=1") << QByteArray() << QByteArray("1") << QByteArray("1") << true;
    // Both debug switches are on and CM_LOG=0 still keeps everything out, as debug lines depend on
    // the log itself being on.
    QTest::newRow("debug without the log") << QByteArray("[SETTING]\nDEBUG=1\n") << QByteArray("0")
                                           << QByteArray("1") << false;
}

void TestLog::debugLinesOnlyUnderTheDebugSwitch()
{
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, cmLog);
    QFETCH(QByteArray, cmLogDebug);
    QFETCH(bool, debugWritten);

    ScopedCmEnvironment env;
    QVERIFY(env.isValid());
    if (!ini.isNull())
        writeIni(env, ini);
    env.setEnv("CM_LOG", cmLog);
    env.setEnv("CM_LOG_DEBUG", cmLogDebug);

    InitLog("debug");
    CLogFile("tst_log", __FUNCTION__) << "plain line";
    CLogFile::debug("tst_log", __FUNCTION__) << "debug line " << 7;
    FlushLog();
    const QByteArray text = readAll(env.logFolder() + QStringLiteral("/debug.log"));
    QCOMPARE(IsLogDebugEnabled(), debugWritten);
    QCOMPARE(text.contains("tst_log debugLinesOnlyUnderTheDebugSwitch: debug line 7"), debugWritten);
    // The plain line is the control: it must follow CM_LOG alone, whatever the debug switch says.
    QCOMPARE(text.contains("plain line"), cmLog == "1");
    DestroyLog();
}

void TestLog::lineFormatAndStreamedValues()
{
    ScopedCmEnvironment env;
    env.setEnv("CM_LOG", "1");
    InitLog("format");

    CDataValue value;
    value.mapSet("n", 7);
    // One value of each streamed kind goes into a single line. -5000000000 doesn't fit into 32
    // bits, so a narrowing on the way would show.
    CLogFile("srcname", "funcname") << "text " << 42 << ' ' << qint64(-5000000000LL) << ' ' << 2.5 << ' '
                                    << true << ' ' << QStringLiteral("\u00e9") << ' ' << value << ' '
                                    << reinterpret_cast<int *>(0xbeef0);
    CLogFile("srcname", "crlf") << "Handler: Entry.\r\n";
    Log("printf %d %s", 12, "words");
    // Shows that Log passes a long argument on in full; a cut would lose the closing "end".
    const QByteArray longText(2000, 'x');
    Log("long %s end", longText.constData());
    DestroyLog();

    // The raw bytes are needed beside the split lines because only they show the line ends. The 2
    // looked for after the CR LF is the first digit of the next line's year, so that line follows
    // directly.
    const QByteArray content = readAll(env.logFolder() + QStringLiteral("/format.log"));
    const QList<QByteArray> lines = fileLines(env.logFolder() + QStringLiteral("/format.log"));
    QCOMPARE(lines.size(), 4);

    const QRegularExpressionMatch first = kLinePattern.match(QString::fromUtf8(lines.at(0)));
    QVERIFY2(first.hasMatch(), lines.at(0).constData());
    // Group 1 of the pattern is the process id, group 2 the thread and group 3 everything after
    // the bracket.
    QCOMPARE(first.captured(1).toLongLong(), qint64(QCoreApplication::applicationPid()));
    QCOMPARE(first.captured(3), QStringLiteral("srcname funcname: text 42 -5000000000 2.5 true \u00e9 ")
                                    + value.parseToQString(0) + QStringLiteral(" 0xbeef0"));

    // A text that brings its own CR LF gets no second line end.
    QVERIFY(content.contains("srcname crlf: Handler: Entry.\r\n2"));
    QVERIFY(!content.contains("\r\n\n"));
    QVERIFY(lines.at(2).endsWith("] printf 12 words"));
    QVERIFY(lines.at(3).endsWith("] long " + longText + " end"));
}

void TestLog::nullNameTakesTheExecutableName()
{
    ScopedCmEnvironment env;
    env.setEnv("CM_LOG", "1");
    // Without a name, the file is called after the running executable, with .log appended.
    InitLog(nullptr);
    CLogFile("a", "b") << "c";
    DestroyLog();
    const QString expected = env.logFolder() + QLatin1Char('/')
                             + QFileInfo(QCoreApplication::applicationFilePath()).fileName() + QStringLiteral(".log");
    QVERIFY2(QFile::exists(expected), qPrintable(expected));
}

void TestLog::destroyStopsWritingAndFlushKeepsLines()
{
    ScopedCmEnvironment env;
    env.setEnv("CM_LOG", "1");
    InitLog("destroy");
    CLogFile("a", "b") << "before";
    FlushLog();
    const QString path = env.logFolder() + QStringLiteral("/destroy.log");
    QVERIFY(readAll(path).contains("before"));
    DestroyLog();
    // Neither way of logging may reopen the file once DestroyLog has run; the calls are simply
    // without effect on it.
    CLogFile("a", "b") << "after";
    Log("after %d", 1);
    QVERIFY(!readAll(path).contains("after"));
    QVERIFY(!IsLogEnabled());

    // A capture still sees lines while no file is written.
    LogCapture capture;
    CLogFile("cap", "fn") << "captured " << 3;
    QCOMPARE(capture.linesContaining(QStringLiteral("cap fn: captured 3")).size(), 1);
    QVERIFY(!readAll(path).contains("captured"));
}

void TestLog::rotationKeepsThreeOldFiles()
{
    ScopedCmEnvironment env;
    env.setEnv("CM_LOG", "1");
    InitLog("rotate");
    CLogFile::setRotateSize(2000);
    // Each line takes more than 80 bytes, so 200 lines come to over 16000. Four files of at most
    // 2000 bytes hold 8000, which forces the oldest lines out.
    for (int i = 0; i < 200; ++i)
        CLogFile("rot", "fn") << "line " << i << ' ' << QByteArray(40, 'y');
    DestroyLog();

    const QString base = env.logFolder() + QStringLiteral("/rotate.log");
    QStringList present;
    for (const QString &suffix : { QString(), QStringLiteral(".1"), QStringLiteral(".2"), QStringLiteral(".3") }) {
        QVERIFY2(QFile::exists(base + suffix), qPrintable(base + suffix));
        // The limit holds for the finished files too, so a line that would pass it has to go into
        // the next file.
        QVERIFY(QFileInfo(base + suffix).size() <= 2000);
    }
    QVERIFY(!QFile::exists(base + QStringLiteral(".4")));
    // Newest lines in the current file, older ones in .1, the oldest gone.
    QVERIFY(readAll(base).contains("line 199 "));
    const QList<QByteArray> current = fileLines(base);
    const QList<QByteArray> previous = fileLines(base + QStringLiteral(".1"));
    QVERIFY(!previous.isEmpty() && !current.isEmpty());
    const auto lineNumber = [](const QByteArray &line) {
        const int at = line.indexOf("line ");
        return line.mid(at + 5, line.indexOf(' ', at + 5) - at - 5).toInt();
    };
    // The last line in .1 and the first in the current file must be neighbours, which shows that
    // the switch of files neither loses nor repeats a line.
    QCOMPARE(lineNumber(previous.last()) + 1, lineNumber(current.first()));
    QVERIFY(!readAll(base + QStringLiteral(".3")).contains("line 0 "));
}

void TestLog::concurrentLinesStayWhole()
{
    ScopedCmEnvironment env;
    env.setEnv("CM_LOG", "1");
    InitLog("threads");
    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // The fill letter follows from the thread number, thread 2 writing 100 times c, so
            // text mixed in from another thread can be recognised.
            for (int i = 0; i < kLines; ++i)
                CLogFile("thr", "run") << "thread " << t << " line " << i << " " << QByteArray(100, char('a' + t));
        });
    }
    // All writers must have ended before DestroyLog, or their remaining lines would be missing
    // from the count.
    for (std::thread &thread : threads)
        thread.join();
    DestroyLog();

    const QList<QByteArray> lines = fileLines(env.logFolder() + QStringLiteral("/threads.log"));
    QCOMPARE(lines.size(), kThreads * kLines);
    QSet<QByteArray> seen;
    // One letter and 99 repeats of it make the 100 written; a single foreign character in between
    // breaks the match.
    const QRegularExpression body(QStringLiteral(R"(thr run: thread (\d) line (\d+) ([a-h])\3{99}$)"));
    for (const QByteArray &line : lines) {
        QVERIFY2(kLinePattern.match(QString::fromUtf8(line)).hasMatch(), line.constData());
        const QRegularExpressionMatch m = body.match(QString::fromUtf8(line));
        QVERIFY2(m.hasMatch(), line.constData());
        QCOMPARE(m.captured(3).at(0).toLatin1(), char('a' + m.captured(1).toInt()));
        // Keys such as "2:17" name thread and line. 2400 lines in the file and 2400 different keys
        // together mean that none was lost and none written twice.
        seen.insert(m.captured(1).toLatin1() + ':' + m.captured(2).toLatin1());
    }
    QCOMPARE(seen.size(), kThreads * kLines);
}

// From 10 characters on, the first five and the last two stay and the rest turns into stars: 15
// digits keep 7 and hide 8. At 9 or fewer everything is hidden. The length never changes.
void TestLog::maskImsi_data()
{
    QTest::addColumn<QString>("imsi");
    QTest::addColumn<QString>("masked");
    QTest::newRow("15 digits") << "262011234567812" << "26201********12";
    QTest::newRow("16 characters") << "2620112345678912" << "26201*********12";
    QTest::newRow("10 digits") << "2620112312" << "26201***12";
    QTest::newRow("short: all hidden") << "123456789" << "*********";
    QTest::newRow("empty") << "" << "";
}

void TestLog::maskImsi()
{
    QFETCH(QString, imsi);
    QFETCH(QString, masked);
    // The leading :: is needed because inside the class the test slot of the same name hides the
    // function under test.
    QCOMPARE(::maskImsi(imsi), masked);
}

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
