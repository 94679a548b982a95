// The PIN page in the plug-in test host: the SIM state reactions, the reply codes of every PIN
// request, the code-entry dialog's forms and rules, and the single retry chains.
#include "MainWindowDouble.h"
#include "PluginTestHost.h"
#include "SettingsTestSupport.h"

#include <CButton.h>
#include <CCoreBase.h>
#include <CCreateObject.h>
#include <CLabel.h>
#include <CLineEdit.h>
#include <CMainAppGlobal.h>
#include <CMMessageBox.h>
#include <CTimeScale.h>
#include <CMutiLanguage.h>
#include <CRadioButton.h>
#include <CZULDialog.h>
#include <CZULDlgTitleLabel1.h>
#include <CZULDlgTitleLabel2.h>
#include <CZULMessageLabel.h>
#include <FakeDeviceHost.h>
#include <LogCapture.h>
#include <MessageCenter.h>
#include <MessageRecorder.h>
#include <ScopedCmEnvironment.h>
#include <records/PinRecords.h>

#include <LayoutCheck.h>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>

#include <memory>

using SettingsTest::control;
using SettingsTest::shownBoxes;
using SettingsTest::shownTexts;

namespace {

// Resolves the text at call time in the language then selected, so expectations follow the same
// lookup the plug-in makes. The data functions may use it as well, because QtTest runs them after
// initTestCase has started the host.
QString txt(const char *id)
{
    return localizedString(QString::fromLatin1(id));
}

// A refusal as the box tells it, with the attempts left below.
QString refused(const char *id, int left)
{
    // Builds the message, a line feed and the attempts line, so refused(id, 2) ends in "Attempts
    // left: 2". The attempts part is a literal in English, so these comparisons need the English
    // texts to be loaded and selected.
    return txt(id) + QStringLiteral("\nAttempts left: ") + QString::number(left);
}

// Packs the struct into the value a device reply carries. Both the scripted answers and the
// reports emitted by hand go through it, so the plug-in decodes the two in the same way.
CDataValue record(const BLPinCheckState &state)
{
    CDataValue value;
    GetDataValueFromStruct(state, value);
    return value;
}

// The recorder watches these names, and stateReaction walks the same array to look for messages a
// SIM state should not post. A name added here is therefore watched and checked there without
// further changes.
const char *const kModuleMessages[] = {"MESSAGE_PIN_READY", "MESSAGE_PIN_INVALID_SIM_INVALID",
                                       "MESSAGE_PIN_INVALID_NO_SIM", "MESSAGE_PIN_INVALID_LOCKED_ETERNALLY"};

} // namespace

// One plug-in instance, one fake device and one recorder serve the whole run, so tests are kept
// apart by init and cleanup and not by new objects. A typical test sets m_sim and the scripted
// replies, lets deviceReady or openForm bring the plug-in to a state, types and clicks as the user
// would, and then compares the requests, posted messages, boxes and controls. The scripts read
// m_sim when a request arrives, so changing it between two steps changes what the SIM says next.
class TestPinPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void stateReaction_data();
    void stateReaction();
    void everyReadyCheckAnnouncesTheSim();
    void nothingHappensBeforeTheDeviceIsReady();
    void checkRetryStaysSingleAndStopsAfterReset();
    void pinStateRetryStaysSingle();
    void verifyReplies_data();
    void verifyReplies();
    void pukReplies_data();
    void pukReplies();
    void changeReplies_data();
    void changeReplies();
    void enableReplies_data();
    void enableReplies();
    void theLastTryTellsTheLock_data();
    void theLastTryTellsTheLock();
    void thePinDialogComesAfterTheNotices();
    void aNoticeWaitingForTheDialogLetsItAskAgain_data();
    void aNoticeWaitingForTheDialogLetsItAskAgain();
    void theUnblockLabelFollowsTheState();
    void dialogForm_data();
    void dialogForm();
    void layoutSwitchesOnlyWhenTheFormChanges();
    void okFollowsTheTypedCodes_data();
    void okFollowsTheTypedCodes();
    void okFollowsTheRuleAfterANotice_data();
    void okFollowsTheRuleAfterANotice();
    void aResetTakesTheStepOfTheNoticeItHides();
    void cancelAsksFirstForADemandedCode_data();
    void cancelAsksFirstForADemandedCode();
    void settingsCancelClosesAtOnce();
    void aMessageReplacesTheOpenBox();
    void attemptsTextIsFilledNeverFormatted_data();
    void attemptsTextIsFilledNeverFormatted();
    void codesDoNotLinger();
    void pageFollowsTheConnectionState();
    void unplugTipStaysUntilOk();
    void stateServiceText();

private:
    void settle();
    void deviceReady();
    void openVerifyDialog(int attempts = 3);
    // The dialog of a purpose (0 verify, 1 PUK, 2 change, 3 on, 4 off) opened as the user opens it.
    void openForm(int purpose, int attempts = 3);
    void makeReady(const QString &pinState = QStringLiteral("TRUE"));
    void closeBoxes();
    void typeCodes(const QString &first, const QString &second = QString(), const QString &confirm = QString());
    void clickOk();
    int operatorCalls() const;
    QString lastOperatorText() const;

    // Scales the program's timers to a hundredth, so a retry of 1000 ms comes after 10 ms. As the
    // first of these members it is built before the device, the recorder and the host and
    // destroyed after them.
    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<FakeDeviceHost> m_device;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<PluginTestHost> m_host;
    CPluginBase *m_plugin = nullptr;
    // The SIM as the device currently reports it: its state, then the PIN attempts left, then the
    // PUK attempts left. In {2, 3, 10} the SIM demands its PIN, with 3 tries for it and 10 for the
    // PUK.
    BLPinCheckState m_sim;
    // Looked up once and kept for the run. The two-code layout only changes the identifiers of the
    // controls, not the objects, so these pointers stay right while objectName() moves between
    // PIN_DLG and PIN_DLG2.
    CZULDialog *m_dialog = nullptr;
    CLineEdit *m_first = nullptr;
    CLineEdit *m_new = nullptr;
    CLineEdit *m_confirm = nullptr;
    CButton *m_ok = nullptr;
    CButton *m_cancel = nullptr;
};

// The device and the recorder are created before the host starts, so a request or message sent
// during the start would be caught. The check for an empty request list at the end depends on that
// order.
void TestPinPage::initTestCase()
{
    QVERIFY(m_env.isValid());
    m_device.reset(new FakeDeviceHost);
    m_messages.reset(new MessageRecorder);
    for (const char *name : kModuleMessages)
        QVERIFY(m_messages->watch(name));
    m_host.reset(new PluginTestHost);
    QVERIFY(m_host->addPluginFile(QStringLiteral(PIN_PLUGIN)));
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    // The plug-in is picked by its name and not by its position in the host's list. If none
    // matches, m_plugin stays null and the check after the loop stops the run before a test can
    // use it.
    for (CPluginBase *plugin : m_host->plugins()) {
        if (plugin->pluginName() == QLatin1String("PluginPin"))
            m_plugin = plugin;
    }
    QVERIFY(m_plugin);
    QCOMPARE(m_plugin->title(), QStringLiteral("PluginPinSetting"));
    QCOMPARE(m_plugin->getGUIFileName(), QStringLiteral("/PluginPinSetting.xml"));

    // combine handed the page and its button to the settings panel.
    const auto pages = m_host->mainWindow()->settingPages();
    // Exactly one entry is expected: the page's button first and the page itself second. The null
    // check after the comparisons is needed, since two missing controls would compare equal.
    QCOMPARE(pages.size(), 1);
    QCOMPARE(pages.first().first, globalControlList()->value(QStringLiteral("PIN_BTN_PAGE")));
    QCOMPARE(pages.first().second, globalControlList()->value(QStringLiteral("PIN_WDT")));
    QVERIFY(pages.first().first && pages.first().second);

    m_dialog = control<CZULDialog>("PIN_DLG");
    m_first = control<CLineEdit>("PIN_DLG_EDT_MAIN");
    m_new = control<CLineEdit>("PIN_DLG_EDT_NEW");
    m_confirm = control<CLineEdit>("PIN_DLG_EDT_CONFIRM");
    m_ok = control<CButton>("PIN_DLG_BTN_OK");
    m_cancel = control<CButton>("PIN_DLG_BTN_CANCEL");
    QVERIFY(m_dialog && m_first && m_new && m_confirm && m_ok && m_cancel);
    // Nothing is posted and the page stays off before the device is initialised.
    QVERIFY(m_device->requests().isEmpty());
    // The constructor ends by disabling the settings controls. They stay so until a reply about
    // the SIM arrives, which has not happened yet at this point.
    QVERIFY(!control<CButton>("PIN_WDT_BTN_UNB")->isEnabled());
    QVERIFY(!control<CRadioButton>("PIN_WDT_RBT_ACT")->isEnabled());
}

// Restores the default device: a ready SIM with 3 PIN and 10 PUK attempts, its PIN check on, and
// every PIN request accepted with code 0. QtTest calls it before each test and data row. Some
// tests also call it midway, to replace a refusing or silent script by the default one.
void TestPinPage::init()
{
    m_sim = BLPinCheckState{1, 3, 10};
    // Reads m_sim when the request comes in, not when the script is set. A test can thus open the
    // dialog with one state, change m_sim, and have the next check see the new one without
    // scripting again.
    m_device->script("MESSAGE_PIN_CHECK_STATE", [this](const FakeDeviceHost::Request &, CDataValue &out) {
        out = record(m_sim);
        return 0;
    });
    m_device->script("MESSAGE_PIN_GET_STATE", 0, CDataValue(QStringLiteral("TRUE")));
    // 2 asks for the PIN's attempts, 3 for the PUK's.
    m_device->script("MESSAGE_PIN_GET_INFO", [this](const FakeDeviceHost::Request &request, CDataValue &out) {
        // The request's own value selects the counter. With m_sim at {3, 0, 10}, a request
        // carrying 3 is answered with 10 and a request carrying 2 with 0.
        GetDataValueFromStruct(BLPINInfo{request.data.asInt() == 3 ? m_sim.nPukAttemptsLeft : m_sim.nPinAttemptsLeft},
                               out);
        return 0;
    });
    for (const char *name : {"MESSAGE_PIN_VERIFY", "MESSAGE_PIN_VERIFY_PUK", "MESSAGE_PIN_CHANGE", "MESSAGE_PIN_ENABLE"})
        m_device->script(name, 0);
}

// The reset comes first, so that the plug-in stops its retries and closes its dialog before the
// queue is drained. closeBoxes then removes what a reset leaves up, such as the unplug tip. The
// records are cleared last, or late replies and requests would be counted in the next row.
void TestPinPage::cleanup()
{
    m_plugin->reset();
    closeBoxes();
    settle();
    m_device->clearRequests();
    m_messages->clear();
}

