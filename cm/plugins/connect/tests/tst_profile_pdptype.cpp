// The profile page's PDP type: reading the modem's context, the pending/Apply rules, writing it,
// the unplug, and the paced re-request after failed answers.
#include "ProfilePageWorld.h"

#include "connectmanager.h"

#include <CMutiLanguage.h>
#include <CTextFormat.h>
#include <LogCapture.h>
#include <RecordConverter.h>
#include <records/ConnectionRecords.h>

#include <functional>

namespace {

const QList<FixtureProfile> kOperators = {{"Simnet", "internet"}};
const QList<FixtureProfile> kUsers = {{"Home", "home.apn"}};

CDataValue contextOf(const QString &cid, const QString &type)
{
    BLGetPDPContext context;
    context.strPdpId = cid;
    context.strPdpType = type;
    context.strApn = QStringLiteral("internet");
    CDataValue out;
    GetDataValueFromStruct(context, out);
    return out;
}

void imsiReady()
{
    const CDataValue imsi("001010123456789");
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", &imsi);
}

QString currentType()
{
    return MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_GET_CURRENT_PDP_TYPE").asQString();
}

} // namespace

class TestProfilePdpType : public QObject
{
    Q_OBJECT

private slots:
    void pppPostsNothing();
    void answerChecksItsRadio_data();
    void answerChecksItsRadio();
    void pendingAndApply();
    void refusedTypeIsToldAndTheModemsComesBack();
    void dialWriteAnsweredFirstIsNotThePagesAnswer();
    void withoutTheModemsContextTheRadiosStayOff();
    void oneRuleForEveryProfile();
    void unplugRestoresTheRadio();
    void unplugLeavesApplyOnlyToAPendingDefault();
    void failedAnswersArePacedOneRetryAtATime_data();
    void failedAnswersArePacedOneRetryAtATime();
    void staleAnswerAfterUnplugChangesNothing();
    void pluginResetUnplugsThePageAfterTheManager();
};

void TestProfilePdpType::pppPostsNothing()
{
    ProfilePageWorld w(kOperators, kUsers, "Simnet", "PPP");
    w.device->script("MESSAGE_GET_PDP_TYPE", 0, contextOf("1", "IPV6"));
    imsiReady();
    QTest::qWait(50);
    QVERIFY(w.device->requestsNamed("MESSAGE_GET_PDP_TYPE").isEmpty());
    QCOMPARE(currentType(), QStringLiteral("IP"));
}

void TestProfilePdpType::answerChecksItsRadio_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("radio");
    QTest::newRow("IPV6") << "IPV6" << "IPV_SET_IPV6_RADIO";
    QTest::newRow("IPV4V6") << "IPV4V6" << "IPV_SET_IPV4_AND_IPV6_RADIO";
    QTest::newRow("IP") << "IP" << "IPV_SET_IPV4_RADIO";
    QTest::newRow("other case") << "ipv6" << "IPV_SET_IPV4_RADIO";
}

void TestProfilePdpType::answerChecksItsRadio()
{
    QFETCH(QString, type);
    QFETCH(QString, radio);
    ProfilePageWorld w(kOperators, kUsers, "Simnet", "ECM");
    w.device->script("MESSAGE_GET_PDP_TYPE", 0, contextOf("1", type));
    imsiReady();
    QTRY_VERIFY(w.control<QWidget>("IPV_SET_IPV4_RADIO")->isEnabled());
    QVERIFY(w.control<QAbstractButton>(radio.toLatin1().constData())->isChecked());
    QVERIFY(w.control<QWidget>("IPV_SET_IPV6_RADIO")->isEnabled());
    QCOMPARE(currentType(), type);
    QCOMPARE(w.page->pdpContextId(), QStringLiteral("1"));
    QVERIFY(!w.control<QWidget>("APPLY_BTN")->isEnabled());
    // Choosing IPv4 is a change unless the modem said exactly "IP" (also for a type it does not name).
    w.click("IPV_SET_IPV4_RADIO");
    QCOMPARE(w.control<QWidget>("APPLY_BTN")->isEnabled(), type != QLatin1String("IP"));
}

