// The application object and both windows against the in-process simulator, offscreen.
#include "AppFixture.h"
#include "AppSettings.h"
#include "DownloadFunction.h"
#include "SerDevThread.h"
#include "UpdateDlg.h"
#include "WizardDlg.h"
#include "stringtable.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

namespace {
// Both are set once in main and shared by all tests, so the port, the language, the recorded
// commands and the simulator's state carry over from one test to the next.
AppFixture *fixture = nullptr;
WinMsgProApp *app = nullptr;

}

// Qt Test runs these slots in the order they are declared, and the order matters. The startup test
// expects a single recorded switch command, the worker test expects the second, and the whole run
// ends with mode switching off, after which a CD-ROM arrival sends no command. A new test has to
// leave a known port behind if the ones after it rely on it.
class tst_vrexapp : public QObject
{
    Q_OBJECT

private slots:
    void startupSwitchesTheCdRomToModemMode();
    // A slot with the _data ending fills the table for the test of the same name and is not run as
    // a test itself.
    void settingsFallBackWithoutTheValue_data();
    void settingsFallBackWithoutTheValue();
    void searchPassOverDeviceFolder_data();
    void searchPassOverDeviceFolder();
    void deviceEventsUnderTheMutex();
    void devicePortNameStartsTheWorker();
    void wizardMenusAndNext();
    void updateWindowBehaviour();
    void portFieldWhileTheDeviceRestarts();
    void recoveryRunLeavesTheReplugToTheUser();
    void wholeRunThroughTheWindows();
    void aboutAndHelp();
};

// The work under test is already done when this runs, because main builds the application object
// before it starts the tests. It has to come first: later tests send further commands and change
// the port.
void tst_vrexapp::startupSwitchesTheCdRomToModemMode()
{
    QCOMPARE(fixture->scsi.cdbs, QList<QByteArray>{QByteArray::fromHex("57e412239683")});
    QCOMPARE(fixture->scsi.opened, QStringList{fixture->sysfs.devRoot() + "/sr0"});
    // The double stores a header and a command together, so the comparison of cdbs above also
    // guarantees that there is a first header.
    const sg_io_hdr_t &h = fixture->scsi.headers.front();
    QCOMPARE(h.interface_id, int('S'));
    QCOMPARE(h.dxfer_direction, SG_DXFER_FROM_DEV);
    QCOMPARE(int(h.cmd_len), 6);
    QCOMPARE(int(h.mx_sb_len), 32);
    QCOMPARE(h.dxfer_len, 192u);
    QCOMPARE(h.timeout, 10000u);
    // The switch brought up the tty before the port search ran.
    QCOMPARE(app->portPath(), fixture->port());
    QVERIFY(app->packageValid());
    QCOMPARE(app->language(), QStringLiteral("en"));
    QCOMPARE(app->platformKind(), 3);
    const QString host = app->hostFolder();
    QVERIFY(QFileInfo(host).isDir());
    // Qt gives each class of user one hexadecimal digit: 0x0700 is the current user, 0x0070 the
    // group and 0x0007 the others. The mask 0x0077 therefore covers the last two at once.
    const int permissions = int(QFileInfo(host).permissions());
    QCOMPARE(permissions & 0x0077, 0); // nothing for group and others
    QCOMPARE(permissions & 0x0700, 0x0700);
    for (const char *name : {"logo.bmp", "logo.ico", "help.pdf"})
        QVERIFY(QFile::exists(app->hostFile(QLatin1String(name))));
}

// A missing key falls back quietly, whereas a key whose value is not exactly six digits falls back
// with one warning.
void tst_vrexapp::settingsFallBackWithoutTheValue_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<bool>("warns");
    QTest::newRow("six digits") << QByteArray("spcCode=123456") << QByteArray("123456") << false;
    QTest::newRow("missing") << QByteArray("other=1") << QByteArray("482915") << false;
    QTest::newRow("five digits") << QByteArray("spcCode=12345") << QByteArray("482915") << true;
    QTest::newRow("letters") << QByteArray("spcCode=12a456") << QByteArray("482915") << true;
    QTest::newRow("seven digits") << QByteArray("spcCode=1234567") << QByteArray("482915") << true;
}