// Waits until the device has no request queued, lets the event loop deliver what is pending, then
// waits again, because a delivered reply may make the plug-in send a follow-up request. Each wait
// gives up after ten seconds. Retries that a timer will send later are not waited for.
void TestPinPage::settle()
{
    QTRY_VERIFY_WITH_TIMEOUT(m_device->queuedNames().isEmpty(), 10000);
    QCoreApplication::processEvents();
    QTRY_VERIFY_WITH_TIMEOUT(m_device->queuedNames().isEmpty(), 10000);
}

// Reports a successful device initialisation, which makes the plug-in ask for the SIM state. On
// return the reaction to the current m_sim has run, so set m_sim and the scripts before calling
// it.
void TestPinPage::deviceReady()
{
    m_device->emitReport("MESSAGE_DEVICE_INIT");
    settle();
}

// State 2 makes the SIM demand its PIN, so the dialog opens in the verify form without any click
// on the page. The attempts given end up in the dialog's text.
void TestPinPage::openVerifyDialog(int attempts)
{
    m_sim = BLPinCheckState{2, attempts, 10};
    deviceReady();
    QVERIFY(m_dialog->isVisible());
}

// Purposes 0 and 1 are demanded by the SIM and come from its state, 2 or 3. Purposes 2 to 4 are
// the user's wishes and start with a click on the page of a ready SIM.
void TestPinPage::openForm(int purpose, int attempts)
{
    if (purpose <= 1) {
        // The attempts are written to both counters, because the verify form shows those of the
        // PIN and the PUK form those of the PUK.
        m_sim = BLPinCheckState{purpose == 0 ? 2 : 3, attempts, attempts};
        deviceReady();
    } else {
        // The radio buttons report a click only when it changes the PIN check. Switching it on
        // therefore has to start from a SIM whose check is off, while changing the PIN or
        // switching the check off needs it on.
        makeReady(purpose == 3 ? QStringLiteral("FALSE") : QStringLiteral("TRUE"));
        // Set after makeReady, which puts the counter back to 3. The click below makes the plug-in
        // ask for the attempts, and that request reads the new value: openForm(3, 1) shows 1
        // attempt left.
        m_sim.nPinAttemptsLeft = attempts;
        const char *id = purpose == 2 ? "PIN_WDT_BTN_MDY" : purpose == 3 ? "PIN_WDT_RBT_ACT" : "PIN_WDT_RBT_DEA";
        qobject_cast<QAbstractButton *>(globalControlList()->value(QString::fromLatin1(id)))->click();
        settle();
    }
    QVERIFY(m_dialog->isVisible());
}

// Brings the page to a ready SIM with the PIN check on ("TRUE") or off ("FALSE"). The requests and
// messages of that run are then dropped, so counts made afterwards cover the test's own actions
// alone. The scripted PIN state stays as set until init runs again.
void TestPinPage::makeReady(const QString &pinState)
{
    m_sim = BLPinCheckState{1, 3, 10};
    m_device->script("MESSAGE_PIN_GET_STATE", 0, CDataValue(pinState));
    deviceReady();
    m_device->clearRequests();
    m_messages->clear();
}

// Hiding a box presses none of its buttons, so the step its OK would have started is not taken.
// Tests that want that step click button 2 instead.
void TestPinPage::closeBoxes()
{
    for (CMMessageBox *box : shownBoxes())
        box->hide();
}

// Sends the keys straight to the three edits, through their validator. Empty strings type nothing,
// which suits the one-code forms: the new PIN and its confirmation both keep length 0, and the
// rule accepts that when the form's minimum is 0.
void TestPinPage::typeCodes(const QString &first, const QString &second, const QString &confirm)
{
    QTest::keyClicks(m_first, first);
    QTest::keyClicks(m_new, second);
    QTest::keyClicks(m_confirm, confirm);
}

// Checks the button first, because click() on a disabled button does nothing and a later check
// would then fail far from the cause. settle() lets the request be answered and the plug-in react
// to it.
void TestPinPage::clickOk()
{
    QVERIFY(m_ok->isEnabled());
    m_ok->click();
    settle();
}

// Nothing in these tests clears the main window's calls, so the number grows over the whole run.
// Compare it with a count taken before the action, never with a fixed value.
int TestPinPage::operatorCalls() const
{
    return m_host->mainWindow()->callsNamed("MODULE_MESSAGE_MAINPLUGIN_SETOPERATORNAME").size();
}

QString TestPinPage::lastOperatorText() const
{
    const auto calls = m_host->mainWindow()->callsNamed("MODULE_MESSAGE_MAINPLUGIN_SETOPERATORNAME");
    return calls.isEmpty() ? QString() : calls.last().data.mapGet("Text").asQString();
}

// One row for each SIM state of interest, with all reactions side by side. An empty text stands
// for no message or no operator text, and purpose -1 for a dialog that stays closed.
void TestPinPage::stateReaction_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<int>("purpose");       // the dialog opened for it; -1 closed
    QTest::addColumn<QString>("posted");    // the module message besides MESSAGE_PIN_READY
    QTest::addColumn<QString>("operatorText");
    QTest::addColumn<bool>("invalidBox");

    const QString invalid = QStringLiteral("MESSAGE_PIN_INVALID_SIM_INVALID");
    // State 0 has a message and an operator text of its own. It differs in both from the invalid
    // states in the loop below, which share one message and set no operator text.
    QTest::newRow("0 no SIM") << 0 << false << -1 << "MESSAGE_PIN_INVALID_NO_SIM"
                              << "IDS_MAIN_FRAME_STATIC_NO_SIM" << true;
    QTest::newRow("1 ready") << 1 << true << -1 << "" << "" << false;
    QTest::newRow("2 PIN") << 2 << false << 0 << "" << "IDS_MAIN_FRAME_STATIC_PIN_LOCKED" << false;
    QTest::newRow("3 PUK") << 3 << false << 1 << invalid << "IDS_MAIN_FRAME_STATIC_PIN_BLOCKED" << false;
    // These states share one reaction: the SIM counts as invalid and a box says so. 99 and -1
    // stand for values outside the numbered states and must not be taken for a ready SIM.
    for (int state : {4, 5, 6, 9, 10, 11, 12, 13, 14, 15, 16, 99, -1})
        QTest::addRow("%d invalid", state) << state << false << -1 << invalid << "" << true;
    QTest::newRow("7 PIN2 ready") << 7 << true << -1 << "" << "" << false;
    QTest::newRow("8 PUK2 ready") << 8 << true << -1 << "" << "" << false;
    QTest::newRow("17 locked") << 17 << false << -1 << "MESSAGE_PIN_INVALID_LOCKED_ETERNALLY" << "SIM invalid"
                               << true;
    QTest::newRow("18 failure") << 18 << false << -1 << invalid << "SIM invalid" << true;
}

// Runs one device initialisation per state and checks all that follows from it: a single state
// check, the messages, the operator text, the dialog, the box and the page.
void TestPinPage::stateReaction()
{
    QFETCH(int, state);
    QFETCH(bool, ready);
    QFETCH(int, purpose);
    QFETCH(QString, posted);
    QFETCH(QString, operatorText);
    QFETCH(bool, invalidBox);

    const int calls = operatorCalls();
    m_sim = BLPinCheckState{state, 3, 10};
    deviceReady();

    QCOMPARE(m_device->requestsNamed("MESSAGE_PIN_CHECK_STATE").size(), 1);
    QCOMPARE(m_messages->count("MESSAGE_PIN_READY"), ready ? 1 : 0);
    // The PIN check's own state is asked for only once the SIM is ready. For the other states the
    // page would have no use for the answer.
    QCOMPARE(m_device->requestsNamed("MESSAGE_PIN_GET_STATE").size(), ready ? 1 : 0);
    QStringList others;
    // Collects the watched messages other than the ready one. Comparing the whole list, not just
    // looking for the expected name, also catches a second message that the state should not post.
    for (const char *name : kModuleMessages) {
        if (qstrcmp(name, "MESSAGE_PIN_READY") != 0 && m_messages->count(name) > 0)
            others.append(QString::fromLatin1(name));
    }
    QCOMPARE(others, posted.isEmpty() ? QStringList() : QStringList{posted});
    QCOMPARE(operatorCalls() - calls, operatorText.isEmpty() ? 0 : 1);
    if (!operatorText.isEmpty())
        QCOMPARE(lastOperatorText(), operatorText);
    QCOMPARE(m_dialog->isVisible(), purpose >= 0);
    if (purpose >= 0) {
        QVERIFY(m_dialog->isEnabled());
        const char *label = purpose == 1 ? "IDS_PIN_STATIC_CURRENT_PUK" : "IDS_PIN_STATIC_CURRENT_PIN";
        QCOMPARE(control<CLabel>("PIN_DLG_LBE_MAIN")->text(), txt(label));
        // The PUK form needs a new PIN and its confirmation, so its dialog carries the identifier
        // with the suffix 2. The verify form keeps the plain one.
        QCOMPARE(m_dialog->objectName(), purpose == 1 ? QStringLiteral("PIN_DLG2") : QStringLiteral("PIN_DLG"));
        // The attempts of the code the SIM demands: 3 for the PIN, 10 for the PUK.
        const QString attempts = QString::number(purpose == 1 ? 10 : 3);
        // Both labels get the attempts text whichever of them is shown, so the text can be read
        // here for 3 PIN attempts and 10 PUK attempts alike.
        QVERIFY(control<CLabel>("PIN_DLG_LBE_REMAIN")->text().contains(attempts));
    }
    // A SIM locked for good says so: no code will help it.
    const char *why = state == 17 ? "IDS_PIN_MSG_BOX_LOCKED_FOR_GOOD" : "IDS_MAIN_FRAME_STATIC_PROMPT_SIM_INVALID";
    QCOMPARE(shownTexts(), invalidBox ? QStringList{txt(why)} : QStringList());
    // A ready SIM opens the PIN check choice; any other leaves only unblocking.
    QCOMPARE(control<CRadioButton>("PIN_WDT_RBT_ACT")->isEnabled(), ready);
}

// makeReady has dropped its own announcement. The two counted below come from the check invoked by
// name and from the second initialisation, one each, and each ready check also asks for the PIN
// state again.
void TestPinPage::everyReadyCheckAnnouncesTheSim()
{
    makeReady();
    // The unblock button (a re-check) and a second device initialisation both announce again.
    QMetaObject::invokeMethod(m_plugin, "checkPin");
    settle();
    deviceReady();
    QCOMPARE(m_messages->count("MESSAGE_PIN_READY"), 2);
    QCOMPARE(m_device->requestsNamed("MESSAGE_PIN_GET_STATE").size(), 2);
}

