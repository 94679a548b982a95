// What the connection manager shows: the main window's connect controls, the tray tip, the boxes
// and the ECM lock.
#include "ConnectWorld.h"

#include <CCoreBase.h>
#include <CMMessageBox.h>
#include <CTimeScale.h>
#include <CWidget.h>
#include <CZULMessageLabel.h>

namespace {

// Wraps data as a successful device reply, so a test can hand it straight to a manager handler
// without a request.
CDataValue reply(const CDataValue &data)
{
    CDataValue r(VALUE_TYPE_MAP);
    r.mapSet("IPCMSG_ERROR_CODE", CDataValue(0));
    r.mapSet("IPCMSG_RESPONSE_DATA", data);
    return r;
}

// The result code is 0 and the text empty, so only the state number can make a difference.
CDataValue report(int state)
{
    CDataValue data;
    GetDataValueFromStruct(BLConnectState{0, state, QString()}, data);
    return reply(data);
}

// Arguments are bytes per second, upload first. The rest of the struct keeps its default values.
CDataValue statistics(qint64 up, qint64 down)
{
    BLGetStatisticsCnf cnf;
    cnf.statistics.nUploadSpeed = up;
    cnf.statistics.nDownloadSpeed = down;
    CDataValue data;
    GetDataValueFromStruct(cnf, data);
    return reply(data);
}

// A language with the texts of the tray tip; the test replaces single entries.
void loadLanguage(const QString &folder, const QMap<QString, QString> &overrides = {})
{
    QMap<QString, QString> texts{
        {"IDS_SYS_TRAY_TOOLTIP_DISCONNECTED", "Disconnected"},
        {"IDS_SYS_TRAY_TOOLTIP_CONNECTING", "Connecting to %s"},
        {"IDS_SYS_TRAY_TOOLTIP_DISCONNECTING", "Disconnecting from %s"},
        {"IDS_SYS_TRAY_TOOLTIP_CONNECTED", "Connected to %s"},
        {"IDS_SYS_TRAY_TOOLTIP_CONNECT_UPSPEED", "Up: %s"},
        {"IDS_SYS_TRAY_TOOLTIP_CONNECT_DOWNSPEED", "Down: %s"},
    };
    // An override with a known id replaces the default text; one with a new id is added, which is
    // how displayTable() supplies the status texts.
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        texts.insert(it.key(), it.value());
    CDataValue en(VALUE_TYPE_MAP);
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        en.mapSet(it.key(), CDataValue(it.value()));
    CDataValue root(VALUE_TYPE_MAP);
    root.mapSet("en", en);
    // The path is the same for each call in one folder, so a second call rewrites the file and
    // loads it again, as trayTips() does to imitate a language change.
    const QString path = folder + QStringLiteral("/Language-test.xml");
    QVERIFY(root.saveFileAs(path));
    QVERIFY(CCoreBase::loadLanguageFile(path, true));
    QVERIFY(CCoreBase::selectLanguage(QStringLiteral("en")));
}

// Searches the whole tree below main and finds hidden boxes as well, so callers check visibility
// themselves.
QList<CMMessageBox *> boxes(QWidget *main)
{
    return main->findChildren<CMMessageBox *>();
}

} // namespace

// Each test builds its own ConnectWorld. Some feed replies directly into the manager's handlers,
// others let the scripted modem answer and wait for the state to change.
class TestConnectDisplay : public QObject
{
    Q_OBJECT

private slots:
    void displayTable_data();
    void displayTable();
    void cancelShowsDisconnecting();
    void dotTellsHowTheLinkEnded_data();
    void dotTellsHowTheLinkEnded();
    void trayTips();
    void trayTipFormatsAreFilledAsText_data();
    void trayTipFormatsAreFilledAsText();
    void speedTexts_data();
    void speedTexts();
    void boxesAndRedialOncePerOk();
    void ecmLockOfButtonAndProfileBody();
    void shippedTexts();
};