void TestProfilePdpType::pendingAndApply()
{
    ProfilePageWorld w(kOperators, kUsers, "Simnet", "ECM");
    w.device->script("MESSAGE_GET_PDP_TYPE", 0, contextOf("3", "IPV6"));
    w.device->script("MESSAGE_SET_PDP_TYPE", 0);
    imsiReady();
    QTRY_VERIFY(w.control<QWidget>("IPV_SET_IPV4_RADIO")->isEnabled());
    QWidget *apply = w.control<QWidget>("APPLY_BTN");

    w.click("IPV_SET_IPV6_RADIO");  // the modem's own type
    QVERIFY(!apply->isEnabled());
    w.click("IPV_SET_IPV4_RADIO");
    QVERIFY(apply->isEnabled());
    w.click("IPV_SET_IPV6_RADIO");
    QVERIFY(!apply->isEnabled());
    // With the default box ticked, going back to the modem's type keeps Apply for the default.
    w.clickRow(1);
    w.click("DEFAULT_CHECKBOX");
    w.click("IPV_SET_IPV4_RADIO");
    w.click("IPV_SET_IPV6_RADIO");
    QVERIFY(apply->isEnabled());

    w.click("IPV_SET_IPV4_AND_IPV6_RADIO");
    w.click("APPLY_BTN");
    QVERIFY(!apply->isEnabled());
    QCOMPARE(w.row(1)->text(), QStringLiteral("Home (Default)"));
    const auto sets = w.device->requestsNamed("MESSAGE_SET_PDP_TYPE");
    QCOMPARE(sets.size(), 1);
    BLSetPDPContext written;
    QVERIFY(GetStructFromDataValue(sets.first().data, written));
    QCOMPARE(written.strPdpId, QStringLiteral("3"));
    QCOMPARE(written.strPdpType, QStringLiteral("IPV4V6"));
    QCOMPARE(written.strApn, QString());
    // Marked as the page's own, so the answer to a dial's write of the type is not taken for it.
    QVERIFY(sets.first().hasTag);
    QCOMPARE(currentType(), QStringLiteral("IPV4V6"));
    // The written type is now the one a selection is compared with.
    w.click("IPV_SET_IPV4_AND_IPV6_RADIO");
    QVERIFY(!apply->isEnabled());
}

void TestProfilePdpType::refusedTypeIsToldAndTheModemsComesBack()
{
    ProfilePageWorld w(kOperators, kUsers, "Simnet", "ECM");
    w.device->script("MESSAGE_GET_PDP_TYPE", 0, contextOf("1", "IPV6"));
    w.device->script("MESSAGE_SET_PDP_TYPE", 1104);   // "+CME ERROR: 4"
    imsiReady();
    QTRY_VERIFY(w.control<QWidget>("IPV_SET_IPV4_RADIO")->isEnabled());
    // The connection page's own write before a dial is not the page's to tell.
    BLSetPDPContext dial;
    dial.strPdpId = QStringLiteral("1");
    dial.strPdpType = QStringLiteral("IPV6");
    dial.strApn = QStringLiteral("internet");
    CDataValue dialData;
    GetDataValueFromStruct(dial, dialData);
    MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_SET_PDP_TYPE", &dialData);
    QCOMPARE(w.device->requestsNamed("MESSAGE_SET_PDP_TYPE").size(), 1);
    QTRY_VERIFY(w.device->queuedNames().isEmpty());
    QCoreApplication::processEvents();
    const auto shownBoxes = [&] {
        QList<CMMessageBox *> shown;
        for (CMMessageBox *box : w.page->findChildren<CMMessageBox *>()) {
            if (box->isVisible())
                shown << box;
        }
        return shown;
    };
    QVERIFY(shownBoxes().isEmpty());

    const int reads = w.device->requestsNamed("MESSAGE_GET_PDP_TYPE").size();
    w.click("IPV_SET_IPV4_AND_IPV6_RADIO");
    w.click("APPLY_BTN");
    QTRY_COMPARE(shownBoxes().size(), 1);
    CMMessageBox *box = shownBoxes().first();
    QCOMPARE(w.boxText(box), CTextFormat::fill(localizedString(QStringLiteral("IDS_PROFILE_WARNING_PDP_TYPE_REFUSED")),
                                               {QStringLiteral("the modem does not support this (error 4)")}));
    QVERIFY(box->isWarning());
    // The page shows the modem's type again, with nothing to apply, and asks the modem once more.
    QVERIFY(w.control<QAbstractButton>("IPV_SET_IPV6_RADIO")->isChecked());
    QCOMPARE(currentType(), QStringLiteral("IPV6"));
    QVERIFY(!w.control<QWidget>("APPLY_BTN")->isEnabled());
    QTRY_COMPARE(w.device->requestsNamed("MESSAGE_GET_PDP_TYPE").size(), reads + 1);
    box->hide();

    // A write the modem takes keeps the new type without a word, also when the read asked for
    // before it answers after it.
    w.device->script("MESSAGE_SET_PDP_TYPE", 0);
    w.device->script("MESSAGE_GET_PDP_TYPE", 0, contextOf("1", "IPV4V6"));
    w.click("IPV_SET_IPV4_AND_IPV6_RADIO");
    w.click("APPLY_BTN");
    QCOMPARE(w.device->requestsNamed("MESSAGE_SET_PDP_TYPE").size(), 3);
    QTRY_VERIFY(w.device->queuedNames().isEmpty());
    QCoreApplication::processEvents();
    QVERIFY(shownBoxes().isEmpty());
    QCOMPARE(currentType(), QStringLiteral("IPV4V6"));
    QVERIFY(w.control<QAbstractButton>("IPV_SET_IPV4_AND_IPV6_RADIO")->isChecked());
}