// The cleanup before this test has reset the plug-in, so it starts without a ready device. The
// reports are emitted unasked, one of them a failed initialisation with code 3. The plug-in must
// answer none of them with a request, a dialog, a box or a message.
void TestPinPage::nothingHappensBeforeTheDeviceIsReady()
{
    // A failed initialisation starts nothing; replies of every name are ignored while not ready.
    m_device->emitReport("MESSAGE_DEVICE_INIT", CDataValue(), 3);
    m_sim = BLPinCheckState{2, 3, 10};
    m_device->emitReport("MESSAGE_PIN_CHECK_STATE", record(m_sim));
    m_device->emitReport("MESSAGE_PIN_VERIFY", CDataValue(), 16);
    m_device->emitReport("MESSAGE_PIN_GET_STATE", CDataValue(QStringLiteral("TRUE")));
    settle();
    QVERIFY(m_device->requests().isEmpty());
    QVERIFY(!m_dialog->isVisible());
    QVERIFY(shownBoxes().isEmpty());
    QVERIFY(m_messages->posts().isEmpty());
    QVERIFY(!control<CButton>("PIN_WDT_BTN_UNB")->isEnabled());
}

// Code 2001 makes the plug-in ask for the SIM state again after a pause. Only one such chain may
// run, however often the device reports ready, and a reset must end it.
void TestPinPage::checkRetryStaysSingleAndStopsAfterReset()
{
    m_device->script("MESSAGE_PIN_CHECK_STATE", 2001);
    deviceReady();
    // 1000 ms scaled to 10 ms: the chain runs; a second device-ready reply must not double it.
    QTRY_VERIFY(m_device->requestsNamed("MESSAGE_PIN_CHECK_STATE").size() >= 3);
    m_plugin->reset();
    deviceReady();
    // Twenty resets and initialisations follow each other without a pause, so a retry timer left
    // over from one round would still be pending in the next. If such timers survived, the chains
    // would add up and the count below would rise far over its limit.
    for (int i = 0; i < 20; ++i) {
        m_plugin->reset();
        m_device->emitReport("MESSAGE_DEVICE_INIT");
    }
    settle();
    m_device->clearRequests();
    QTest::qWait(300);   // 30 retry periods
    const int count = m_device->requestsNamed("MESSAGE_PIN_CHECK_STATE").size();
    // One chain makes at most about 30 requests in 300 ms at 10 ms each, and the limit of 32
    // leaves a little room. Two chains could reach about 60. The lower bound is only 5, so that a
    // slow machine does not fail the test.
    QVERIFY2(count >= 5 && count <= 32, qPrintable(QString::number(count)));

    m_plugin->reset();
    settle();
    // Five retry periods pass before the list is cleared, so that anything already on its way has
    // arrived. The ten periods after it must then bring no request at all.
    QTest::qWait(50);
    m_device->clearRequests();
    QTest::qWait(100);
    QVERIFY(m_device->requests().isEmpty());
}

// The same rule for the second retry chain, the one that asks for the PIN state. The SIM check
// itself succeeds here, so each of the ten calls below asks for the PIN state anew and could start
// another chain.
void TestPinPage::pinStateRetryStaysSingle()
{
    m_device->script("MESSAGE_PIN_GET_STATE", 2001);
    deviceReady();
    for (int i = 0; i < 10; ++i)
        QMetaObject::invokeMethod(m_plugin, "checkPin");   // each ready check asks again
    settle();
    m_device->clearRequests();
    QTest::qWait(300);
    // The bounds are reckoned as for the state check: about 30 periods of 10 ms fit into the wait,
    // and a second chain would go well over 32.
    const int count = m_device->requestsNamed("MESSAGE_PIN_GET_STATE").size();
    QVERIFY2(count >= 5 && count <= 32, qPrintable(QString::number(count)));
}

// Sorts the reply codes by what the user sees. 16 and 20 show a box with the attempts left, the
// next group shows the same text without them, and the last group, which includes success, shows
// no box and leads straight to a new check.
void TestPinPage::verifyReplies_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("failureBox");   // else: the dialog closes (non-zero) and the SIM is checked at once
    QTest::addColumn<bool>("wrongPin");     // told with the attempts left
    for (int code : {16, 20})
        QTest::addRow("%d wrong PIN", code) << code << true << true;
    for (int code : {13, 24, 26, 28, 30})
        QTest::addRow("%d failure text", code) << code << true << false;
    for (int code : {0, 1, 3, 2001, 1013})
        QTest::addRow("%d re-check", code) << code << false << false;
}

// Opens the verify dialog with 3 attempts and sends a code whose reply is scripted. Every row must
// end in the same place: one re-check, and the dialog open and enabled with the 2 attempts now
// left.
void TestPinPage::verifyReplies()
{
    QFETCH(int, code);
    QFETCH(bool, failureBox);
    QFETCH(bool, wrongPin);
    openVerifyDialog(3);
    m_device->script("MESSAGE_PIN_VERIFY", code);
    m_device->clearRequests();
    // Changed after the dialog has opened with 3 attempts. The 2 expected in the box and in the
    // reopened dialog can thus only come from asking the device again, not from a number kept
    // since the opening.
    m_sim = BLPinCheckState{2, 2, 10};   // the SIM still wants its PIN, one try fewer

    typeCodes(QStringLiteral("1111"));
    clickOk();
    const auto verify = m_device->requestsNamed("MESSAGE_PIN_VERIFY");
    QCOMPARE(verify.size(), 1);
    QCOMPARE(verify.first().data.asQString(), QStringLiteral("1111"));

    if (failureBox) {
        QCOMPARE(shownTexts(), QStringList{wrongPin ? refused("IDS_PIN_MSG_BOX_FAILED_TO_VERIFY", 2)
                                                    : txt("IDS_PIN_MSG_BOX_FAILED_TO_VERIFY")});
        // While the refusal is on the screen no check may run, since its answer would open the
        // dialog behind an unread box. The click on OK below is what starts it.
        QVERIFY(m_device->requestsNamed("MESSAGE_PIN_CHECK_STATE").isEmpty());
        shownBoxes().first()->getButton(2)->click();
        settle();
    } else {
        QVERIFY(shownBoxes().isEmpty());
    }
    // The re-check opens the dialog again, enabled, with the attempts the SIM now gives.
    QCOMPARE(m_device->requestsNamed("MESSAGE_PIN_CHECK_STATE").size(), 1);
    QVERIFY(m_dialog->isVisible());
    QVERIFY(m_dialog->isEnabled());
    // With 2 attempts the verify form has reached its limit for the detailed text, so the label
    // that also names the incorrect PIN is shown in place of the plain one.
    QVERIFY(control<CLabel>("PIN_DLG_LBE_REMAIN_DETAIL")->isVisible());
    QVERIFY(control<CLabel>("PIN_DLG_LBE_REMAIN_DETAIL")->text().endsWith(QStringLiteral("2")));
}

// A refused or accepted PUK leaves the dialog standing until the re-check answers. If the request
// was not delivered or the port was not ready, the dialog closes at once, because that answer
// might never come.
void TestPinPage::pukReplies_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("closed");   // closed while the re-check runs (no answer could come)
    QTest::newRow("20 wrong PUK") << 20 << false;
    QTest::newRow("0 success") << 0 << false;
    QTest::newRow("2001 not delivered") << 2001 << true;
    QTest::newRow("3 port not ready") << 3 << true;
}

// Sends a PUK with a new PIN and looks at the dialog while the following state check is held back.
// That moment is the only one at which the rows differ, because an answered check would open or
// close the dialog itself.
void TestPinPage::pukReplies()
{
    QFETCH(int, code);
    QFETCH(bool, closed);
    m_sim = BLPinCheckState{3, 0, 10};
    deviceReady();
    QVERIFY(m_dialog->isVisible());
    m_device->script("MESSAGE_PIN_VERIFY_PUK", code);
    m_device->scriptSilent("MESSAGE_PIN_CHECK_STATE");   // hold the re-check to see the dialog meanwhile
    m_device->clearRequests();

    typeCodes(QStringLiteral("12345678"), QStringLiteral("4321"), QStringLiteral("4321"));
    clickOk();
    const auto puk = m_device->requestsNamed("MESSAGE_PIN_VERIFY_PUK");
    QCOMPARE(puk.size(), 1);
    BLPINVerifyPukInfo sent;
    // The value is decoded back into the struct, so the test proves that the PUK and the new PIN
    // each landed in the right field and not merely that both were sent.
    QVERIFY(GetStructFromDataValue(puk.first().data, sent));
    QCOMPARE(sent.strPuk, QStringLiteral("12345678"));
    QCOMPARE(sent.strNewPin, QStringLiteral("4321"));

    if (code == 20) {
        QCOMPARE(shownTexts(), QStringList{refused("IDS_PIN_MSG_BOX_PUK_IS_INCORRECT", 10)});
        // The attempts asked for after a wrong PUK have to be those of the PUK, which is the value
        // 3. With 2 the device would answer with the PIN's counter, 0 in this state, and not with
        // the 10 told in the box.
        QCOMPARE(m_device->requestsNamed("MESSAGE_PIN_GET_INFO").value(0).data.asInt(), 3);
        QVERIFY(m_device->requestsNamed("MESSAGE_PIN_CHECK_STATE").isEmpty());
        shownBoxes().first()->getButton(2)->click();
        settle();
    }
    QCOMPARE(m_device->requestsNamed("MESSAGE_PIN_CHECK_STATE").size(), 1);
    QCOMPARE(!m_dialog->isVisible(), closed);
    init();   // the re-check answers again
}

// The reply code alone does not decide the outcome. Code 1 means a blocked PIN only together with
// the answer 3; with another answer the dialog just closes. The texts are built here, ready for
// comparison.
void TestPinPage::changeReplies_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("text");       // the box shown; empty for none
    QTest::addColumn<QString>("afterClose"); // the request posted when the box is closed
    QTest::addColumn<bool>("simInvalid");
    const QString blocked = txt("IDS_PIN_MSG_BOX_FAILED_TO_MODIFY") + '\n' + txt("IDS_PIN_MSG_BOX_PIN_BLOCKED");
    QTest::newRow("0 changed") << 0 << 0 << txt("IDS_PIN_MSG_BOX_PIN_CHANGED_OK") << "" << false;
    QTest::newRow("20 wrong PIN") << 20 << 0 << refused("IDS_PIN_MSG_BOX_FAILED_TO_MODIFY", 3)
                                  << "MESSAGE_PIN_GET_INFO" << false;
    QTest::newRow("1 last try used") << 1 << 3 << blocked << "MESSAGE_PIN_CHECK_STATE" << true;
    QTest::newRow("1 other answer") << 1 << 0 << "" << "" << false;
    QTest::newRow("2001 not delivered") << 2001 << 0 << "" << "" << false;
    QTest::newRow("13 no SIM") << 13 << 0 << "" << "" << false;
}