void TestConnectDisplay::displayTable_data()
{
    // The reported number goes into the handler; the other columns are what the window must show
    // right afterwards.
    QTest::addColumn<int>("reported");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("tip");  // the last tray tip; empty when none after the first
    const QString connectBtn = QStringLiteral("PLUGINMAIN_MAIN_CONNECTBUTTON");
    const QString disconnectBtn = QStringLiteral("PLUGINMAIN_MAIN_DISCONNECTBUTTON");
    const QString iconOff = QStringLiteral("PLUGINMAIN_MAIN_DISCONNECT_ICONLABEL");
    // State 0 is also the state at the start, so the icon keeps its first look and no new tip is
    // sent.
    QTest::newRow("0 unchanged: text only") << 0 << 0 << "Disconnected" << connectBtn
                                             << "PLUGINMAIN_MAIN_NODEVICE_ICONLABEL" << true << QString();
    // The tip ends after "to " because no dial has gone out in this test and the profile name is
    // still empty.
    QTest::newRow("1 connecting") << 1 << 1 << "Connecting" << disconnectBtn << iconOff << true
                                  << "Connecting to ";
    // No tip is expected straight after the report; the text for a connected link also holds
    // speeds, and the statistics are silenced here.
    QTest::newRow("2 connected") << 2 << 2 << "Connected" << disconnectBtn
                                 << "PLUGINMAIN_MAIN_CONNECT_ICONLABEL" << true << QString();
    // The only state in which the button is disabled: a disconnect that is under way cannot be
    // pressed again.
    QTest::newRow("3 disconnecting") << 3 << 3 << "Disconnecting" << disconnectBtn << iconOff << false
                                     << "Disconnecting from ";
    QTest::newRow("4 disconnected") << 4 << 4 << "Disconnected" << connectBtn << iconOff << true
                                    << "ZUL Zadizo\nDisconnected";
}

void TestConnectDisplay::displayTable()
{
    QFETCH(int, reported);
    QFETCH(int, state);
    QFETCH(QString, status);
    QFETCH(QString, button);
    QFETCH(QString, icon);
    QFETCH(bool, enabled);
    QFETCH(QString, tip);
    ConnectWorld w;
    // With both requests unanswered, the handler call below is the only source of state changes.
    w.device.scriptSilent("MESSAGE_CONNECT_REPORT_EVENT");
    w.device.scriptSilent("MESSAGE_CONNECT_GET_STATISTICS");
    // Loaded after the manager has set up its controls. The row for state 0 therefore passes only
    // if the handler writes the status text even when the state has not changed.
    loadLanguage(w.env.rootPath(), {{"IDS_MAIN_FRAME_STATIC_STATUS_DISCONNECTED", "Disconnected"},
                                    {"IDS_MAIN_FRAME_STATIC_STATUS_CONNECTING", "Connecting"},
                                    {"IDS_MAIN_FRAME_STATIC_STATUS_CONNECTED", "Connected"},
                                    {"IDS_MAIN_FRAME_STATIC_STATUS_DISCONNECTING", "Disconnecting"}});
    QCOMPARE(w.trayTips().size(), 1);  // initConnectUI's first tip
    // Drops the start-up tip, so the list holds only what the report causes.
    w.services.clear();
    CDataValue r = report(reported);
    w.manager->handleDialupReport(&r);
    QCOMPARE(w.state(), state);
    QCOMPARE(w.status->text(), status);
    QCOMPARE(w.button->getID(), button);
    QCOMPARE(w.icon->getID(), icon);
    QCOMPARE(w.button->isEnabled(), enabled);
    // value(0) gives an empty string for an empty list, which is what the rows without a tip
    // expect.
    QCOMPARE(w.trayTips().value(0), tip);
}