// The connection page's write before a dial, of the same type and without an APN (a profile whose
// APN the network gives), answered while the page's own write is under way: the page waits for
// its own answer, and its refusal is told.
void TestProfilePdpType::dialWriteAnsweredFirstIsNotThePagesAnswer()
{
    ProfilePageWorld w(kOperators, kUsers, "Simnet", "ECM");
    w.device->script("MESSAGE_GET_PDP_TYPE", 0, contextOf("1", "IPV6"));
    int writes = 0;
    // Held until delivered below: the dial's write is answered first, and taken; the page's refused.
    w.device->script("MESSAGE_SET_PDP_TYPE", [&writes](const FakeDeviceHost::Request &, CDataValue &) {
        return writes++ == 0 ? 0 : 1104;
    }, 600000);
    imsiReady();
    QTRY_VERIFY(w.control<QWidget>("IPV_SET_IPV4_RADIO")->isEnabled());
    BLSetPDPContext dial;
    dial.strPdpId = QStringLiteral("1");
    dial.strPdpType = QStringLiteral("IPV4V6");
    CDataValue dialData;
    GetDataValueFromStruct(dial, dialData);
    MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_SET_PDP_TYPE", &dialData);
    w.click("IPV_SET_IPV4_AND_IPV6_RADIO");
    w.click("APPLY_BTN");
    QCOMPARE(w.device->requestsNamed("MESSAGE_SET_PDP_TYPE").size(), 2);
    QVERIFY(w.device->deliverNext());
    QCoreApplication::processEvents();
    w.device->deliverAll();
    QCoreApplication::processEvents();
    QList<CMMessageBox *> shown;
    for (CMMessageBox *box : w.page->findChildren<CMMessageBox *>()) {
        if (box->isVisible())
            shown << box;
    }
    QCOMPARE(shown.size(), 1);
    QCOMPARE(w.boxText(shown.first()), CTextFormat::fill(localizedString(QStringLiteral("IDS_PROFILE_WARNING_PDP_TYPE_REFUSED")),
                                                         {QStringLiteral("the modem does not support this (error 4)")}));
    QCOMPARE(currentType(), QStringLiteral("IPV6"));
    shown.first()->hide();
}

