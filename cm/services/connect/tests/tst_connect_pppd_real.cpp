// The real pppd, run as an ordinary member of group dip, with the files the PPP back end writes for a
// dial against modemsim's terminal. pppd is setuid root and keeps some options for root: they may
// only come from the peers file the installation puts under /etc/ppp/peers. Where the kernel has no
// PPP device (/dev/ppp), pppd ends with 4 once every option has passed its checks, and with 2 on an
// option error.
//
// The test runs as root (it installs peers files and gives the terminal to group dialout) and dials
// in a child: this program again, as uid 65534 with groups dip and dialout, as DeviceHost runs as
// the user.

#include "PppdNetConfigService.h"
#include "connectsublayer.h"

#include "DeviceHostRun.h"
#include "LogCapture.h"
#include "ScopedCmEnvironment.h"
#include "SkipTestProgram.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtTest/QtTest>

#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

const char kChildFlag[] = "--dial-as-user";
const QString kPppd = QStringLiteral("/usr/sbin/pppd");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One dial through the back end; the exit status of pppd, or -1 when it did not end by itself
// (it was stopped once its connect script had run, where the kernel lets pppd go that far).
int dialOnce(CConnectSublayer &sub, PppdNetConfigService *layer, const QString &port, const LogCapture &log)
{
    BLConnectionDialUp request;
    request.strModemId = port;
    request.strUserName = QStringLiteral("web");
    request.strPassword = QStringLiteral("web");
    request.strNumber = QStringLiteral("*99#");
    request.nAuthType = 1;
    if (sub.dial(request) != 0)
        return -100;
    QElapsedTimer timer;
    timer.start();
    while (layer->status() != NetConnectionStatus::Disconnected && timer.elapsed() < 120000) {
        if (log.contains(QStringLiteral("Serial connection established"))) {
            sub.disconnect();
            return -1;
        }
        QThread::msleep(20);
    }
    sub.disconnect();
    return layer->lastExitCode();
}

// The child: the back end as the user, first with the installed peers file, then with noauth moved
// from a peers file into the user's options file. Prints "first <code>" and "moved <code>".
int dialAsUser(const QStringList &args)
{
    const QString peer = args.value(0), peerWithout = args.value(1), port = args.value(2);
    ScopedCmEnvironment env;
    if (!env.isValid()
        || !QFile::copy(args.value(3), env.resourcePath() + QStringLiteral("/KVNModemService"))
        || !QFile::copy(args.value(4), env.resourcePath() + QStringLiteral("/KVN_HSPA_Modem"))) {
        std::printf("cannot prepare the user's folders\n");
        return 1;
    }
    LogCapture log;
    auto owned = std::make_unique<PppdNetConfigService>(kPppd);
    PppdNetConfigService *layer = owned.get();
    CConnectSublayer sub(std::move(owned));
    sub.setLookup(1, [] {});

    layer->setPeerName(peer);
    const int first = dialOnce(sub, layer, port, log);

    QFile options(env.userDataPath() + QStringLiteral("/ppp/") + port + QStringLiteral(".options"));
    if (!options.open(QIODevice::Append) || options.write("noauth\n") != 7) {
        std::printf("cannot change the options file\n");
        return 1;
    }
    options.close();
    layer->setPeerName(peerWithout);
    const int moved = dialOnce(sub, layer, port, log);

    for (const QString &line : log.lines())
        std::printf("log %s\n", qPrintable(line));
    std::printf("first %d\nmoved %d\n", first, moved);
    return 0;
}

// A file under /etc/ppp/peers (or /dev) that exists while the object lives.
struct ScopedSystemFile
{
    QString path;
    ~ScopedSystemFile()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};

int codeAfter(const QByteArray &output, const QByteArray &key)
{
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith(key + ' '))
            return line.mid(key.size() + 1).toInt();
    }
    return -1000;
}

} // namespace

class TestConnectPppdReal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dialAsDipMember();
};