void TestConnectDisplay::cancelShowsDisconnecting()
{
    ConnectWorld w;
    loadLanguage(w.env.rootPath());
    // An unanswered dial keeps the manager in state 1, so the second press arrives while dialling.
    w.device.scriptSilent("MESSAGE_CONNECT_DIALUP");
    w.deviceAndNetworkReady();
    w.press();
    // The press does not have to send the dial at once. Waiting for the request makes sure the
    // next press cancels a dial that has really gone out.
    QTRY_COMPARE_WITH_TIMEOUT(w.requests("MESSAGE_CONNECT_DIALUP"), 1, 20000);
    w.services.clear();
    w.press();
    // The state number stays at 1 during a cancel; only the label, the button and the tip show
    // that it is ending.
    QCOMPARE(w.state(), 1);
    // loadLanguage() has no text for this id, so the label shows the id itself.
    QCOMPARE(w.status->text(), QStringLiteral("IDS_MAIN_FRAME_STATIC_STATUS_DISCONNECTING"));
    QVERIFY(!w.button->isEnabled());
    QCOMPARE(w.trayTips(), QStringList{"Disconnecting from Simnet"});
    // Rebuilding the tip (a language change) gives state 1 the connecting tip, also during a cancel.
    w.manager->setSysTrayTips();
    QCOMPARE(w.trayTips().last(), QStringLiteral("Connecting to Simnet"));
}

void TestConnectDisplay::dotTellsHowTheLinkEnded_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("icon");
    const QString idle = QStringLiteral("PLUGINMAIN_MAIN_NODEVICE_ICONLABEL");   // the look at start
    const QString failed = QStringLiteral("PLUGINMAIN_MAIN_DISCONNECT_ICONLABEL");
    // An end the user asked for returns to the look at start, while a lost link or a refused dial
    // leaves the failure icon.
    QTest::newRow("user disconnect") << "disconnect" << idle;
    QTest::newRow("user cancel while dialling") << "cancel" << idle;
    QTest::newRow("user disconnect, then a replug") << "replug" << idle;
    QTest::newRow("link lost") << "lost" << failed;
    QTest::newRow("dial refused by the service") << "refused" << failed;
}

void TestConnectDisplay::dotTellsHowTheLinkEnded()
{
    QFETCH(QString, end);
    QFETCH(QString, icon);
    ConnectWorld w;
    w.deviceAndNetworkReady();
    if (end == QLatin1String("refused")) {
        // The scripted link still goes to 2 on the first report, so that report carries nResult 1
        // with nState 2. The manager must go by the result and end in state 4.
        w.reportResult = 1;
        w.reportText = QStringLiteral("No service");
    }
    if (end == QLatin1String("cancel"))
        w.reportsUntilUp = 1000;
    w.press();
    if (end == QLatin1String("refused")) {
        QTRY_COMPARE_WITH_TIMEOUT(w.state(), 4, 20000);
    } else if (end == QLatin1String("cancel")) {
        // A report request proves that the dial was accepted and the manager is now asking for
        // progress.
        QTRY_VERIFY_WITH_TIMEOUT(w.requests("MESSAGE_CONNECT_REPORT_EVENT") >= 1, 20000);
        w.press();
        w.link = 4;   // the service gave the dial up
        QTRY_COMPARE_WITH_TIMEOUT(w.state(), 4, 20000);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(w.state(), 2, 20000);
        // Checked while connected, so the final icon is known to come from the way the link ended.
        QCOMPARE(w.icon->getID(), QStringLiteral("PLUGINMAIN_MAIN_CONNECT_ICONLABEL"));
        if (end == QLatin1String("lost"))
            w.link = 4;   // the modem dropped it: no press
        else
            w.press();
        QTRY_COMPARE_WITH_TIMEOUT(w.state(), 4, 20000);
    }
    if (end == QLatin1String("replug")) {
        // Imitates the device going away and coming back. The icon must still show the idle look
        // afterwards, and the button must be usable again.
        w.manager->enableConnect(false);
        w.manager->resetFun();
        w.deviceAndNetworkReady();
        QVERIFY(w.button->isEnabled());
    }
    QCOMPARE(w.icon->getID(), icon);
}