// Walks through a change of the PIN from the button on the page to the reply and, where a box
// appears, to the step taken when it is closed.
void TestPinPage::changeReplies()
{
    QFETCH(int, code);
    QFETCH(int, answer);
    QFETCH(QString, text);
    QFETCH(QString, afterClose);
    QFETCH(bool, simInvalid);
    makeReady();
    CButton *modify = control<CButton>("PIN_WDT_BTN_MDY");
    QVERIFY(modify->isEnabled());
    modify->click();
    // The page is switched off as soon as the click is reported, before any reply. A second click
    // cannot start another request while the first one waits for the attempts.
    QVERIFY(!modify->isEnabled());
    settle();
    const auto info = m_device->requestsNamed("MESSAGE_PIN_GET_INFO");
    QCOMPARE(info.size(), 1);
    // The dialog opens only after the attempts of the PIN, the value 2, have been asked for, since
    // its text has to name them.
    QCOMPARE(info.first().data.asInt(), 2);
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(m_dialog->objectName(), QStringLiteral("PIN_DLG2"));

    m_device->script("MESSAGE_PIN_CHANGE", code, CDataValue(answer));
    m_device->clearRequests();
    typeCodes(QStringLiteral("1234"), QStringLiteral("98765"), QStringLiteral("98765"));
    clickOk();
    const auto change = m_device->requestsNamed("MESSAGE_PIN_CHANGE");
    QCOMPARE(change.size(), 1);
    BLPINChangeInfo sent;
    QVERIFY(GetStructFromDataValue(change.first().data, sent));
    QCOMPARE(sent.strOldPin, QStringLiteral("1234"));
    QCOMPARE(sent.strNewPin, QStringLiteral("98765"));

    // A change that blocks the PIN makes the SIM unusable for the rest of the program, so this is
    // told at once with the reply and does not wait for the box to be closed.
    QCOMPARE(m_messages->count("MESSAGE_PIN_INVALID_SIM_INVALID"), simInvalid ? 1 : 0);
    QCOMPARE(shownTexts(), text.isEmpty() ? QStringList() : QStringList{text});
    if (!text.isEmpty())
        QCOMPARE(shownBoxes().first()->isWarning(), code != 0);   // a done change is no warning
    if (text.isEmpty() || code == 0) {
        // Closed, and the page usable again (no dialog left disabled for ever).
        QVERIFY(!m_dialog->isVisible());
        QVERIFY(modify->isEnabled());
    }
    if (!afterClose.isEmpty()) {
        // Clearing here leaves out the request that fetched the attempts for the box. The first
        // request after the click is then the step itself: the attempts again to reopen the form,
        // or the state check when the PIN is blocked.
        m_device->clearRequests();
        shownBoxes().first()->getButton(2)->click();
        settle();
        QCOMPARE(m_device->requests().size() >= 1, true);
        QCOMPARE(m_device->requests().first().name, afterClose.toLatin1());
    }
}

// Success has its own text for each direction. Code 16 means that the PIN is blocked and code 20
// is an ordinary refusal with 3 attempts left. 2001 shows no box.
void TestPinPage::enableReplies_data()
{
    QTest::addColumn<bool>("switchOn");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("afterClose");
    QTest::addColumn<bool>("simInvalid");
    const auto blocked = [](const char *id) { return txt(id) + '\n' + txt("IDS_PIN_MSG_BOX_PIN_BLOCKED"); };
    QTest::newRow("on 0") << true << 0 << txt("IDS_PIN_MSG_BOX_PIN_IS_ENABLED") << "" << false;
    QTest::newRow("off 0") << false << 0 << txt("IDS_PIN_MSG_BOX_PIN_IS_DISABLED") << "" << false;
    QTest::newRow("on 16") << true << 16 << blocked("IDS_PIN_MSG_BOX_FAILED_TO_ENABLE") << "MESSAGE_PIN_CHECK_STATE"
                           << true;
    QTest::newRow("off 16") << false << 16 << blocked("IDS_PIN_MSG_BOX_FAILED_TO_DISABLE")
                            << "MESSAGE_PIN_CHECK_STATE" << true;
    QTest::newRow("off 20") << false << 20 << refused("IDS_PIN_MSG_BOX_FAILED_TO_DISABLE", 3)
                            << "MESSAGE_PIN_GET_INFO" << false;
    QTest::newRow("on 2001") << true << 2001 << "" << "" << false;
}

// Starts from the opposite of the wanted state, so that the radio button to click is enabled and
// not yet checked. A click on the one already checked would be no change and would send nothing.
void TestPinPage::enableReplies()
{
    QFETCH(bool, switchOn);
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(QString, afterClose);
    QFETCH(bool, simInvalid);
    makeReady(switchOn ? QStringLiteral("FALSE") : QStringLiteral("TRUE"));
    CRadioButton *radio = control<CRadioButton>(switchOn ? "PIN_WDT_RBT_ACT" : "PIN_WDT_RBT_DEA");
    QVERIFY(radio->isEnabled() && !radio->isChecked());
    radio->click();
    settle();
    QCOMPARE(m_device->requestsNamed("MESSAGE_PIN_GET_INFO").size(), 1);
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(m_dialog->objectName(), QStringLiteral("PIN_DLG"));

    m_device->script("MESSAGE_PIN_ENABLE", code);
    m_device->clearRequests();
    typeCodes(QStringLiteral("1234"));
    clickOk();
    const auto enable = m_device->requestsNamed("MESSAGE_PIN_ENABLE");
    QCOMPARE(enable.size(), 1);
    BLPINEnableInfo sent;
    QVERIFY(GetStructFromDataValue(enable.first().data, sent));
    QCOMPARE(sent.blEnable, switchOn);
    QCOMPARE(sent.strPin, QStringLiteral("1234"));

    QCOMPARE(m_messages->count("MESSAGE_PIN_INVALID_SIM_INVALID"), simInvalid ? 1 : 0);
    QCOMPARE(shownTexts(), text.isEmpty() ? QStringList() : QStringList{text});
    if (!text.isEmpty())
        QCOMPARE(shownBoxes().first()->isWarning(), code != 0);
    if (code == 0) {
        // After success the radio buttons show the new state. Changing the PIN is possible only
        // while its check is on, so the modify button follows the direction: enabled after "on",
        // disabled after "off".
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(control<CRadioButton>("PIN_WDT_RBT_ACT")->isChecked(), switchOn);
        QCOMPARE(control<CButton>("PIN_WDT_BTN_MDY")->isEnabled(), switchOn);
    }
    if (text.isEmpty()) {
        // Another code asks for the check state again and closes the dialog.
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(m_device->requestsNamed("MESSAGE_PIN_GET_STATE").size(), 1);
    }
    if (!afterClose.isEmpty()) {
        m_device->clearRequests();
        shownBoxes().first()->getButton(2)->click();
        settle();
        QVERIFY(!m_device->requests().isEmpty());
        QCOMPARE(m_device->requests().first().name, afterClose.toLatin1());
    }
}

// Each row names the way to the dialog, the reply, the attempts the SIM then reports and what must
// follow. The same last try is run from several ways and codes, because the user has to be told of
// the lock on all of them.
void TestPinPage::theLastTryTellsTheLock_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("left");       // the attempts the SIM reports after the try; -1: it does not say
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("after");  // once the box is answered: "puk" dialog, the same "form" again, "none"
    const auto blocked = [](const char *id) { return txt(id) + '\n' + txt("IDS_PIN_MSG_BOX_PIN_BLOCKED"); };
    const QString verifyBlocked = blocked("IDS_PIN_MSG_BOX_FAILED_TO_VERIFY");
    QTest::newRow("PIN at start") << "start" << 16 << 0 << 0 << verifyBlocked << "puk";
    QTest::newRow("PIN at start, code 20") << "start" << 20 << 0 << 0 << verifyBlocked << "puk";
    // When the attempts cannot be fetched, the box gives the plain failure text. It must neither
    // claim a lock nor name a number, and the same form opens again.
    QTest::newRow("PIN at start, attempts unknown") << "start" << 16 << 0 << -1
                                                    << txt("IDS_PIN_MSG_BOX_FAILED_TO_VERIFY") << "form";
    QTest::newRow("Verify PIN on the page") << "page" << 16 << 0 << 0 << verifyBlocked << "puk";
    QTest::newRow("Verify PIN on the page, one left") << "page" << 16 << 0 << 1
                                                      << refused("IDS_PIN_MSG_BOX_FAILED_TO_VERIFY", 1) << "form";
    QTest::newRow("Change PIN") << "change" << 1 << 3 << 0 << blocked("IDS_PIN_MSG_BOX_FAILED_TO_MODIFY") << "puk";
    QTest::newRow("Change PIN, code 20") << "change" << 20 << 0 << 0 << blocked("IDS_PIN_MSG_BOX_FAILED_TO_MODIFY")
                                         << "puk";
    QTest::newRow("PIN check on") << "on" << 16 << 0 << 0 << blocked("IDS_PIN_MSG_BOX_FAILED_TO_ENABLE") << "puk";
    QTest::newRow("PIN check off") << "off" << 16 << 0 << 0 << blocked("IDS_PIN_MSG_BOX_FAILED_TO_DISABLE") << "puk";
    QTest::newRow("PIN check off, code 20") << "off" << 20 << 0 << 0 << blocked("IDS_PIN_MSG_BOX_FAILED_TO_DISABLE")
                                            << "puk";
    QTest::newRow("last PUK") << "puk" << 20 << 0 << 0
                              << txt("IDS_PIN_MSG_BOX_PUK_IS_INCORRECT") + '\n' + txt("IDS_PIN_MSG_BOX_LOCKED_FOR_GOOD")
                              << "none";
    QTest::newRow("PUK, one left") << "puk" << 20 << 0 << 1 << refused("IDS_PIN_MSG_BOX_PUK_IS_INCORRECT", 1)
                                   << "form";
}