void tst_vrexapp::settingsFallBackWithoutTheValue()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, code);
    QFETCH(bool, warns);
    QTemporaryDir dir;
    const QString path = dir.filePath("vrex.conf");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[General]\n" + line + "\n");
    f.close();
    QStringList warnings;
    // The message handler is a plain function pointer, so its lambda cannot capture the list and
    // reaches it through a static. The pointer is assigned apart from its declaration because a
    // static is initialised once, while each row has a list of its own.
    static QStringList *sink;
    sink = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type == QtWarningMsg)
            sink->append(msg);
    });
    const AppSettings settings = AppSettings::load(path);
    // Put back before the first comparison: a failing one returns at once and would leave the
    // handler writing to a list that no longer exists.
    qInstallMessageHandler(previous);
    QCOMPARE(settings.spcCode, code);
    QCOMPARE(warnings.size(), warns ? 1 : 0);
    // A warning may say that the value was refused but must not repeat it. For the line with
    // letters this takes 12a456, the part after the equals sign, and looks for it in the warning.
    const QByteArray value = line.mid(line.indexOf('=') + 1);
    for (const QString &w : warnings)
        QVERIFY2(!w.contains(QString::fromLatin1(value)), qPrintable(w));
}

void tst_vrexapp::searchPassOverDeviceFolder_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected");
    const QString device29 = QStringLiteral("cu.KVNDeviceInterface-AB12CD"); // 28
    QTest::newRow("nothing") << QStringList{"ttyUSB0", "null"} << QString();
    // The name up to and including the hyphen has 22 characters, so ABC1234 brings it to 29.
    // AB12CD gives 28 and ABC12345 gives 30, and the search has to pass over both.
    QTest::newRow("29 characters") << QStringList{"cu.KVNDeviceInterface-ABC1234"} << "cu.KVNDeviceInterface-ABC1234";
    QTest::newRow("other lengths only") << QStringList{device29, "cu.KVNDeviceInterface-ABC12345"} << QString();
    // The diag name counts when no name of the right length is there; the next row has both and
    // expects the longer one.
    QTest::newRow("diag fallback") << QStringList{device29, "cu.KVNDiagInterface"} << "cu.KVNDiagInterface";
    QTest::newRow("29 wins over diag") << QStringList{"cu.KVNDeviceInterface-ABC1234", "cu.KVNDiagInterface"} << "cu.KVNDeviceInterface-ABC1234";
}

void tst_vrexapp::searchPassOverDeviceFolder()
{
    QFETCH(QStringList, files);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    // Empty plain files are enough, as the folder to search is a parameter and the expected result
    // is a bare file name.
    for (const QString &name : files) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Has to be announced before the call. Qt Test also fails the row if the message does not
    // come, so each pass is expected to print it.
    QTest::ignoreMessage(QtCriticalMsg, "Enumeration for POSIX systems is not implemented yet.");
    QCOMPARE(SerDevThread::searchPass(dir.path()), expected);
}

// The events are emitted by hand and take effect before emit returns, so each result is compared
// straight away without running the event loop.
void tst_vrexapp::deviceEventsUnderTheMutex()
{
    QSignalSpy statuses(app, &WinMsgProApp::SignalUpdateStatus);
    emit fixture->events.other();
    QCOMPARE(statuses.count(), 1);
    QCOMPARE(statuses.at(0).at(0).toString(), messageText(15));
    // Only the event is sent; the tty stays in the fake tree. The path is thus emptied by the
    // removal itself, and the arrival after it finds the same tty again.
    emit fixture->events.portRemoved();
    QCOMPARE(app->portPath(), QString());
    emit fixture->events.portArrived();
    QCOMPARE(app->portPath(), fixture->port());
    // The device port name is a field of its own; a name without the known prefixes starts nothing.
    app->setDevicePortName(QStringLiteral("ttyUSB9"));
    QCOMPARE(app->devicePortName(), QStringLiteral("ttyUSB9"));
    QCOMPARE(app->portPath(), fixture->port());
    QVERIFY(!app->isWorkerRunning());
}