void TestConnectPppdReal::initTestCase()
{
    if (::geteuid() != 0)
        skipTestProgram("not root: the test installs peers files under /etc/ppp/peers");
    const bool tools = QFileInfo(kPppd).isExecutable()
                       && !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty() && ::getgrnam("dip")
                       && ::getgrnam("dialout");
    if (!tools) {
        if (qEnvironmentVariableIsSet("CI"))
            QFAIL("pppd (package ppp), setpriv and the groups dip and dialout are required in CI");
        skipTestProgram("pppd, setpriv or the group dip is missing: install the Debian package ppp to run this test");
    }
}

void TestConnectPppdReal::dialAsDipMember()
{
    DeviceHostRun::Options runOptions;
    runOptions.plugins = QStringList();
    DeviceHostRun run(runOptions);
    QVERIFY2(run.startModem(), qPrintable(run.errorString()));

    // The modem's terminal under a plain port name, given to group dialout as the shipped udev rule
    // gives a real modem's ports.
    const QString terminal = QFileInfo(run.modemPath()).canonicalFilePath();
    QVERIFY(!terminal.isEmpty());
    const gid_t dialout = ::getgrnam("dialout")->gr_gid;
    const gid_t dip = ::getgrnam("dip")->gr_gid;
    QCOMPARE(::chown(QFile::encodeName(terminal).constData(), uid_t(-1), dialout), 0);
    QVERIFY(QFile::setPermissions(terminal, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                | QFileDevice::ReadGroup | QFileDevice::WriteGroup));
    const QString unique = QStringLiteral("zul-zadizo-test-%1").arg(::getpid());
    ScopedSystemFile link{QStringLiteral("/dev/ttyZulTest%1").arg(::getpid())};
    QVERIFY(QFile::link(terminal, link.path));

    // The shipped peers file, and a copy of it without noauth.
    const QByteArray shipped = readAll(QStringLiteral(PEERS_FILE));
    QVERIFY(shipped.contains("\nnoauth\n"));
    ScopedSystemFile peer{QStringLiteral("/etc/ppp/peers/") + unique};
    ScopedSystemFile peerWithout{peer.path + QStringLiteral("-without")};
    const QList<QPair<QString, QByteArray>> peers{{peer.path, shipped},
                                                  {peerWithout.path, QByteArray(shipped).replace("\nnoauth\n", "\n")}};
    for (const auto &file : peers) {
        QFile out(file.first);
        QVERIFY2(out.open(QIODevice::WriteOnly | QIODevice::NewOnly), qPrintable(file.first));
        QCOMPARE(out.write(file.second), file.second.size());
        out.close();
        QVERIFY(out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                   | QFileDevice::ReadOther));
    }

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    env.insert(QStringLiteral("HOME"), QStringLiteral("/nonexistent"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                 QStringLiteral("--groups=%1,%2").arg(dip).arg(dialout), QCoreApplication::applicationFilePath(),
                 QLatin1String(kChildFlag), unique, unique + QStringLiteral("-without"),
                 QFileInfo(link.path).fileName(), QStringLiteral(SERVICE_TOOL), QStringLiteral(CHAT_SCRIPT)});
    QVERIFY(child.waitForFinished(280000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());

    // Past every option check: without /dev/ppp, the kernel's lack is what ends it.
    const int first = codeAfter(output, "first");
    if (QFileInfo::exists(QStringLiteral("/dev/ppp")))
        QVERIFY2(first != 2 && first != -100, output.constData());
    else
        QVERIFY2(first == 4 && output.contains("/dev/ppp"), output.constData());
    // noauth from the user's file is refused.
    QVERIFY2(codeAfter(output, "moved") == 2, output.constData());
    QVERIFY2(output.contains("noauth option requires root privilege"), output.constData());
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc >= 2 && qstrcmp(argv[1], kChildFlag) == 0)
        return dialAsUser(app.arguments().mid(2));
    TestConnectPppdReal test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_connect_pppd_real.moc"