void TestConnectDisplay::trayTips()
{
    ConnectWorld w;
    loadLanguage(w.env.rootPath());
    w.manager->setSysTrayTips();
    QCOMPARE(w.trayTips().last(), QStringLiteral("ZUL Zadizo\nDisconnected"));
    // Tips show bits: 125 bytes/s are 1000 bit/s, "1.00 kbit/s", and 125000 bytes/s are 1000000
    // bit/s, "1.00 Mbit/s".
    w.counters.nUploadSpeed = 125;
    w.counters.nDownloadSpeed = 125000;
    w.deviceAndNetworkReady();
    w.press();
    QTRY_COMPARE_WITH_TIMEOUT(w.state(), 2, 20000);
    // Waits again after state 2, because the speeds come from a later statistics reply.
    QTRY_COMPARE_WITH_TIMEOUT(w.trayTips().last(),
                              QStringLiteral("Connected to Simnet\nUp: 1.00 kbit/s\nDown: 1.00 Mbit/s"), 20000);
    // A language change rebuilds the tip at once.
    loadLanguage(w.env.rootPath(), {{"IDS_SYS_TRAY_TOOLTIP_CONNECTED", "Verbunden mit %s"}});
    w.manager->setSysTrayTips();
    // Only the first line is compared; the speed lines follow it.
    QVERIFY(w.trayTips().last().startsWith(QStringLiteral("Verbunden mit Simnet\n")));
}

void TestConnectDisplay::trayTipFormatsAreFilledAsText_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");
    // Only the first conversion is replaced by the name; what follows stays as plain text. A
    // printf-style call would look for further arguments here.
    QTest::newRow("two %s and %n") << "%s%s%n" << "Simnet%s%n";
    // The letter does not matter: "%d" takes the name just as "%s" does.
    QTest::newRow("%d") << "%d" << "Simnet";
    // "%%" becomes one percent sign and does not use up the name, which goes to the "%s" after it.
    QTest::newRow("escaped percent") << "50%% %s" << "50% Simnet";
    QTest::newRow("well formed") << "Connecting to %s" << "Connecting to Simnet";
}

void TestConnectDisplay::trayTipFormatsAreFilledAsText()
{
    QFETCH(QString, format);
    QFETCH(QString, expected);
    ConnectWorld w;
    // The same format is set for both tips, because each is built by its own call below.
    loadLanguage(w.env.rootPath(), {{"IDS_SYS_TRAY_TOOLTIP_CONNECTING", format},
                                    {"IDS_SYS_TRAY_TOOLTIP_CONNECTED", format}});
    // Without reports the manager stays in state 1, so setSysTrayTips() uses the connecting
    // format.
    w.device.scriptSilent("MESSAGE_CONNECT_REPORT_EVENT");
    w.deviceAndNetworkReady();
    w.press();
    QTRY_COMPARE_WITH_TIMEOUT(w.requests("MESSAGE_CONNECT_DIALUP"), 1, 20000);
    // The profile name is known once the dial went out.
    w.manager->setSysTrayTips();
    QCOMPARE(w.trayTips().last(), expected);
    // Asks for the connected text directly, without a connected link, and keeps the part before
    // the first line break, leaving out the speeds.
    QCOMPARE(w.manager->getConnectedSysTrayTips().section(QLatin1Char('\n'), 0, 0), expected);
}

void TestConnectDisplay::speedTexts_data()
{
    QTest::addColumn<qint64>("bytesPerSecond");
    QTest::addColumn<QString>("line");
    // Decimal bits: 50000 bytes/s is 400 kbit/s, not 390.63 of 1024.
    QTest::newRow("0") << qint64(0) << "0.00 kbit/s";
    QTest::newRow("400 kbit/s") << qint64(50000) << "400.00 kbit/s";
    // 131072 * 8 = 1048576 bit/s, which is 1.05 when divided by 1000000; a divisor of 1024 * 1024
    // would give 1.00.
    QTest::newRow("megabits") << qint64(131072) << "1.05 Mbit/s";
    // 134217728 * 8 = 1073741824 bit/s, or 1.07 after dividing by 1000000000.
    QTest::newRow("gigabits") << qint64(134217728) << "1.07 Gbit/s";
    // A negative rate is shown as zero, without a minus sign.
    QTest::newRow("negative") << qint64(-1) << "0.00 kbit/s";
}