// The try that uses up the last attempt says what became of the SIM, on every path to it: the PIN
// asks for the PUK next, the PUK leaves the SIM locked for good. Tries before it tell what is left.
void TestPinPage::theLastTryTellsTheLock()
{
    QFETCH(QString, path);
    QFETCH(int, code);
    QFETCH(int, answer);
    QFETCH(int, left);
    QFETCH(QString, text);
    QFETCH(QString, after);
    const bool puk = path == QLatin1String("puk");
    // The request the chosen path is expected to send. Switching the PIN check on and off share
    // one name, and both ways of verifying the PIN use the last one.
    const char *request = puk ? "MESSAGE_PIN_VERIFY_PUK"
                        : path == QLatin1String("change") ? "MESSAGE_PIN_CHANGE"
                        : path == QLatin1String("on") || path == QLatin1String("off") ? "MESSAGE_PIN_ENABLE"
                                                                                      : "MESSAGE_PIN_VERIFY";
    if (path == QLatin1String("start") || path == QLatin1String("page") || puk) {
        // The dialog opens with 2 attempts, so it does not know that this try will be the last.
        // What the box says must come from the counters read after the reply.
        m_sim = puk ? BLPinCheckState{3, 0, 2} : BLPinCheckState{2, 2, 10};
        deviceReady();
        // Reaches the verify form through the page: cancel, confirm with button 0, then press the
        // button that leads back to the code. The outcome has to be the same as for the dialog
        // opened by the SIM itself.
        if (path == QLatin1String("page")) {
            m_cancel->click();
            shownBoxes().first()->getButton(0)->click();
            QVERIFY(!m_dialog->isVisible());
            control<CButton>("PIN_WDT_BTN_UNB")->click();
            settle();
        }
    } else {
        openForm(path == QLatin1String("change") ? 2 : path == QLatin1String("on") ? 3 : 4, 2);
    }
    QVERIFY(m_dialog->isVisible());
    const QString form = m_dialog->objectName();
    m_device->script(request, code, CDataValue(answer));
    if (left < 0)
        m_device->script("MESSAGE_PIN_GET_INFO", 2001);
    // What the SIM says after the try.
    const bool blocked = left == 0;
    // The SIM moves on as a real one would. A used-up PIN leads to state 3 with 10 PUK attempts
    // and a used-up PUK to state 17 with nothing left. Otherwise the state stays and only the
    // counter falls.
    if (puk)
        m_sim = blocked ? BLPinCheckState{17, 0, 0} : BLPinCheckState{3, 0, left};
    else
        m_sim = blocked ? BLPinCheckState{3, 0, 10} : BLPinCheckState{2, left < 0 ? 2 : left, 10};
    m_device->clearRequests();
    m_messages->clear();

    typeCodes(puk ? QStringLiteral("12345678") : QStringLiteral("1111"),
              path == QLatin1String("change") || puk ? QStringLiteral("4321") : QString(),
              path == QLatin1String("change") || puk ? QStringLiteral("4321") : QString());
    clickOk();
    QCOMPARE(m_device->requestsNamed(request).size(), 1);
    QCOMPARE(shownTexts(), QStringList{text});
    QVERIFY(shownBoxes().first()->isWarning());
    if (after == QLatin1String("none")) {
        // Nothing is left to type: the dialog goes, and so does the SIM.
        QVERIFY(!m_dialog->isVisible());
        // The lock for good is announced with the reply, before the box is answered. The rest of
        // the program learns of it even if the user leaves the box standing.
        QCOMPARE(m_messages->count("MESSAGE_PIN_INVALID_LOCKED_ETERNALLY"), 1);
        QCOMPARE(lastOperatorText(), QStringLiteral("SIM invalid"));
    }

    m_device->clearRequests();
    // The key goes to the window and not to a particular button, so it also proves that Return
    // finds the OK button by itself.
    QTest::keyClick(shownBoxes().first()->windowHandle(), Qt::Key_Return);
    settle();
    QVERIFY(shownBoxes().isEmpty());
    if (after == QLatin1String("none")) {
        QVERIFY(m_device->requests().isEmpty());
        QVERIFY(!m_dialog->isVisible());
        return;
    }
    QVERIFY(m_dialog->isVisible() && m_dialog->isEnabled());
    if (after == QLatin1String("puk")) {
        QCOMPARE(m_dialog->objectName(), QStringLiteral("PIN_DLG2"));
        QCOMPARE(control<CLabel>("PIN_DLG_LBE_MAIN")->text(), txt("IDS_PIN_STATIC_CURRENT_PUK"));
        QCOMPARE(control<CButton>("PIN_WDT_BTN_UNB")->text(), txt("IDS_PIN_STATIC_TITLE_UNLOCK"));
        // At least one and not exactly one: a blocked change posts this message with its reply,
        // and the check that finds state 3 posts it once more. The path from the start has only
        // the latter.
        QVERIFY(m_messages->count("MESSAGE_PIN_INVALID_SIM_INVALID") >= 1);
    } else {
        QCOMPARE(m_dialog->objectName(), form);
    }
    init();
}

// Stores kept aside at the start are told first, each over the main window: the PIN dialog
// opens once they are answered, over the main window, and a notice that comes while the user types
// the code waits for it.
void TestPinPage::thePinDialogComesAfterTheNotices()
{
    // The main window must really be shown, because the notices and the dialog take it as their
    // parent, and the test compares against it.
    CDialog *main = m_host->mainWindow()->dialog();
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main));
    // Gives the box only when it is the single one shown and has a parent, and null otherwise.
    // That lets the QTRY macros poll it until the next notice is up.
    const auto notice = [] {
        QList<CMMessageBox *> shown = shownBoxes();
        return shown.size() == 1 && shown.first()->parentWidget() != nullptr ? shown.first() : nullptr;
    };
    CMMessageBox::tellSetAside(QStringLiteral("/data/Profile.xml.unreadable-1"), QStringLiteral("Kept as %s."));
    CMMessageBox::tellSetAside(QStringLiteral("/data/USSDLog.xml.unreadable-1"), QStringLiteral("Kept as %s."));
    m_sim = BLPinCheckState{2, 3, 10};
    // The SIM demands its PIN while two notices are waiting. The dialog is prepared now but opens
    // only after both have been answered, which the loop checks one by one.
    deviceReady();
    for (int i = 0; i < 2; ++i) {
        QPointer<CMMessageBox> box;
        QTRY_VERIFY((box = notice()));
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(box->parentWidget(), static_cast<QWidget *>(main));
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QTest::keyClick(box->windowHandle(), Qt::Key_Return);
        // A notice is deleted after it has been answered, which clears the guarded pointer.
        // Waiting for that keeps the next round from taking the old box for the new one.
        QTRY_VERIFY(!box);
    }
    QTRY_VERIFY(m_dialog->isVisible());
    QCOMPARE(m_dialog->parentWidget(), static_cast<QWidget *>(main));
    QVERIFY(m_dialog->isEnabled());
    QCOMPARE(m_dialog->focusWidget(), static_cast<QWidget *>(m_first));

    // A store of DeviceHost's told while the code is typed: it comes once the dialog has gone.
    CMMessageBox::tellSetAside(QStringLiteral("/data/Sms_Table.xml.unreadable-1"), QStringLiteral("Kept as %s."));
    settle();
    QVERIFY(shownBoxes().isEmpty());
    // Set before the code is sent, so that the check after the accepted PIN finds a ready SIM and
    // closes the dialog. Only then may the held notice appear.
    m_sim = BLPinCheckState{1, 3, 10};
    typeCodes(QStringLiteral("1234"));
    clickOk();
    QVERIFY(!m_dialog->isVisible());
    QPointer<CMMessageBox> late;
    QTRY_VERIFY((late = notice()));
    QVERIFY(late->getTextLabel()->text().contains(QStringLiteral("Sms_Table.xml")));

    // Asked for while a notice is up and closed again before it is answered, the dialog stays closed.
    m_sim = BLPinCheckState{2, 3, 10};
    // The demanded dialog now waits behind the notice. The second check finds the SIM ready and
    // closes it before it was ever shown, so when the notice is answered, the waiting call must
    // find that the dialog is no longer wanted.
    QMetaObject::invokeMethod(m_plugin, "checkPin");
    settle();
    QVERIFY(!m_dialog->isVisible());
    m_sim = BLPinCheckState{1, 3, 10};
    QMetaObject::invokeMethod(m_plugin, "checkPin");
    settle();
    late->getButton(2)->click();
    QTRY_VERIFY(!late);
    settle();
    QVERIFY(!m_dialog->isVisible());
    main->hide();
}

// Covers both one-code and two-code forms, and a case in which the form changes in between: the
// last PIN is used up and the PUK form comes next.
void TestPinPage::aNoticeWaitingForTheDialogLetsItAskAgain_data()
{
    QTest::addColumn<int>("purpose");     // the dialog the code is typed in
    QTest::addColumn<int>("code");        // the refusal
    QTest::addColumn<int>("simState");    // what the SIM says after it
    QTest::addColumn<QString>("again");   // the dialog's form asked next
    QTest::newRow("wrong PIN") << 0 << 16 << 2 << "PIN_DLG";
    QTest::newRow("last PIN, the PUK next") << 0 << 16 << 3 << "PIN_DLG2";
    QTest::newRow("wrong PUK") << 1 << 20 << 3 << "PIN_DLG2";
    QTest::newRow("wrong PIN on a change") << 2 << 20 << 1 << "PIN_DLG2";
    QTest::newRow("wrong PIN to switch the check off") << 4 << 20 << 1 << "PIN_DLG";
}

// A notice told while the user types a code waits for the dialog, and the dialog, refused, opens
// again at once for the next try: waiting for the notice it holds back, it would stay disabled for
// ever over the main window.
void TestPinPage::aNoticeWaitingForTheDialogLetsItAskAgain()
{
    QFETCH(int, purpose);
    QFETCH(int, code);
    QFETCH(int, simState);
    QFETCH(QString, again);
    CDialog *main = m_host->mainWindow()->dialog();
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main));
    openForm(purpose, 3);
    // Told while the dialog is open, so it is held back. The boxes seen until the dialog has gone
    // can then only be the plug-in's own.
    CMMessageBox::tellSetAside(QStringLiteral("/data/Sms_Table.xml.unreadable-1"), QStringLiteral("Kept as %s."));
    settle();
    QVERIFY(shownBoxes().isEmpty());

    const char *request = purpose == 1 ? "MESSAGE_PIN_VERIFY_PUK"
                        : purpose == 2 ? "MESSAGE_PIN_CHANGE"
                        : purpose == 4 ? "MESSAGE_PIN_ENABLE"
                                       : "MESSAGE_PIN_VERIFY";
    m_device->script(request, code);
    // The state after the refusal. A SIM in state 3 has no PIN attempts left, the others still
    // have 2. The PUK counter is 9, one fewer than the usual 10.
    m_sim = BLPinCheckState{simState, simState == 3 ? 0 : 2, 9};
    const bool twoCodes = purpose == 1 || purpose == 2;
    // Eight digits meet the minimum of the PUK form, which is 8, and that of the change form,
    // which is 4, so one string serves both.
    typeCodes(twoCodes ? QStringLiteral("11111111") : QStringLiteral("1111"),
              twoCodes ? QStringLiteral("4321") : QString(), twoCodes ? QStringLiteral("4321") : QString());
    clickOk();
    QCOMPARE(shownBoxes().size(), 1);
    QVERIFY(!shownTexts().first().contains(QStringLiteral("Sms_Table.xml")));
    QTest::keyClick(shownBoxes().first()->windowHandle(), Qt::Key_Return);
    settle();

    QVERIFY(shownBoxes().isEmpty());
    QVERIFY(m_dialog->isVisible());
    QVERIFY(m_dialog->isEnabled());
    // The dialog is back without the notice having been shown first. The form is the one the SIM
    // or the user's wish now calls for, and the cursor stands in the first edit.
    QCOMPARE(m_dialog->objectName(), again);
    QCOMPARE(m_dialog->focusWidget(), static_cast<QWidget *>(m_first));

    // The dialog gone, the notice comes.
    m_cancel->click();
    // Giving up a code the SIM demands is asked about first, and button 0 confirms it. The dialogs
    // of the settings page close with the click on Cancel alone.
    if (purpose <= 1) {
        QCOMPARE(shownBoxes().size(), 1);
        shownBoxes().first()->getButton(0)->click();
    }
    settle();
    QVERIFY(!m_dialog->isVisible());
    QTRY_COMPARE(shownBoxes().size(), 1);
    QVERIFY(shownTexts().first().contains(QStringLiteral("Sms_Table.xml")));
    shownBoxes().first()->getButton(2)->click();
    QTRY_VERIFY(shownBoxes().isEmpty());
    main->hide();
}