// Covers the start of a run by a port name instead of a port path. The path is emptied first, so
// the request alone has nothing to start with, and the name then supplies the trigger.
void tst_vrexapp::devicePortNameStartsTheWorker()
{
    emit fixture->events.portRemoved();
    QSignalSpy statuses(app, &WinMsgProApp::SignalUpdateStatus);
    // The spy's count is checked as well as its wait, because wait notices only signals that come
    // after it has begun and the run may end sooner.
    QSignalSpy ended(app, &WinMsgProApp::SignalSetExitBtn);
    app->setStartRequest(true);
    QVERIFY(!app->isWorkerRunning()); // no port yet
    app->setDevicePortName(QStringLiteral("cu.KVNDiagInterface"));
    // The search's name starts the run, which has no port to open.
    QVERIFY(ended.count() > 0 || ended.wait(30000));
    QVERIFY(app->waitForWorker(10000));
    QCOMPARE(statuses.last().at(0).toString(), messageText(38));
    QVERIFY(!app->startRequest());
    // Leaves no port name behind for the tests that follow.
    app->setDevicePortName(QString());

    // That run ended before any restart: a CD-ROM arrival is still switched.
    QVERIFY(app->modeSwitchEnable());
    QVERIFY(fixture->sysfs.addCdRom(SimSysfs::Usb()));
    emit fixture->events.volumeArrived();
    // One command from the startup and one from this arrival. The double answers the second by
    // removing the CD-ROM and adding the tty again, which is why the port can be found just below.
    QCOMPARE(fixture->scsi.cdbs.size(), 2);
    emit fixture->events.portArrived();
    QCOMPARE(app->portPath(), fixture->port());
}

// The wizard is destroyed at the end of this test, and its destructor has the application remove
// the host folder. Checks that need the files in it belong in an earlier test.
void tst_vrexapp::wizardMenusAndNext()
{
    WizardDlg wizard(app);
    wizard.show();
    QCOMPARE(wizard.size(), QSize(500, 375));
    QVERIFY(wizard.windowFlags() & Qt::Dialog);
    QStringList texts;
    for (QAction *a : wizard.languageMenu()->actions())
        texts << a->text();
    QVERIFY(texts.contains(QStringLiteral("English")));
    QVERIFY(texts.contains(QStringLiteral("xx")));
    QVERIFY(!texts.contains(QStringLiteral("Taiwanese")));
    QVERIFY(!texts.contains(QStringLiteral("Unable")));
    QCOMPARE(texts.size(), 12); // eleven shipped languages and xx

    emit app->SignalUpdateStatus(QStringLiteral("status text"));
    QCOMPARE(wizard.statusLine()->text(), QStringLiteral("status text"));

    // Drops the pauses recorded so far, so that the count below belongs to Next alone: its loop
    // runs from 0 to 99 with one pause of 5 each, which makes 100.
    fixture->sleeper.clear();
    // The whole handler runs inside click, so the update window exists and the wizard is hidden
    // when it returns.
    wizard.nextButton()->click();
    QVERIFY(!wizard.nextButton()->isEnabled());
    QCOMPARE(fixture->sleeper.count(5), 100);
    // The message of the last stretch, from step 90 on, stays on the line after the loop.
    QCOMPARE(wizard.statusLine()->text(), messageText(7));
    QVERIFY(wizard.isHidden());
    QVERIFY(wizard.updateDlg() && wizard.updateDlg()->isVisible());
    QCOMPARE(wizard.updateDlg()->geometry(), wizard.geometry());
}