void TestProfilePdpType::withoutTheModemsContextTheRadiosStayOff()
{
    // No SIM ready, so no context: a choice could not be written, so none is offered, neither
    // for the default profile nor for a new one, nor after a connection ends.
    ProfilePageWorld w(kOperators, kUsers, "Simnet", "ECM");
    QWidget *ipv6 = w.control<QWidget>("IPV_SET_IPV6_RADIO");
    QVERIFY(!ipv6->isEnabled());
    w.postConnectState(4);
    QVERIFY(!ipv6->isEnabled());
    w.clickRow(1);
    QVERIFY(!ipv6->isEnabled());
    w.click("ADDPROFILE_BTN");
    QVERIFY(!ipv6->isEnabled());
    w.click("SAVE_BTN");
    QVERIFY(!ipv6->isEnabled());
    QVERIFY(w.device->requestsNamed("MESSAGE_SET_PDP_TYPE").isEmpty());
    QCOMPARE(currentType(), QStringLiteral("IP"));
}

void TestProfilePdpType::oneRuleForEveryProfile()
{
    ProfilePageWorld w(kOperators, kUsers, "Simnet", "ECM");
    w.device->script("MESSAGE_GET_PDP_TYPE", 0, contextOf("1", "IP"));
    w.device->script("MESSAGE_SET_PDP_TYPE", 0);
    imsiReady();
    const QStringList radios{"IPV_SET_IPV4_RADIO", "IPV_SET_IPV6_RADIO", "IPV_SET_IPV4_AND_IPV6_RADIO"};
    const auto radiosOn = [&] {
        int on = 0;
        for (const QString &id : radios)
            on += w.control<QWidget>(id.toLatin1().constData())->isEnabled();
        return on == 3 ? QStringLiteral("on") : on == 0 ? QStringLiteral("off") : QStringLiteral("mixed");
    };
    QTRY_COMPARE(radiosOn(), QStringLiteral("on"));
    QWidget *apply = w.control<QWidget>("APPLY_BTN");

    // The default profile, a new one being entered, the new one saved and shown, the default again.
    QCOMPARE(w.row(0)->text(), QStringLiteral("Simnet (Default)"));
    w.click("ADDPROFILE_BTN");
    QCOMPARE(radiosOn(), QStringLiteral("on"));
    // A type chosen while entering waits for the entry to end: Save and Cancel answer the form.
    w.click("IPV_SET_IPV6_RADIO");
    QVERIFY(!apply->isEnabled());
    w.click("SAVE_BTN");
    QCOMPARE(w.rowTexts().size(), 3);
    QCOMPARE(radiosOn(), QStringLiteral("on"));
    QVERIFY(apply->isEnabled());
    w.clickRow(0);
    QCOMPARE(radiosOn(), QStringLiteral("on"));
    w.clickRow(2);
    QCOMPARE(radiosOn(), QStringLiteral("on"));
    w.click("EDIT_BTN");
    QCOMPARE(radiosOn(), QStringLiteral("on"));
    w.click("CANCEL_BTN");
    QCOMPARE(radiosOn(), QStringLiteral("on"));

    // A connection uses the context: off for every profile, and on again after it.
    w.postConnectState(2);
    QCOMPARE(radiosOn(), QStringLiteral("off"));
    w.clickRow(0);
    QCOMPARE(radiosOn(), QStringLiteral("off"));
    w.postConnectState(4);
    QCOMPARE(radiosOn(), QStringLiteral("on"));
    QVERIFY(apply->isEnabled());
    w.click("APPLY_BTN");
    QCOMPARE(w.device->requestsNamed("MESSAGE_SET_PDP_TYPE").size(), 1);
    QCOMPARE(currentType(), QStringLiteral("IPV6"));
}