// One label for one state of the SIM, whatever way it came there.
void TestPinPage::theUnblockLabelFollowsTheState()
{
    CButton *unblock = control<CButton>("PIN_WDT_BTN_UNB");
    const QString verify = txt("IDS_PIN_STATIC_TITLE_VERIFY");
    // The label before any check. The later parts of the test return to it, so it also stands for
    // the state after a reset.
    QCOMPARE(unblock->text(), verify);
    // A PUK run: blocked, then unblocked.
    m_sim = BLPinCheckState{3, 0, 10};
    deviceReady();
    QCOMPARE(unblock->text(), txt("IDS_PIN_STATIC_TITLE_UNLOCK"));
    m_sim = BLPinCheckState{1, 3, 10};
    // The PUK is accepted and the SIM is ready afterwards, so the button is disabled. Its label
    // must no longer speak of the PUK, and it is kept to be compared with the other way to a ready
    // SIM.
    typeCodes(QStringLiteral("12345678"), QStringLiteral("4321"), QStringLiteral("4321"));
    clickOk();
    QVERIFY(!m_dialog->isVisible());
    const QString afterPuk = unblock->text();
    QVERIFY(!unblock->isEnabled());

    // A replug while the PUK was asked for, then the PIN.
    m_sim = BLPinCheckState{3, 0, 10};
    deviceReady();
    // The reset takes back the demand for the PUK at once. Without that, the button would still
    // name the PUK after a replug, although the SIM now asks for its PIN.
    m_plugin->reset();
    QCOMPARE(unblock->text(), verify);
    m_sim = BLPinCheckState{2, 3, 10};
    deviceReady();
    m_sim = BLPinCheckState{1, 3, 10};
    typeCodes(QStringLiteral("1234"));
    clickOk();
    QVERIFY(!unblock->isEnabled());
    QCOMPARE(unblock->text(), afterPuk);
    QCOMPARE(afterPuk, verify);

    // Locked for good by the last PUK, or found so at a start.
    m_plugin->reset();
    m_sim = BLPinCheckState{3, 0, 1};
    deviceReady();
    QCOMPARE(unblock->text(), txt("IDS_PIN_STATIC_TITLE_UNLOCK"));
    m_device->script("MESSAGE_PIN_VERIFY_PUK", 20);
    // Set before the codes are sent: the PUK's last attempt is used up by this try, and the SIM
    // answers the following questions as locked for good.
    m_sim = BLPinCheckState{17, 0, 0};
    typeCodes(QStringLiteral("12345678"), QStringLiteral("4321"), QStringLiteral("4321"));
    clickOk();
    QVERIFY(!m_dialog->isVisible());
    QVERIFY(!unblock->isEnabled());
    const QString lockedByPuk = unblock->text();
    m_plugin->reset();
    deviceReady();
    QVERIFY(!unblock->isEnabled());
    // The two ways to a locked SIM must agree on the label. The text itself is left open, since
    // the button is disabled in both cases.
    QCOMPARE(lockedByPuk, unblock->text());
}

// The attempts are chosen on both sides of the limit at which the detailed label replaces the
// plain one: 3 and 2 for the PIN, 10 and 9 for the PUK.
void TestPinPage::dialogForm_data()
{
    QTest::addColumn<int>("purpose");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("twoCodes");
    QTest::addColumn<bool>("detail");
    QTest::newRow("verify 3") << 0 << 3 << "IDS_PIN_STATIC_TITLE_VERIFY" << false << false;
    QTest::newRow("verify 2") << 0 << 2 << "IDS_PIN_STATIC_TITLE_VERIFY" << false << true;
    QTest::newRow("PUK 10") << 1 << 10 << "IDS_PIN_STATIC_TITLE_UNLOCK" << true << false;
    QTest::newRow("PUK 9") << 1 << 9 << "IDS_PIN_STATIC_TITLE_UNLOCK" << true << true;
    QTest::newRow("change 3") << 2 << 3 << "IDS_PIN_STATIC_TITLE_CHANGE" << true << false;
    QTest::newRow("on 1") << 3 << 1 << "IDS_PIN_STATIC_TITLE_ENABLE" << false << true;
    QTest::newRow("off 3") << 4 << 3 << "IDS_PIN_STATIC_TITLE_DISABLE" << false << false;
}

// Checks one form from title to keyboard: the identifiers, the visible controls, the look of the
// buttons and what the first edit accepts.
void TestPinPage::dialogForm()
{
    QFETCH(int, purpose);
    QFETCH(int, attempts);
    QFETCH(QString, title);
    QFETCH(bool, twoCodes);
    QFETCH(bool, detail);
    openForm(purpose, attempts);
    // The dialog shows its title in two labels, so they are joined by a space before the
    // comparison. The expected text is cut at its first space and joined in the same way.
    QCOMPARE(m_dialog->titleLabel1()->text() + QLatin1Char(' ') + m_dialog->titleLabel2()->text(),
             txt(title.toLatin1().constData()).section(' ', 0, 0) + QLatin1Char(' ')
                 + txt(title.toLatin1().constData()).section(' ', 1));
    QCOMPARE(m_dialog->objectName(), twoCodes ? QStringLiteral("PIN_DLG2") : QStringLiteral("PIN_DLG"));
    QCOMPARE(m_new->objectName(), twoCodes ? QStringLiteral("PIN_DLG_EDT_NEW2") : QStringLiteral("PIN_DLG_EDT_NEW"));
    // The first edit belongs to both layouts and is not renamed with the others, so it never gets
    // the suffix.
    QCOMPARE(m_first->objectName(), QStringLiteral("PIN_DLG_EDT_MAIN"));
    QCOMPARE(m_new->isVisible(), twoCodes);
    QCOMPARE(control<CLabel>("PIN_DLG_LBE_REMAIN")->isVisible(), !detail);
    QCOMPARE(control<CLabel>("PIN_DLG_LBE_REMAIN_DETAIL")->isVisible(), detail);
    const char *incorrect = purpose == 1 ? "IDS_PIN_STATIC_INCORRECT_PUK" : "IDS_PIN_STATIC_INCORRECT_PIN";
    QVERIFY(control<CLabel>("PIN_DLG_LBE_REMAIN_DETAIL")->text().startsWith(txt(incorrect) + QStringLiteral("\r\n")));
    // Opening the form empties the edits, and no form accepts an empty first code. OK must
    // therefore start disabled, whatever it was when the dialog was last used.
    QVERIFY(!m_ok->isEnabled());
    // Drawn as what they are: disabled OK and enabled Cancel alike in every form, then OK enabled.
    const auto lookFindings = [this]() {
        settle();
        // Keeps the findings about contrast and about the look of disabled controls. Other kinds
        // the layout check may report are not this test's concern.
        QList<LayoutFinding> findings;
        for (const LayoutFinding &f : checkLayout(m_dialog)) {
            if (f.kind == LayoutFinding::LowContrast || f.kind == LayoutFinding::DisabledLook)
                findings << f;
        }
        return describeFindings(findings);
    };
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog));
    QString looks = lookFindings();
    QVERIFY2(looks.isEmpty(), qPrintable(looks));
    // Enabled by hand, without any code typed, to examine and picture the other look of the
    // button. It is switched back below, since the rule would not allow it here.
    m_ok->setEnabled(true);
    looks = lookFindings();
    const QString shot = PluginTestHost::screenshotPath(QStringLiteral("pin-dialog-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    QVERIFY(QDir().mkpath(QFileInfo(shot).path()) && m_dialog->grab().save(shot, "PNG"));
    m_ok->setEnabled(false);
    QVERIFY2(looks.isEmpty(), qPrintable(looks));
    QCOMPARE(m_first->echoMode(), QLineEdit::Password);
    // Digits only, at most eight.
    QTest::keyClicks(m_first, QStringLiteral("12a3456789"));
    // The validator drops the letter as it is typed and the ninth digit at the end: of 12a3456789
    // the digits 1 to 8 remain.
    QCOMPARE(m_first->text(), QStringLiteral("12345678"));
}

// Changing the layout gives the controls new identifiers, and with them the geometry of the skin.
// It may happen only when the number of codes changes, or each new check would put the controls
// back in place.
void TestPinPage::layoutSwitchesOnlyWhenTheFormChanges()
{
    m_sim = BLPinCheckState{3, 3, 10};
    deviceReady();
    QCOMPARE(m_dialog->objectName(), QStringLiteral("PIN_DLG2"));
    const QRect twoCodeGeometry = m_ok->geometry();
    // From the PUK form to the verify form: the one-code identifiers and skin come back.
    m_sim = BLPinCheckState{2, 3, 10};
    QMetaObject::invokeMethod(m_plugin, "checkPin");
    settle();
    QCOMPARE(m_dialog->objectName(), QStringLiteral("PIN_DLG"));
    QCOMPARE(m_ok->objectName(), QStringLiteral("PIN_DLG_BTN_OK"));
    QVERIFY(m_ok->geometry() != twoCodeGeometry);
    // A second verify form changes no identifier: a moved control keeps its place.
    m_ok->move(m_ok->pos() + QPoint(1, 1));
    // The button has been moved by one pixel as a marker. Another verify form must leave it there;
    // had the identifiers been set again, the skin's geometry would have replaced it.
    const QRect moved = m_ok->geometry();
    QMetaObject::invokeMethod(m_plugin, "checkPin");
    settle();
    QCOMPARE(m_ok->geometry(), moved);
}

// The rule behind OK at its borders: 3 and 4 digits for a PIN, 7 and 8 for a PUK, 3 and 4 for a
// new PIN. The last row is enabled although the new PINs differ, because the rule compares lengths
// only and the digits are compared when OK is pressed.
void TestPinPage::okFollowsTheTypedCodes_data()
{
    QTest::addColumn<int>("state");   // 2 verify, 3 PUK
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("PIN of 3") << 2 << "123" << "" << "" << false;
    QTest::newRow("PIN of 4") << 2 << "1234" << "" << "" << true;
    QTest::newRow("PIN of 8") << 2 << "12345678" << "" << "" << true;
    QTest::newRow("PUK of 7") << 3 << "1234567" << "4321" << "4321" << false;
    QTest::newRow("PUK, new PIN of 3") << 3 << "12345678" << "432" << "432" << false;
    QTest::newRow("PUK, lengths differ") << 3 << "12345678" << "4321" << "432" << false;
    QTest::newRow("PUK, new PIN twice") << 3 << "12345678" << "4321" << "4321" << true;
    QTest::newRow("PUK, same length other digits") << 3 << "12345678" << "4321" << "4322" << true;
}

// Types the codes into the form the state opens. Where OK stays disabled, Return in the edit must
// not get round it, so neither of the two requests may be sent.
void TestPinPage::okFollowsTheTypedCodes()
{
    QFETCH(int, state);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, confirm);
    QFETCH(bool, enabled);
    m_sim = BLPinCheckState{state, 3, 10};
    deviceReady();
    typeCodes(first, second, confirm);
    QCOMPARE(m_ok->isEnabled(), enabled);
    if (!enabled) {
        // Return on a disabled OK sends nothing.
        QTest::keyClick(m_first, Qt::Key_Return);
        settle();
        QVERIFY(m_device->requestsNamed("MESSAGE_PIN_VERIFY").isEmpty());
        QVERIFY(m_device->requestsNamed("MESSAGE_PIN_VERIFY_PUK").isEmpty());
    }
}