void tst_vrexapp::updateWindowBehaviour()
{
    UpdateDlg dlg(app, QRect(200, 300, 500, 375));
    dlg.show();
    QCOMPARE(dlg.versionField(0)->text(), QStringLiteral("V2.4.0-EU"));
    QCOMPARE(dlg.portField()->text(), fixture->port());
    QVERIFY(dlg.startButton()->isEnabled());

    emit fixture->events.portRemoved();
    // The event changes the application's port; the field is brought up to date by this call, so
    // the test need not wait for the window to do it.
    dlg.refreshPortField();
    QCOMPARE(dlg.portField()->text(), messageText(15));
    QCOMPARE(dlg.portField()->toolTip(), messageText(15));
    QVERIFY(!dlg.startButton()->isEnabled());
    emit fixture->events.portArrived();
    dlg.refreshPortField();
    QVERIFY(dlg.startButton()->isEnabled());

    QList<int> shown;
    // The bar does not step back: 30 after 40 still shows 40, and 50 moves it on. Zero is the
    // exception and resets it, as the check after the list shows.
    for (int value : {10, 40, 30, 50}) {
        dlg.SetProgressPos(value);
        shown << dlg.progressBar()->value();
    }
    QCOMPARE(shown, (QList<int>{10, 40, 40, 50}));
    dlg.SetProgressPos(0);
    QCOMPARE(dlg.progressBar()->value(), 0);

    // False stands for success and turns the box green; true, further down, turns it red.
    dlg.SetColor(false);
    QVERIFY(dlg.startButton()->isHidden());
    QCOMPARE(dlg.noticeBox()->palette().color(QPalette::Base), QColor(153, 204, 0));
    QCOMPARE(dlg.noticeBox()->toPlainText(), messageText(54));
    // A language change after success keeps the green box with the notice text.
    dlg.languageAction(8)->trigger();
    QCOMPARE(StringTable::instance().currentLanguage(), QStringLiteral("en"));
    // The notice was message 54 before the language change and is message 14 after it, so the
    // colour has to be kept apart from the text.
    QCOMPARE(dlg.noticeBox()->toPlainText(), messageText(14));
    QCOMPARE(dlg.noticeBox()->palette().color(QPalette::Base), QColor(153, 204, 0));
    dlg.refreshPortField();
    QVERIFY(dlg.startButton()->isHidden()); // hidden for the rest of the program
    dlg.SetColor(true);
    QCOMPARE(dlg.noticeBox()->palette().color(QPalette::Base), QColor(255, 51, 0));

    dlg.MessageBox(QStringLiteral("bad thing"));
    // The box is found by its object name while it is open, so MessageBox must return without
    // waiting for the user to close it.
    auto *box = dlg.findChild<QMessageBox *>(QStringLiteral("errorBox"));
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("ERROR"));
    QCOMPARE(box->text(), QStringLiteral("bad thing"));
    box->close();
}

// A device the run restarted is said to be restarting while its port is away, until it comes
// back or a minute of search passes has gone by.
void tst_vrexapp::portFieldWhileTheDeviceRestarts()
{
    UpdateDlg dlg(app, QRect(200, 300, 500, 375));
    dlg.show();
    // Without this call the removal below would be reported as a missing device, message 15, as it
    // is later in this test.
    app->deviceRestarting();
    emit fixture->events.portRemoved();
    dlg.refreshPortField();
    QCOMPARE(dlg.portField()->text(), deviceRestartingText());
    QCOMPARE(dlg.portField()->toolTip(), deviceRestartingText());
    QVERIFY(!dlg.startButton()->isEnabled());
    // The port back: shown, and a later removal is no restart.
    emit fixture->events.portArrived();
    dlg.refreshPortField();
    QCOMPARE(dlg.portField()->text(), fixture->port());
    emit fixture->events.portRemoved();
    dlg.refreshPortField();
    QCOMPARE(dlg.portField()->text(), messageText(15));

    // A device that never comes back (taken out while it restarted).
    app->deviceRestarting();
    // Search passes are called directly, so the minute takes no real time. After 60 of them the
    // restart is still shown; the 61st, just after the loop, gives up and the ordinary text
    // returns.
    for (int pass = 0; pass < 60; ++pass)
        dlg.StartSerchThread();
    QCOMPARE(dlg.portField()->text(), deviceRestartingText());
    dlg.StartSerchThread();
    QCOMPARE(dlg.portField()->text(), messageText(15));
    QVERIFY(!app->isDeviceRestarting());
    // Giving up ends the special text and not the search: a port that arrives late is still taken.
    emit fixture->events.portArrived();
    dlg.refreshPortField();
    QCOMPARE(dlg.portField()->text(), fixture->port());

    // Told to restart, the device never left: the wait counts from the restart, so a removal a
    // minute later is no restart.
    app->deviceRestarting();
    // Counts from 0 to 60 inclusive, which is 61 passes, so the wait has run out when the loop
    // ends although the port was never removed.
    for (int pass = 0; pass <= 60; ++pass)
        dlg.StartSerchThread();
    QVERIFY(!app->isDeviceRestarting());
    emit fixture->events.portRemoved();
    dlg.refreshPortField();
    QCOMPARE(dlg.portField()->text(), messageText(15));
    // Puts the port back, as the next test expects Start to be enabled as soon as its window is
    // shown.
    emit fixture->events.portArrived();
}

