/*
 * The tests press the real button of an UninstallWindow, with shell scripts standing in for the
 * runner. init() puts a fresh tool file into a folder shared by all cases, and the scripts add a
 * line to a record file there, so a test can count how often the runner was really started.
 * Refusals are checked both directly through toolRefusal and through the window.
 */
#include "ToolCheck.h"
#include "UninstallTexts.h"
#include "UninstallWindow.h"

#include <QtTest>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// An upper limit in milliseconds; the QTRY macros return as soon as their condition holds.
constexpr int kWait = 60000;
const uint kOtherUid = 65534;

// A runner that records each run as a line in the record file, then exits with the status.
QStringList runner(const QString &record, int status)
{
    // After sh -c the first argument is $0, here the record file. The window appends the tool's
    // path, which becomes $1, so each run writes "run" and that path. The tool itself is never
    // executed.
    return { "/bin/sh", "-c", QStringLiteral("echo \"run $1\" >> \"$0\"; exit %1").arg(status), record };
}

int runs(const QString &record)
{
    QFile f(record);
    // No record file means that nothing ran, which counts as 0.
    return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
}

QString failed()
{
    return UninstallTexts::text("IDS_UNINSTALL_FAILD");
}

} // namespace

class tst_uninstall : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_tool;
    QString m_record;
    uint m_owner = 0;

    // A private folder holding a tool that passes the checks.
    void makeTool()
    {
        QVERIFY(m_dir.isValid());
        // The folder outlives each case, and an earlier one may have changed its mode, so it is
        // set back to the owner alone.
        QVERIFY(QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_tool = m_dir.filePath("uninstall");
        m_record = m_dir.filePath("record");
        QFile::remove(m_record);
        QFile::remove(m_dir.filePath("link"));
        QFile::remove(m_tool); // a new file: an earlier case may have given the old one away
        QFile tool(m_tool);
        QVERIFY(tool.open(QIODevice::WriteOnly | QIODevice::Truncate));
        tool.write("#!/bin/sh\nexit 0\n");
        tool.close();
        // Set explicitly, because the mode of a new file depends on the umask.
        QVERIFY(::chmod(QFile::encodeName(m_tool).constData(), 0755) == 0);
        // A new file belongs to the effective user, so this uid makes the owner check pass,
        // whoever runs the tests.
        m_owner = ::geteuid();
    }

private slots:
    void init()
    {
        makeTool();
    }

    void outcomes_data()
    {
        QTest::addColumn<int>("status"); // -1: a runner that cannot start
        QTest::addColumn<QString>("message"); // empty: none, the window stays
        const QString success = UninstallTexts::text("IDS_UNINSTALL_SUCCUESS").arg("ZUL Zadizo");
        QVERIFY(success.contains("ZUL Zadizo"));
        QTest::newRow("removed") << 0 << success;
        // 126 equals UninstallWindow::kDismissed; the neighbouring 127 must already count as a
        // failure.
        QTest::newRow("dialog dismissed") << 126 << QString();
        QTest::newRow("not authorised") << 127 << failed();
        QTest::newRow("tool failed") << 1 << failed();
        QTest::newRow("runner missing") << -1 << failed();
    }

    void outcomes()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        const QStringList run = status < 0 ? QStringList { m_dir.filePath("no-such-runner") } : runner(m_record, status);
        UninstallWindow window(run, m_tool, m_owner, "ZUL Zadizo");
        QSignalSpy finished(&window, &UninstallWindow::finished);
        window.show();
        window.button()->click();
        // A runner that cannot start may have failed before click() returns, so the running state
        // is required only for the others.
        QVERIFY(window.isToolRunning() || status < 0);
        QVERIFY(!window.button()->isEnabled() || status < 0);
        if (message.isEmpty()) {
            // Silent: back to the window, and a second press asks again.
            QTRY_VERIFY_WITH_TIMEOUT(window.button()->isEnabled(), kWait);
            QVERIFY(!window.messageBox());
            QCOMPARE(runs(m_record), 1);
            window.button()->click();
            // The second press must start the runner again, which shows that the first process was
            // cleared away.
            QTRY_COMPARE_WITH_TIMEOUT(runs(m_record), 2, kWait);
            QTRY_VERIFY_WITH_TIMEOUT(window.button()->isEnabled(), kWait);
            QVERIFY(finished.isEmpty());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(window.messageBox(), kWait);
        // Only the missing runner leaves no record; the others ran exactly once.
        QCOMPARE(runs(m_record), status < 0 ? 0 : 1);
        QMessageBox *box = window.messageBox();
        QCOMPARE(box->text(), message);
        QCOMPARE(box->windowTitle(), QStringLiteral("ZUL Zadizo"));
        QCOMPARE(box->buttons().size(), 1);
        // The outcome alone must not end the program; finished() comes once, with the click on OK.
        QVERIFY(finished.isEmpty());
        box->button(QMessageBox::Ok)->click();
        QCOMPARE(finished.size(), 1);
    }

    void unsafeToolsAreRefusedWithoutRunning_data()
    {
        // Either a single word or a target with an octal mode. Each mode sets just one of the two
        // forbidden write bits, so 0757 tests others and 0775 tests the group.
        QTest::addColumn<QString>("change");
        QTest::newRow("missing") << "missing";
        QTest::newRow("world-writable tool") << "tool 0757";
        QTest::newRow("group-writable tool") << "tool 0775";
        QTest::newRow("world-writable folder") << "folder 0707";
        QTest::newRow("group-writable folder") << "folder 0770";
        QTest::newRow("owned by another user") << "owner";
    }

    void unsafeToolsAreRefusedWithoutRunning()
    {
        QFETCH(QString, change);
        uint trusted = m_owner;
        const QStringList c = change.split(' ');
        if (c.first() == "missing") {
            QVERIFY(QFile::remove(m_tool));
        } else if (c.first() == "owner") {
            // Only root can give a file away. Any other user expects a different owner instead:
            // with a tool of uid 1000 the trusted uid becomes 1001, and the check fails just the
            // same.
            if (::geteuid() == 0)
                QVERIFY(::chown(QFile::encodeName(m_tool).constData(), kOtherUid, kOtherUid) == 0);
            else
                trusted = m_owner + 1;
        } else {
            const QString path = c.first() == "tool" ? m_tool : m_dir.path();
            // The mode is read in base 8, so "0757" becomes the same value as the literal 0757.
            QVERIFY(::chmod(QFile::encodeName(path).constData(), c.at(1).toUInt(nullptr, 8)) == 0);
        }
        QVERIFY(!toolRefusal(m_tool, trusted).isEmpty());
        UninstallWindow window(runner(m_record, 0), m_tool, trusted, "ZUL Zadizo");
        window.show();
        window.button()->click();
        // The refusal is handled within the click, so the message box is there at once and no
        // waiting is needed.
        QVERIFY(!window.isToolRunning());
        QVERIFY(window.messageBox());
        QCOMPARE(window.messageBox()->text(), failed());
        QCOMPARE(runs(m_record), 0);
        QVERIFY(::chmod(QFile::encodeName(m_dir.path()).constData(), 0700) == 0);
    }

    void linkToAGoodToolIsFollowed()
    {
        // The link resolves to m_tool, so the owner and the modes examined are those of the real
        // file and its folder.
        const QString link = m_dir.filePath("link");
        QVERIFY(QFile::link(m_tool, link));
        QCOMPARE(toolRefusal(link, m_owner), QString());
    }

    void closingWithoutAToolEndsWithoutRunning()
    {
        UninstallWindow window(runner(m_record, 0), m_tool, m_owner, "ZUL Zadizo");
        QSignalSpy finished(&window, &UninstallWindow::finished);
        window.show();
        // With no tool running the close is accepted, and finished() comes from the close event
        // without any message box.
        QVERIFY(window.close());
        QCOMPARE(finished.size(), 1);
        QCOMPARE(runs(m_record), 0);
    }

    void closingWhileTheToolRunsLetsItFinish()
    {
        const QString release = m_dir.filePath("release");
        // The script loops until the release file exists, so the test decides when the tool ends.
        // $0 is that file, $1 is a filler and $2 the record.
        const QStringList slow { "/bin/sh", "-c",
                                 "while [ ! -e \"$0\" ]; do sleep 0.02; done; echo \"run $1\" >> \"$2\"; exit 0",
                                 release, "ignored", m_record };
        // The tool's path comes last, as $3.
        UninstallWindow window(slow, m_tool, m_owner, "ZUL Zadizo");
        QSignalSpy finished(&window, &UninstallWindow::finished);
        window.show();
        window.button()->click();
        QVERIFY(window.isToolRunning());
        // The close event is ignored while the process exists, so close() returns false and the
        // window stays without emitting finished().
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QVERIFY(finished.isEmpty());
        QFile f(release);
        // Creating the empty file is enough to let the script finish.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QTRY_VERIFY_WITH_TIMEOUT(window.messageBox(), kWait);
        QCOMPARE(runs(m_record), 1);
        QCOMPARE(window.messageBox()->text(), UninstallTexts::text("IDS_UNINSTALL_SUCCUESS").arg("ZUL Zadizo"));
    }

    void percentSignsAreShownUnchanged()
    {
        // The name is put into the message by a single arg() call, so the %1 inside it is not
        // replaced in turn, and %d and %s stay plain text.
        const QString name = "ZUL %1 100% %d%s";
        UninstallWindow window(runner(m_record, 0), m_tool, m_owner, name);
        window.show();
        window.button()->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.messageBox(), kWait);
        QVERIFY(window.messageBox()->text().contains(name));
        QCOMPARE(window.messageBox()->textFormat(), Qt::PlainText);
        QCOMPARE(window.windowTitle(), name);
    }

    void textsFollowTheLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("button");
        QTest::newRow("English") << "en_GB" << "Uninstall";
        QTest::newRow("German") << "de_DE" << "Deinstallieren";
        QTest::newRow("no entry: English") << "fi_FI" << "Uninstall";
    }

    void textsFollowTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, button);
        const QLocale l(locale);
        QCOMPARE(UninstallTexts::text("IDS_UNINSTALL_BUTTON", l), button);
        // The placeholder must still be there, because the window fills in the name only when it
        // shows the outcome.
        QVERIFY(UninstallTexts::text("IDS_UNINSTALL_SUCCUESS", l).contains("%1"));
        QVERIFY(!UninstallTexts::text("IDS_UNINSTALL_FAILD", l).isEmpty());
        QCOMPARE(UninstallTexts::text("IDS_OTHER", l), QString());
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so moc's output has to be included after
// it.
QTEST_MAIN(tst_uninstall)
#include "tst_uninstall.moc"