// Two kinds of notice empty the edits: the dialog's own refusal of two different new PINs, and the
// refusal of a code by the device. All five forms occur in the second kind.
void TestPinPage::okFollowsTheRuleAfterANotice_data()
{
    QTest::addColumn<int>("purpose");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<int>("code");        // the reply to the request; -1: the dialog refuses, nothing is sent
    QTest::addColumn<QString>("notice");
    QTest::newRow("change, new PINs differ") << 2 << "4321" << "1234" << "1235" << -1
                                             << "IDS_PIN_MSG_BOX_NEW_IS_NOT_SAME";
    QTest::newRow("PUK, new PINs differ") << 1 << "12345678" << "4321" << "4322" << -1
                                          << "IDS_PIN_MSG_BOX_NEW_IS_NOT_SAME";
    QTest::newRow("verify, wrong PIN") << 0 << "1111" << "" << "" << 16 << "IDS_PIN_MSG_BOX_FAILED_TO_VERIFY";
    QTest::newRow("PUK, wrong PUK") << 1 << "12345678" << "4321" << "4321" << 20 << "IDS_PIN_MSG_BOX_PUK_IS_INCORRECT";
    QTest::newRow("change, wrong PIN") << 2 << "4321" << "1234" << "1234" << 20 << "IDS_PIN_MSG_BOX_FAILED_TO_MODIFY";
    QTest::newRow("on, wrong PIN") << 3 << "1111" << "" << "" << 20 << "IDS_PIN_MSG_BOX_FAILED_TO_ENABLE";
    QTest::newRow("off, wrong PIN") << 4 << "1111" << "" << "" << 20 << "IDS_PIN_MSG_BOX_FAILED_TO_DISABLE";
}

// Every notice that empties codes: back in the dialog OK follows the codes left, and Return or OK
// on codes the rule refuses sends nothing and closes nothing.
void TestPinPage::okFollowsTheRuleAfterANotice()
{
    QFETCH(int, purpose);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, confirm);
    QFETCH(int, code);
    QFETCH(QString, notice);
    // Indexed by the purpose. Switching the check on and off use the same request, so its name
    // stands there twice.
    const char *const requests[] = {"MESSAGE_PIN_VERIFY", "MESSAGE_PIN_VERIFY_PUK", "MESSAGE_PIN_CHANGE",
                                    "MESSAGE_PIN_ENABLE", "MESSAGE_PIN_ENABLE"};
    const char *request = requests[purpose];
    const bool twoCodes = purpose == 1 || purpose == 2;
    // The codes of the one request sent, as the device got them.
    const auto sentCodes = [&]() {
        // If there is not exactly one request, the count itself is returned as text. The
        // comparison then fails and shows how many there were, instead of reading the first of an
        // empty list.
        const auto sent = m_device->requestsNamed(request);
        if (sent.size() != 1)
            return QStringList{QString::number(sent.size()) + QStringLiteral(" requests")};
        const CDataValue &data = sent.first().data;
        BLPINVerifyPukInfo puk;
        BLPINChangeInfo change;
        BLPINEnableInfo enable;
        switch (purpose) {
        case 0: return QStringList{data.asQString()};
        case 1: GetStructFromDataValue(data, puk); return QStringList{puk.strPuk, puk.strNewPin};
        case 2: GetStructFromDataValue(data, change); return QStringList{change.strOldPin, change.strNewPin};
        default: GetStructFromDataValue(data, enable); return QStringList{enable.strPin};
        }
    };
    // What the device should receive. The confirmation is not sent, so the two-code forms yield
    // two strings and the others one.
    const QStringList typed = twoCodes ? QStringList{first, second} : QStringList{first};

    openForm(purpose);
    m_device->script(request, code < 0 ? 0 : code);
    m_device->clearRequests();
    typeCodes(first, second, confirm);
    QVERIFY(m_ok->isEnabled());
    // Return in the last edit of the form presses OK, as it would for a user who never touches the
    // mouse.
    QTest::keyClick(twoCodes ? m_confirm : m_first, Qt::Key_Return);
    settle();
    // A refused code is told with the attempts the fixture's SIM has left.
    const QString told = code < 0 ? txt(notice.toLatin1().constData()) : refused(notice.toLatin1().constData(), 3);
    QCOMPARE(shownTexts(), QStringList{told});
    if (code < 0) {
        QVERIFY(m_device->requestsNamed(request).isEmpty());
        // After two different new PINs the first code is kept and only the new ones are emptied,
        // so the user need not type the old PIN or the PUK again.
        QCOMPARE(m_first->text(), first);
        QVERIFY(m_new->text().isEmpty() && m_confirm->text().isEmpty());
    } else {
        QCOMPARE(sentCodes(), typed);
    }

    CMMessageBox *box = shownBoxes().first();
    QTest::keyClick(box->getButton(2), Qt::Key_Return);
    settle();
    QVERIFY(shownBoxes().isEmpty());
    QVERIFY(m_dialog->isVisible() && m_dialog->isEnabled());
    QVERIFY(!m_ok->isEnabled());
    // The cursor where the codes are to be typed again.
    QWidget *focus = m_dialog->focusWidget();
    // The dialog's own refusal puts the cursor in the new PIN, the first edit it emptied. After a
    // refusal by the device the whole form opens afresh and typing starts with the first code.
    QCOMPARE(focus, code < 0 ? m_new : m_first);

    m_device->clearRequests();
    QTest::keyClick(focus, Qt::Key_Return);
    m_ok->click();
    settle();
    QVERIFY(m_device->requestsNamed(request).isEmpty());
    QVERIFY(m_dialog->isVisible() && m_dialog->isEnabled());
    QVERIFY(shownBoxes().isEmpty());

    // Typed again in full, the codes go as typed.
    if (code < 0) {
        // The second spelling is now typed into both edits. After the first of them the lengths
        // are 4 and 0, so OK is still disabled; after the second they agree.
        QTest::keyClicks(m_new, confirm);
        QVERIFY(!m_ok->isEnabled());
        QTest::keyClicks(m_confirm, confirm);
    } else {
        typeCodes(first, second, confirm);
    }
    QVERIFY(m_ok->isEnabled());
    QTest::keyClick(twoCodes ? m_confirm : m_first, Qt::Key_Return);
    settle();
    // The list was cleared before this attempt, so exactly one request is expected, with the codes
    // as typed now and nothing of the earlier try.
    QCOMPARE(sentCodes(), code < 0 ? (QStringList{first, confirm}) : typed);
}

// A reset (the SIM refreshed) hides a notice unanswered, and the step its OK would have taken goes
// with it: the next notice's OK does not take it and close a dialog the user is typing in.
void TestPinPage::aResetTakesTheStepOfTheNoticeItHides()
{
    // A refused PIN brings up a box whose OK would check the SIM again. The reset below hides that
    // box before it is answered, so the step is still open at that moment.
    m_device->script("MESSAGE_PIN_VERIFY", 16);
    openVerifyDialog();
    typeCodes(QStringLiteral("1111"));
    clickOk();
    QCOMPARE(shownTexts(), QStringList{refused("IDS_PIN_MSG_BOX_FAILED_TO_VERIFY", 3)});
    m_plugin->reset();
    QVERIFY(shownBoxes().isEmpty());

    init();
    openForm(2);
    m_device->clearRequests();
    typeCodes(QStringLiteral("4321"), QStringLiteral("1234"), QStringLiteral("1235"));
    QTest::keyClick(m_confirm, Qt::Key_Return);
    settle();
    QCOMPARE(shownTexts(), QStringList{txt("IDS_PIN_MSG_BOX_NEW_IS_NOT_SAME")});
    // The notice about different PINs comes in the same box and has no step of its own. A step
    // left over from the refusal would be taken here, and would send a check and disturb the open
    // dialog.
    shownBoxes().first()->getButton(2)->click();
    settle();
    QVERIFY(m_dialog->isVisible() && m_dialog->isEnabled());
    QCOMPARE(m_first->text(), QStringLiteral("4321"));
    QVERIFY(m_device->requests().isEmpty());
}

void TestPinPage::cancelAsksFirstForADemandedCode_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("operatorText");
    QTest::addColumn<QString>("way");  // the label of the way back to the code, the dialog's title
    QTest::newRow("verify") << 2 << "IDS_MAIN_FRAME_STATIC_PIN_LOCKED" << "IDS_PIN_STATIC_TITLE_VERIFY";
    QTest::newRow("PUK") << 3 << "IDS_MAIN_FRAME_STATIC_PIN_BLOCKED" << "IDS_PIN_STATIC_TITLE_UNLOCK";
}

void TestPinPage::cancelAsksFirstForADemandedCode()
{
    QFETCH(int, state);
    QFETCH(QString, operatorText);
    QFETCH(QString, way);
    m_sim = BLPinCheckState{state, 3, 10};
    deviceReady();
    // The PUK state posts its message when the dialog opens. Clearing it here means that the
    // single message counted further down belongs to the cancelling.
    m_messages->clear();

    // No keeps the dialog; Escape, the close button and Cancel all ask.
    QTest::keyClick(m_dialog, Qt::Key_Escape);
    QCOMPARE(shownTexts(), QStringList{txt("IDS_PIN_MSG_BOX_CANCELING_WARNING")});
    CMMessageBox *warning = shownBoxes().first();
    QVERIFY(warning->getButton(0)->isVisible() && warning->getButton(1)->isVisible());
    // The question offers buttons 0 and 1, yes and no. Button 2 is the OK of the plain notices and
    // must not show here.
    QVERIFY(!warning->getButton(2)->isVisible());
    warning->getButton(1)->click();
    QVERIFY(m_dialog->isVisible());
    QVERIFY(shownBoxes().isEmpty());
    m_dialog->closeButton()->click();
    QCOMPARE(shownBoxes().size(), 1);
    // Escape on the question answers as its close button does: nothing is cancelled.
    QTest::keyClick(shownBoxes().first()->getButton(1), Qt::Key_Escape);
    QVERIFY(shownBoxes().isEmpty());
    QVERIFY(m_dialog->isVisible());
    QVERIFY(m_messages->posts().isEmpty());

    const int calls = operatorCalls();
    m_cancel->click();
    shownBoxes().first()->getButton(0)->click();
    QVERIFY(!m_dialog->isVisible());
    // Only the confirmed cancel tells the program that the SIM cannot be used and sets the
    // operator text. The two refusals of the question before it have posted nothing.
    QCOMPARE(m_messages->count("MESSAGE_PIN_INVALID_SIM_INVALID"), 1);
    QCOMPARE(operatorCalls(), calls + 1);
    QCOMPARE(lastOperatorText(), operatorText);
    // One way back is left, labelled as the dialog it opens: it checks again and opens it again.
    // Every other button of the page is off, as it could do nothing.
    CButton *unblock = control<CButton>("PIN_WDT_BTN_UNB");
    QVERIFY(unblock->isEnabled());
    QCOMPARE(unblock->text(), localizedString(way));
    QVERIFY(!control<CButton>("PIN_WDT_BTN_MDY")->isEnabled());
    QVERIFY(!control<CRadioButton>("PIN_WDT_RBT_ACT")->isEnabled());
    QVERIFY(!control<CRadioButton>("PIN_WDT_RBT_DEA")->isEnabled());
    m_device->clearRequests();
    unblock->click();
    settle();
    QCOMPARE(m_device->requestsNamed("MESSAGE_PIN_CHECK_STATE").size(), 1);
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(m_dialog->titleLabel1()->text() + QLatin1Char(' ') + m_dialog->titleLabel2()->text(), unblock->text());
}