// A device found in download mode: the run writes the programmer and every image and leaves the
// replug to the user, which is no failure.
void tst_vrexapp::recoveryRunLeavesTheReplugToTheUser()
{
    UpdateDlg dlg(app, QRect(200, 300, 500, 375));
    dlg.show();
    // The mode is changed only once the simulator is back in firmware, so that a restart still
    // under way cannot undo it.
    QTRY_COMPARE_WITH_TIMEOUT(fixture->sim.mode(), DiagSim::Mode::Firmware, 10000);
    fixture->sim.setMode(DiagSim::Mode::Download);
    // The simulator keeps its images from test to test, so the run is judged by the increase.
    const int imagesBefore = fixture->sim.flash().images.size();
    QSignalSpy ended(app, &WinMsgProApp::SignalSetExitBtn);
    QSignalSpy statuses(app, &WinMsgProApp::SignalUpdateStatus);
    QVERIFY(dlg.startButton()->isEnabled());
    dlg.startButton()->click();
    QVERIFY(ended.wait(120000));
    QVERIFY(app->waitForWorker(10000));
    QCOMPARE(dlg.statusLine()->text(), replugStatusText());
    // Every report of the run is looked at, since a message 61 shown in passing would be
    // overwritten on the status line by the end.
    for (const auto &args : statuses)
        QVERIFY(args.at(0).toString() != messageText(61));
    QVERIFY(!dlg.causeLine()->isVisible());
    QCOMPARE(dlg.noticeBox()->toPlainText(), replugToFinishText());
    // A third colour, apart from the green of success (153, 204, 0) and the red of failure (255,
    // 51, 0).
    QCOMPARE(dlg.noticeBox()->palette().color(QPalette::Base), QColor(255, 204, 0));
    QCOMPARE(dlg.progressBar()->value(), 100);
    QVERIFY(dlg.exitButton()->isEnabled());
    // Unlike after a full success, Start remains, because a second run has to finish the device.
    QVERIFY(!dlg.startButton()->isHidden());
    QVERIFY(fixture->sim.flash().images.size() > imagesBefore);
    // The step stays in view through a change of language.
    dlg.languageAction(8)->trigger();
    QCOMPARE(dlg.noticeBox()->toPlainText(), replugToFinishText());

    // The device restarted; once it is back, Start is offered for the run that finishes it.
    emit fixture->events.portRemoved();
    dlg.refreshPortField();
    // The run itself announced the restart to the application, so the removal shows the restarting
    // text without a call from this test.
    QCOMPARE(dlg.portField()->text(), deviceRestartingText());
    QTRY_COMPARE_WITH_TIMEOUT(fixture->sim.mode(), DiagSim::Mode::Firmware, 10000);
    emit fixture->events.portArrived();
    dlg.refreshPortField();
    QVERIFY(dlg.startButton()->isEnabled());
}