void TestConnectDisplay::speedTexts()
{
    QFETCH(qint64, bytesPerSecond);
    QFETCH(QString, line);
    ConnectWorld w;
    // Keeps scripted counters from replacing the values handed in below.
    w.device.scriptSilent("MESSAGE_CONNECT_GET_STATISTICS");
    loadLanguage(w.env.rootPath());
    // The download is fixed at 128 bytes/s, 1024 bit/s, which rounds to the "1.02 kbit/s" checked
    // last. It differs from each upload row, so swapped lines would be noticed.
    CDataValue r = statistics(bytesPerSecond, 128);
    w.manager->handleGetStatistics(&r);
    const QStringList lines = w.manager->getConnectedSysTrayTips().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(1), QStringLiteral("Up: ") + line);  // upload before download
    QCOMPARE(lines.at(2), QStringLiteral("Down: 1.02 kbit/s"));
}

void TestConnectDisplay::boxesAndRedialOncePerOk()
{
    ConnectWorld w;
    // Shown three times while the device is not ready.
    for (int i = 0; i < 3; ++i)
        w.press();
    // Each press makes a new box, and the earlier ones remain children of the main window.
    const QList<CMMessageBox *> made = boxes(w.main.get());
    QCOMPARE(made.size(), 3);
    for (CMMessageBox *box : made) {
        QVERIFY(box->isModal());
        QCOMPARE(box->parentWidget(), w.main.get());
    }
    // Picks the box that is on screen, since the user can only press OK there.
    CMMessageBox *redial = nullptr;
    for (CMMessageBox *box : made) {
        if (box->isVisible())
            redial = box;
    }
    QVERIFY(redial);
    CButton *ok = redial->getButton(2);
    QVERIFY(ok && redial->getButton(3));
    // No language is loaded in this test, so the button shows its text id.
    QCOMPARE(ok->text(), QStringLiteral("IDS_MAIN_FRAME_REDIAL_BUTTON_REDIAL"));

    // The device is made ready before the click, so OK leads to a dial and not to another box.
    // Requests and broadcasts are cleared so that only the effects of the click are counted.
    w.deviceAndNetworkReady();
    w.device.clearRequests();
    w.states.clear();
    ok->click();
    QVERIFY(!redial->isVisible());
    // Three boxes were made, but one OK must act as one press; a list of {1, 1} would mean that an
    // older box reacted as well.
    QCOMPARE(w.broadcastStates(), QList<int>{1});  // one press: the first-connect wait
    QTRY_COMPARE_WITH_TIMEOUT(w.state(), 2, 20000);
    // Leaves time for a second dial to show up before counting; the 3000 ms are converted by
    // CTimeScale to the time scale of the test.
    QTest::qWait(CTimeScale::interval(3000) + 50);
    QCOMPARE(w.requests("MESSAGE_CONNECT_DIALUP"), 1);
}