void TestProfilePdpType::unplugRestoresTheRadio()
{
    ProfilePageWorld w(kOperators, kUsers, "Simnet", "ECM");
    w.device->script("MESSAGE_GET_PDP_TYPE", 0, contextOf("1", "IPV6"));
    imsiReady();
    QTRY_VERIFY(w.control<QWidget>("IPV_SET_IPV4_RADIO")->isEnabled());
    w.click("IPV_SET_IPV4_AND_IPV6_RADIO");
    QVERIFY(w.control<QWidget>("APPLY_BTN")->isEnabled());
    w.page->handleModemUnplugin();
    QVERIFY(w.control<QAbstractButton>("IPV_SET_IPV6_RADIO")->isChecked());
    QVERIFY(!w.control<QWidget>("IPV_SET_IPV4_RADIO")->isEnabled());
    QVERIFY(!w.control<QWidget>("APPLY_BTN")->isEnabled());
    QCOMPARE(w.page->pdpContextId(), QString());
    QCOMPARE(currentType(), QStringLiteral("IPV6"));
}

// Apply after the modem's removal: an applied default leaves nothing to apply, while a default
// ticked and not applied yet needs no modem and stays; once the modem is back a type chosen
// enables Apply again.
void TestProfilePdpType::unplugLeavesApplyOnlyToAPendingDefault()
{
    ProfilePageWorld w(kOperators, kUsers, "Simnet", "ECM");
    w.device->script("MESSAGE_GET_PDP_TYPE", 0, contextOf("1", "IPV6"));
    imsiReady();
    QTRY_VERIFY(w.control<QWidget>("IPV_SET_IPV4_RADIO")->isEnabled());
    QWidget *apply = w.control<QWidget>("APPLY_BTN");
    w.clickRow(1);
    w.click("DEFAULT_CHECKBOX");
    QVERIFY(apply->isEnabled());
    w.click("APPLY_BTN");
    QCOMPARE(w.rowTexts(), (QStringList{"Simnet", "Home (Default)"}));
    QVERIFY(!apply->isEnabled());
    w.page->handleModemUnplugin();
    QVERIFY(!apply->isEnabled());
    QVERIFY(!w.control<QWidget>("IPV_SET_IPV4_RADIO")->isEnabled());
    // The connection page's "disconnected", as the plug-in's reset sends it, enables nothing either.
    w.postConnectState(4);
    QVERIFY(!apply->isEnabled());

    // A default ticked while the modem is away is applied to the store without it.
    w.clickRow(0);
    w.click("DEFAULT_CHECKBOX");
    QVERIFY(apply->isEnabled());
    w.page->handleModemUnplugin();
    QVERIFY(apply->isEnabled());
    w.click("APPLY_BTN");
    QCOMPARE(w.rowTexts(), (QStringList{"Simnet (Default)", "Home"}));
    QVERIFY(!apply->isEnabled());
    QVERIFY(w.device->requestsNamed("MESSAGE_SET_PDP_TYPE").isEmpty());

    // The modem back: its type is read again, and a type chosen is Apply's again.
    imsiReady();
    QTRY_VERIFY(w.control<QWidget>("IPV_SET_IPV4_RADIO")->isEnabled());
    QVERIFY(!apply->isEnabled());
    w.click("IPV_SET_IPV4_RADIO");
    QVERIFY(apply->isEnabled());
}

void TestProfilePdpType::failedAnswersArePacedOneRetryAtATime_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("error code") << 1;
    QTest::newRow("not delivered") << 2001;
}

void TestProfilePdpType::failedAnswersArePacedOneRetryAtATime()
{
    QFETCH(int, code);
    ProfilePageWorld w(kOperators, kUsers, "Simnet", "ECM");
    w.device->script("MESSAGE_GET_PDP_TYPE", code);
    w.device->hold(true);
    imsiReady();
    imsiReady();
    QCOMPARE(w.device->requestsNamed("MESSAGE_GET_PDP_TYPE").size(), 2);
    // Both fail: one retry, not two.
    w.device->deliverAll();
    QTRY_COMPARE(w.device->requestsNamed("MESSAGE_GET_PDP_TYPE").size(), 3);
    QTest::qWait(100);
    QCOMPARE(w.device->requestsNamed("MESSAGE_GET_PDP_TYPE").size(), 3);
    // Each further failure is followed by exactly one request.
    for (int n = 4; n <= 6; ++n) {
        w.device->deliverAll();
        QTRY_COMPARE(w.device->requestsNamed("MESSAGE_GET_PDP_TYPE").size(), n);
    }
    QVERIFY(!w.control<QWidget>("IPV_SET_IPV4_RADIO")->isEnabled());
    // Unplugged: the pending retry is dropped and the failing answer starts none.
    w.page->handleModemUnplugin();
    w.device->deliverAll();
    QTest::qWait(100);
    QCOMPARE(w.device->requestsNamed("MESSAGE_GET_PDP_TYPE").size(), 6);
}