// Follows one complete update: a start requested without a port, the run set off by the port's
// arrival, attempts to close the window meanwhile, and the state left behind.
void tst_vrexapp::wholeRunThroughTheWindows()
{
    UpdateDlg dlg(app, QRect(200, 300, 500, 375));
    dlg.show();
    const int restartsBefore = fixture->launcher.count();

    // Start pressed while no port is known: the arrival of the port starts the run.
    emit fixture->events.portRemoved();
    dlg.UpdateStart();
    QVERIFY(app->startRequest());
    QVERIFY(!app->isWorkerRunning());
    QVERIFY(!dlg.exitButton()->isEnabled());
    // Both spies exist before the port arrives, so no report of the run can be missed.
    QSignalSpy statuses(app, &WinMsgProApp::SignalUpdateStatus);
    QSignalSpy ended(app, &WinMsgProApp::SignalSetExitBtn);
    fixture->sim.setLatency(3); // a run that lasts while the window is closed
    emit fixture->events.portArrived();
    QVERIFY(app->isWorkerRunning());
    // Holds the spy by reference, so that each repeated check below also sees the reports that
    // have come in since.
    const auto reported = [&](int id) {
        for (const auto &args : statuses)
            if (args.at(0).toString() == messageText(id))
                return true;
        return false;
    };
    QTRY_VERIFY(reported(19)); // the run has taken its snapshot

    // Devices coming and going during the run do not change the port it uses.
    emit fixture->events.portRemoved();
    // The application forgets the port while the run carries on, so the run must be using the path
    // it took at its start.
    QCOMPARE(app->portPath(), QString());

    QCloseEvent programmatic;
    QApplication::sendEvent(&dlg, &programmatic);
    // An event sent by hand is not spontaneous, and a running update has to refuse this kind of
    // close as well.
    QVERIFY(!programmatic.isAccepted());
    // The window manager's close (and Alt+F4) arrives as a spontaneous close of the window.
    QVERIFY(dlg.windowHandle());
    QVERIFY(!dlg.windowHandle()->close());
    QVERIFY(dlg.isVisible());
    QVERIFY(app->isWorkerRunning());

    QVERIFY(ended.count() > 0 || ended.wait(120000));
    fixture->sim.setLatency(0);
    // Polled, because the window may take note of the end a little after the signal.
    QTRY_VERIFY(!dlg.isRunning());
    QCOMPARE(dlg.statusLine()->text(), messageText(51));
    QCOMPARE(dlg.noticeBox()->palette().color(QPalette::Base), QColor(153, 204, 0));
    QVERIFY(dlg.startButton()->isHidden());
    QVERIFY(dlg.exitButton()->isEnabled());
    QCOMPARE(dlg.progressBar()->value(), 100);
    QVERIFY(app->waitForWorker(10000));
    QVERIFY(!app->startRequest());
    QVERIFY(fixture->launcher.count() > restartsBefore);
    QVERIFY(!fixture->sim.flash().images.isEmpty());

    // After a run that restarted the device, a CD-ROM arrival is no longer switched.
    QVERIFY(!app->modeSwitchEnable());
    // The count is taken before a second CD-ROM appears as sr1 and must be the same after its
    // arrival.
    const int switches = fixture->scsi.cdbs.size();
    fixture->sysfs.addCdRom(SimSysfs::Usb(), QStringLiteral("sr1"));
    emit fixture->events.volumeArrived();
    QCOMPARE(fixture->scsi.cdbs.size(), switches);

    // The same kind of event that was refused during the run is accepted now.
    QCloseEvent afterRun;
    QApplication::sendEvent(&dlg, &afterRun);
    QVERIFY(afterRun.isAccepted());
}

void tst_vrexapp::aboutAndHelp()
{
    UpdateDlg dlg(app, QRect(0, 0, 500, 375));
    dlg.OnMenuAbout();
    auto *box = dlg.findChild<QMessageBox *>(QStringLiteral("aboutBox"));
    QVERIFY(box);
    QCOMPARE(box->text(), messageText(56) + QStringLiteral("QXR0041700 "));
    box->close();
    dlg.OnMenuHelp();
    // The help double records the path and opens nothing, so the path alone is compared.
    QCOMPARE(fixture->help.opened, QStringList{app->hostFile(QStringLiteral("help.pdf"))});
}

int main(int argc, char *argv[])
{
    // Has to be set before the application object is built, as Qt chooses its platform plugin
    // there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    AppFixture f;
    fixture = &f;
    // The object keeps pointers to the fixture's services, so it is built after the fixture and
    // deleted before the fixture goes out of scope.
    app = new WinMsgProApp(argc, argv, f.executable(), f.services);
    tst_vrexapp test;
    const int result = QTest::qExec(&test, argc, argv);
    const QString host = app->hostFolder();
    delete app;
    // The private folder goes with the application object.
    if (QFileInfo::exists(host)) {
        qCritical("host folder left behind");
        return 1;
    }
    return result;
}

#include "tst_vrexapp.moc"