void TestConnectDisplay::ecmLockOfButtonAndProfileBody()
{
    ConnectWorldOptions options;
    options.ecm = true;
    options.withoutEcmSupportKey = true;
    // Made without a parent and owned by bodyOwner. It must be in the table before the world is
    // built, because the manager locks it during its start.
    CWidget *body = new CWidget(QStringLiteral("PLUGINCONNECT_PROFILE_BODY_WIDGET"), nullptr);
    std::unique_ptr<QWidget> bodyOwner(body);
    globalControlList()->insert(QStringLiteral("PLUGINCONNECT_PROFILE_BODY_WIDGET"), body);
    {
        // The inner block ends this world before the PPP one is built, since both use the same
        // control table and system settings.
        ConnectWorld w(options);
        // isHidden() is used because the main window is not shown: isVisible() would be false with
        // or without the lock.
        QVERIFY(w.button->isHidden());
        QVERIFY(!body->isEnabled());
        w.deviceAndNetworkReady();
        // The lock is lifted only some time after device and network are ready, so this has to
        // wait.
        QTRY_VERIFY_WITH_TIMEOUT(!w.button->isHidden(), 20000);
        QVERIFY(body->isEnabled());
        // A reset locks again until the modem answers once more.
        w.manager->enableConnect(false);
        w.manager->resetFun();
        QVERIFY(w.button->isHidden());
        QVERIFY(!body->isEnabled());
    }
    // PPP mode locks nothing.
    body->setEnabled(true);
    // The first world ended with the body locked, so it had to be enabled again above; otherwise
    // the last check would see that old lock.
    ConnectWorldOptions ppp;
    ppp.withoutEcmSupportKey = true;
    ConnectWorld w(ppp);
    QVERIFY(!w.button->isHidden());
    QVERIFY(body->isEnabled());
    // Removed while the body still exists, so the table does not keep a pointer to a deleted
    // widget.
    globalControlList()->remove(QStringLiteral("PLUGINCONNECT_PROFILE_BODY_WIDGET"));
}

// The shipped English texts: every id the page shows, one "%s" in each tip format.
void TestConnectDisplay::shippedTexts()
{
    CDataValue all;
    QVERIFY(all.readFile(QStringLiteral(SHIPPED_LANGUAGE)));
    const CDataValue &en = all.mapGet("en");
    const char *formats[] = { "IDS_SYS_TRAY_TOOLTIP_CONNECTING", "IDS_SYS_TRAY_TOOLTIP_DISCONNECTING",
                              "IDS_SYS_TRAY_TOOLTIP_CONNECTED", "IDS_SYS_TRAY_TOOLTIP_CONNECT_UPSPEED",
                              "IDS_SYS_TRAY_TOOLTIP_CONNECT_DOWNSPEED" };
    for (const char *id : formats) {
        const QString text = en.mapGet(id).asQString();
        // Counting "%" as well as "%s" rules out a second conversion or a "%%". "Up: %s" passes,
        // "50%% %s" does not. The id is printed on failure.
        QVERIFY2(text.count(QStringLiteral("%s")) == 1 && text.count(QLatin1Char('%')) == 1, id);
    }
    // Texts shown without filling anything in: each must exist, and a percent sign in one would
    // point to a format in the wrong place.
    const char *plain[] = { "IDS_APP_NAME", "IDS_SYS_TRAY_TOOLTIP_DISCONNECTED",
                            "IDS_MAIN_FRAME_STATIC_STATUS_DISCONNECTED", "IDS_MAIN_FRAME_STATIC_STATUS_CONNECTING",
                            "IDS_MAIN_FRAME_STATIC_STATUS_CONNECTED", "IDS_MAIN_FRAME_STATIC_STATUS_DISCONNECTING",
                            "IDS_MAIN_FRAME_REDIAL_STATIC_PROMPT_DEVICE_INVALID", "IDS_MAIN_FRAME_STATIC_PROMPT_NO_PLMN",
                            "IDS_MAIN_FRAME_REDIAL_BUTTON_REDIAL", "IDS_PROFILE_CONNECT_FAILED_WARNING",
                            "IDS_COMMON_SPEED_UNIT_KBPS", "IDS_COMMON_SPEED_UNIT_MBPS", "IDS_COMMON_STATISTIC_UNIT_KB",
                            "IDS_COMMON_STATISTIC_UNIT_MB", "IDS_COMMON_STATISTIC_UNIT_GB" };
    for (const char *id : plain)
        QVERIFY2(!en.mapGet(id).asQString().isEmpty() && !en.mapGet(id).asQString().contains(QLatin1Char('%')), id);
    QVERIFY(QFileInfo::exists(QStringLiteral(SHIPPED_CONNECT_ICON)));
}

// Supplies main() with an application object, which the widgets need. The include below is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestConnectDisplay)
#include "tst_connect_display.moc"