// A dialog the user opened from the page demands nothing, so Cancel closes it without a question
// or a message. The page, switched off by the click that opened the dialog, has to come back with
// it.
void TestPinPage::settingsCancelClosesAtOnce()
{
    makeReady();
    control<CButton>("PIN_WDT_BTN_MDY")->click();
    settle();
    QVERIFY(m_dialog->isVisible());
    m_cancel->click();
    QVERIFY(!m_dialog->isVisible());
    QVERIFY(shownBoxes().isEmpty());
    QVERIFY(m_messages->posts().isEmpty());
    QVERIFY(control<CButton>("PIN_WDT_BTN_MDY")->isEnabled());
}

// The plug-in has one box for its notices. A second text that arrives while it is open replaces
// the first one and its sign, so two boxes never stand over each other.
void TestPinPage::aMessageReplacesTheOpenBox()
{
    makeReady();
    m_device->script("MESSAGE_PIN_CHANGE", 0);
    control<CButton>("PIN_WDT_BTN_MDY")->click();
    settle();
    typeCodes(QStringLiteral("1234"), QStringLiteral("5678"), QStringLiteral("5678"));
    clickOk();
    QCOMPARE(shownTexts(), QStringList{txt("IDS_PIN_MSG_BOX_PIN_CHANGED_OK")});
    QVERIFY(!shownBoxes().first()->isWarning());
    // A SIM that disappears meanwhile: its message takes the same box, with the warning sign.
    m_device->emitReport("MESSAGE_PIN_CHECK_STATE", record(BLPinCheckState{18, 0, 0}));
    settle();
    QCOMPARE(shownTexts(), QStringList{txt("IDS_MAIN_FRAME_STATIC_PROMPT_SIM_INVALID")});
    QVERIFY(shownBoxes().first()->isWarning());
}

// The first placeholder takes the number, whether it is %s or %d, and later ones stay as plain
// text. In the last row %% becomes a single percent sign and the 3 goes to the %d after it.
void TestPinPage::attemptsTextIsFilledNeverFormatted_data()
{
    QTest::addColumn<QString>("translation");
    QTest::addColumn<QString>("shown");
    QTest::newRow("well formed") << "Attempts left: %d" << "Attempts left: 3";
    QTest::newRow("strings and %n") << "%s%s%n" << "3%s%n";
    QTest::newRow("two integers") << "%d %d" << "3 %d";
    QTest::newRow("percent sign") << "100%% %d" << "100% 3";
}

void TestPinPage::attemptsTextIsFilledNeverFormatted()
{
    QFETCH(QString, translation);
    QFETCH(QString, shown);
    // A small language file with this one text, written into the test's own directory, stands in
    // for a faulty translation.
    const QString file = m_env.rootPath() + QStringLiteral("/remain.xml");
    CDataValue root(VALUE_TYPE_MAP);
    CDataValue texts(VALUE_TYPE_MAP);
    texts.mapSet("IDS_PIN_STATIC_REMAIN_TIMES", CDataValue(translation));
    root.mapSet("en", texts);
    QVERIFY(root.saveFileAs(file));
    QVERIFY(CCoreBase::loadLanguageFile(file, false));
    QVERIFY(CCoreBase::selectLanguage(QStringLiteral("en")));

    openVerifyDialog(3);
    // The shown text is kept and compared only after the program's own language file is back. A
    // failed comparison leaves the function, and the tests after this one would otherwise run with
    // the replaced text.
    const QString attempts = control<CLabel>("PIN_DLG_LBE_REMAIN")->text();
    QVERIFY(CCoreBase::loadLanguageFile(CMainAppGlobal::getDataPath() + QStringLiteral("/Language.xml"), true));
    QVERIFY(CCoreBase::selectLanguage(QStringLiteral("en")));
    QCOMPARE(attempts, shown);
}

// Follows typed codes through the ways they can end: sent, dropped by a reset, or cancelled. The
// edits must be empty afterwards, and the log captured from the start must not contain the digits.
void TestPinPage::codesDoNotLinger()
{
    LogCapture log;
    m_device->script("MESSAGE_PIN_VERIFY", 2001);
    openVerifyDialog(3);
    m_device->scriptSilent("MESSAGE_PIN_CHECK_STATE");   // the re-check stays unanswered
    typeCodes(QStringLiteral("90817263"));
    clickOk();
    // Closed because the answer could not come; nothing of the code is left anywhere.
    QVERIFY(!m_dialog->isVisible());
    QVERIFY(m_first->text().isEmpty());

    typeCodes(QStringLiteral("5647"));
    m_plugin->reset();
    QVERIFY(m_first->text().isEmpty());

    init();
    m_sim = BLPinCheckState{3, 3, 10};
    deviceReady();
    typeCodes(QStringLiteral("11223344"), QStringLiteral("6655"), QStringLiteral("6655"));
    m_cancel->click();
    shownBoxes().first()->getButton(0)->click();
    QVERIFY(!m_dialog->isVisible());
    QVERIFY(m_first->text().isEmpty() && m_new->text().isEmpty() && m_confirm->text().isEmpty());

    // An empty log would pass the search below without proving anything. The four codes differ
    // from each other and from those of the other tests, so a hit would point to the step that
    // wrote it.
    QVERIFY(!log.lines().isEmpty());
    for (const char *code : {"90817263", "5647", "11223344", "6655"})
        QVERIFY2(!log.contains(QString::fromLatin1(code)), code);
}

// Connection states 0 and 4 leave the PIN page usable and 1, 2 and 3 block it. The rows switch
// back and forth, so that both enabling and disabling are seen to happen.
void TestPinPage::pageFollowsTheConnectionState()
{
    makeReady();
    CRadioButton *act = control<CRadioButton>("PIN_WDT_RBT_ACT");
    struct Row { int state; bool enabled; };
    for (const Row row : {Row{1, false}, Row{0, true}, Row{2, false}, Row{3, false}, Row{4, true}}) {
        CDataValue data(VALUE_TYPE_MAP);
        data.mapSet("state", CDataValue(row.state));
        MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_CONNECT_STATE", &data);
        QCOMPARE(act->isEnabled(), row.enabled);
    }
    // Without a device, state 0 enables nothing.
    m_plugin->reset();
    CDataValue idle(VALUE_TYPE_MAP);
    idle.mapSet("state", CDataValue(0));
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_CONNECT_STATE", &idle);
    QVERIFY(!act->isEnabled());
}

void TestPinPage::unplugTipStaysUntilOk()
{
    // The tip appears only when there is a top window to stand over, so the main window is shown
    // first.
    m_host->mainWindow()->dialog()->show();
    MessageCenter::defaultCenter()->postModuleMessage("MESSAGE_USB_UNPLUGGED");
    QCOMPARE(shownTexts(), QStringList{txt("IDS_MAIN_FRAME_STATIC_PROMPT_DEVICE_INVALID")});
    CMMessageBox *tip = shownBoxes().first();
    // Titled and answered as every other box.
    QCOMPARE(tip->titleLabel1()->text() + QLatin1Char(' ') + tip->titleLabel2()->text(), txt("IDS_APP_NAME"));
    QVERIFY(tip->getButton(2)->isVisible());
    // Still there well after the three seconds it used to close itself after (scaled).
    QTest::qWait(CTimeScale::interval(3000) * 3);
    QCOMPARE(shownBoxes(), QList<CMMessageBox *>{tip});
    tip->getButton(2)->click();
    QVERIFY(shownBoxes().isEmpty());

    // Unread when the device comes back, it goes: it no longer holds. The page's other boxes carry
    // the same title.
    MessageCenter::defaultCenter()->postModuleMessage("MESSAGE_USB_UNPLUGGED");
    QCOMPARE(shownBoxes(), QList<CMMessageBox *>{tip});
    m_sim = BLPinCheckState{18, 3, 10};
    // The returning device takes the unread tip away, and the invalid SIM brings up a notice of
    // its own. Exactly one text may be left, which proves both.
    deviceReady();
    QCOMPARE(shownTexts(), QStringList{txt("IDS_MAIN_FRAME_STATIC_PROMPT_SIM_INVALID")});
    CMMessageBox *notice = shownBoxes().first();
    QCOMPARE(notice->titleLabel1()->text() + QLatin1Char(' ') + notice->titleLabel2()->text(), txt("IDS_APP_NAME"));
    m_host->mainWindow()->dialog()->hide();
}

void TestPinPage::stateServiceText()
{
    // Asks for the state text through the message centre, as another part of the program would,
    // and not by a call on the plug-in.
    const auto text = [] {
        return MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MESSAGE_PIN_GET_STATE_STR").asQString();
    };
    QCOMPARE(text(), QStringLiteral("READY"));   // before any check, and after every reset
    // States with a text of their own are mixed with two that have none. 4 and 42 must give an
    // empty string, not the text of the state before them.
    const QList<QPair<int, QString>> rows = {{0, "No (U)SIM"}, {2, "SIM PIN"}, {4, ""}, {5, "PH-FSIM PIN"},
                                             {16, "PH-CORP PUK"}, {17, "RCK FORBIDDEN"},
                                             {18, "(U)SIM card is locked"}, {42, ""}};
    for (const auto &row : rows) {
        m_sim = BLPinCheckState{row.first, 3, 10};
        deviceReady();
        QCOMPARE(text(), row.second);
        // Most of these states bring up a box. It is hidden without being answered, so that no
        // step of it runs into the next state.
        closeBoxes();
    }
    m_plugin->reset();
    QCOMPARE(text(), QStringLiteral("READY"));
}

// Supplies the main function with a QApplication, which the widgets need. The moc file is included
// below it because the test class with its Q_OBJECT macro is declared in a source file and not in
// a header.
QTEST_MAIN(TestPinPage)
#include "tst_pin_page.moc"