void TestProfilePdpType::staleAnswerAfterUnplugChangesNothing()
{
    ProfilePageWorld w(kOperators, kUsers, "Simnet", "ECM");
    w.device->script("MESSAGE_GET_PDP_TYPE", 0, contextOf("1", "IPV6"));
    w.device->hold(true);
    imsiReady();
    w.page->handleModemUnplugin();
    w.device->deliverAll();
    QTest::qWait(50);
    QVERIFY(!w.control<QWidget>("IPV_SET_IPV6_RADIO")->isEnabled());
    QVERIFY(w.control<QAbstractButton>("IPV_SET_IPV4_RADIO")->isChecked());
    QCOMPARE(currentType(), QStringLiteral("IP"));
    QCOMPARE(w.page->pdpContextId(), QString());
}

// Notes, at each enabled change of a control, whether a condition already held.
class EnabledWatch : public QObject
{
public:
    EnabledWatch(QWidget *target, std::function<bool()> condition)
        : m_condition(std::move(condition))
    {
        target->installEventFilter(this);
    }
    QList<bool> seen;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange)
            seen << m_condition();
        return false;
    }

private:
    std::function<bool()> m_condition;
};

void TestProfilePdpType::pluginResetUnplugsThePageAfterTheManager()
{
    ScopedCmEnvironment env(0.01);
    registerHostControls();
    registerOperatorWidgetClasses();
    CMainAppGlobal::systemMapSet(QStringLiteral("General"), QStringLiteral("MacConnectionType"), CDataValue("ECM"));
    const QString skin = CMainAppGlobal::getSkinPath() + QStringLiteral("/PluginProfile.xml");
    QDir().mkpath(CMainAppGlobal::getSkinPath());
    QFile::remove(skin);
    QVERIFY(QFile::copy(QStringLiteral(SHIPPED_PROFILE_SKIN), skin));
    FakeDeviceHost device(MessageCenter::defaultCenter());
    device.script("MESSAGE_GET_PDP_TYPE", 0, contextOf("1", "IPV6"));

    CPluginConnect plugin;
    plugin.registerObject();
    plugin.init();
    QVERIFY(plugin.connectManager());
    CProfileWidget *page = plugin.profileWidget();
    QVERIFY(page);
    QCOMPARE(page, qobject_cast<CProfileWidget *>(globalControlList()->value(QStringLiteral("PLUGINCONNECT_PROFILE_WIDGET"))));
    imsiReady();
    auto *radio = qobject_cast<QWidget *>(globalControlList()->value(QStringLiteral("PLUGINCONNECT_PROFILE_IPV_SET_IPV4_RADIO")));
    QTRY_VERIFY(radio->isEnabled());

    LogCapture log;
    // The manager has not been taken down yet: its state is not "disconnected" (4).
    QVERIFY(plugin.connectManager()->getConnectState() != 4);
    EnabledWatch watch(radio, [&] {
        return log.contains(QStringLiteral("Device is removed or system is sleep, reset connect Module!"))
               && plugin.connectManager()->getConnectState() == 4;
    });
    plugin.reset();
    // The manager's "disconnected" state enables the radios on the page; the page's unplug, last,
    // disables them again.
    QVERIFY(!radio->isEnabled());
    QCOMPARE(page->pdpContextId(), QString());
    // The manager's part (its log line and enableConnect(false), which leaves it disconnected) came
    // before the page's.
    QCOMPARE(watch.seen, QList<bool>{true});
    delete page;
    delete globalControlList()->value(QStringLiteral("PLUGINCONNECT_PROFILE_MENU_BUTTON"));
}

QTEST_MAIN(TestProfilePdpType)
#include "tst_profile_pdptype.moc"
