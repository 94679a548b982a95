// The advanced profile dialog: its layouts, the states the profile page gives it, the radios, the
// change poll, the address checks, Cancel and the close button, and the stored address form.
#include "ProfilePageWorld.h"

#include "profileadvanced.h"

#include <CZULDlgTitleLabel1.h>

#include <arpa/inet.h>

namespace {

// One operator profile takes row 0 of the list, so the user profiles follow it: row 1 is Home and
// row 2 is Work in the tests below. Another operator here would shift the row numbers they pass.
const QList<FixtureProfile> kOperators = {{"Simnet", "internet"}};
// "Home" carries a static address (10.0.0.5), automatic name servers and PAP alone.
const QList<FixtureProfile> kUsers = {{"Home", "home.apn"}, {"Work", ""}};

// Reads the named user record through a store object of its own, so a test compares what was saved
// and not what the page or the dialog still holds in memory.
CDataValue storedRecord(const QString &name)
{
    CProfileManage store;
    CDataValue record;
    store.getProRecordByAccountType(name, CProfileManage::UserRecord, record);
    return record;
}

// The text inet_pton reads and inet_ntop prints back, or a mark when it refuses the text.
QString throughInet(const QString &text)
{
    in_addr address{};
    // inet_pton returns 1 for a well-formed dotted address and 0 for other text, so the comparison
    // is with 1 and not a test for a negative value.
    if (inet_pton(AF_INET, text.toLatin1().constData(), &address) != 1)
        return QStringLiteral("<refused>");
    char out[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, out, sizeof out);
    return QString::fromLatin1(out);
}

} // namespace

// Qt Test pairs a slot with the slot of the same name ending in _data and runs it once per row, so
// the two must be renamed together. Tests that need the page build their own ProfilePageWorld and
// Dialog, so changes to the controls do not pass from one row to the next.
class TestProfileAdvanced : public QObject
{
    Q_OBJECT

private slots:
    void layouts_data();
    void layouts();
    void viewOnlyStates_data();
    void viewOnlyStates();
    void pageHandsEachShownProfileToTheDialog();
    void newProfileStartsFromTheDefaults();
    void editingFollowsTheStaticRadios();
    void staticRadiosFillZeros();
    void changeTest_data();
    void changeTest();
    void pollRunsOnlyWhileEditing();
    void cancelAndCloseRestore_data();
    void cancelAndCloseRestore();
    void addressChecks_data();
    void addressChecks();
    void addressRule_data();
    void addressRule();
    void storedAddressesAreCanonical_data();
    void storedAddressesAreCanonical();
};

namespace {

// Short access to the dialog's controls and the steps a user takes with it. It keeps a reference
// to the world and a plain pointer to the page's dialog and deletes neither, so the world must be
// declared first and outlive it.
struct Dialog {
    explicit Dialog(ProfilePageWorld &world) : w(world), d(world.page->advancedDialog()) {}
    // Finds a control by the dialog's prefix and the given suffix: IP_LINEEDIT is looked up as
    // MACADVANCED_IP_LINEEDIT. The joined name is a temporary that lives until the call has
    // returned, which is long enough for the pointer passed on.
    template <class T>
    T *c(const char *suffix) const { return w.control<T>((QByteArray("MACADVANCED_") + suffix).constData()); }
    CLineEdit *ip() const { return c<CLineEdit>("IP_LINEEDIT"); }
    CLineEdit *dns1() const { return c<CLineEdit>("DNS_PRI_LINEEDIT"); }
    CLineEdit *dns2() const { return c<CLineEdit>("DNS_SEC_LINEEDIT"); }
    QAbstractButton *radio(const char *suffix) const { return c<QAbstractButton>(suffix); }
    // Takes the bare protocol name and adds the rest before c() puts its prefix on: PAP becomes
    // AUTHEN_PROTOCOL_PAP_CHECKBOX.
    QAbstractButton *box(const char *name) const
    {
        return c<QAbstractButton>((QByteArray("AUTHEN_PROTOCOL_") + name + "_CHECKBOX").constData());
    }
    QWidget *ok() const { return c<QWidget>("OK_BTN"); }
    QWidget *cancel() const { return c<QWidget>("CANCEL_BTN"); }
    // Which of the radios, fields and check boxes take input.
    QString editable() const
    {
        // Each control's suffix with the short word that stands for it. The result lists the words
        // in the order of this table, so the strings the tests expect must keep that order too.
        static const char *const ids[][2] = {
            {"IP_DYNAMIC_RADIO", "ipdyn"}, {"IP_STATIC_RADIO", "ipstatic"}, {"DNS_DYNAMIC_RADIO", "dnsdyn"},
            {"DNS_STATIC_RADIO", "dnsstatic"}, {"IP_LINEEDIT", "ip"}, {"DNS_PRI_LINEEDIT", "dns1"},
            {"DNS_SEC_LINEEDIT", "dns2"}, {"AUTHEN_PROTOCOL_CHAP_CHECKBOX", "chap"},
            {"AUTHEN_PROTOCOL_PAP_CHECKBOX", "pap"}, {"AUTHEN_PROTOCOL_MSCHAP2_CHECKBOX", "mschap2"}};
        QStringList on;
        for (const auto &id : ids) {
            // isEnabled() is also false for a child of a disabled parent, so a group switched off
            // as a whole counts as not editable. It says nothing of visibility.
            if (c<QWidget>(id[0])->isEnabled())
                on << QLatin1String(id[1]);
        }
        return on.join(QLatin1Char(' '));
    }
    // OK as the user presses it: once the poll has seen the change and enabled it.
    void pressOk() const
    {
        // The macro runs the event loop while it waits, which lets the poll's timer fire. If OK
        // stays disabled, the macro records the failure and returns from this helper before the
        // click.
        QTRY_VERIFY(ok()->isEnabled());
        c<QAbstractButton>("OK_BTN")->click();
    }
    // Edit the shown user profile and open the dialog, as the user does.
    void openWhileEditing(int row) const
    {
        // The order matters: the page tells the dialog its state when Advanced is pressed, so Edit
        // must come before it. Without Edit the dialog opens in state 2, view only, instead of
        // state 5.
        w.clickRow(row);
        w.click("EDIT_BTN");
        w.click("ADVANCED_BTN");
    }

    ProfilePageWorld &w;
    CProfileAdvanced *d;
};

} // namespace

void TestProfileAdvanced::layouts_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("ecm");
    QTest::newRow("no setting") << "" << false;
    QTest::newRow("PPP") << "PPP" << false;
    QTest::newRow("ECM") << "ECM" << true;
    // The setting is compared with its case: anything but the exact text ECM gives the short
    // layout without the address groups.
    QTest::newRow("lower-case ecm is PPP") << "ecm" << false;
}

void TestProfileAdvanced::layouts()
{
    QFETCH(QString, mode);
    QFETCH(bool, ecm);
    ProfilePageWorld w(kOperators, kUsers, "Simnet", mode);
    Dialog g(w);
    QVERIFY(g.d);
    QCOMPARE(g.d->isEcmMode(), ecm);
    QVERIFY(g.d->isModal());
    QCOMPARE(g.d->titleLabel1()->text(), QStringLiteral("IDS_PROFILE_ADVANCED_STATIC_PAGE_TITLE"));
    QVERIFY(!g.d->isVisible());
    // The dialog is still hidden, so isVisible() would be false for every child. isVisibleTo()
    // asks whether the group would appear once the dialog is shown.
    QCOMPARE(g.c<QWidget>("IP_GROUP")->isVisibleTo(g.d), ecm);
    QCOMPARE(g.c<QWidget>("DNS_GROUP")->isVisibleTo(g.d), ecm);
    const int buttonY = ecm ? 328 : 90;
    QCOMPARE(g.d->size(), ecm ? QSize(433, 376) : QSize(433, 171));  // ECM: as the description has it
    // The buttons at the right edge, 20 pixels in, as the other dialogs have them: while editing
    // OK beside Cancel, while viewing OK alone in Cancel's place.
    g.d->onShowDialog(3, true);
    QVERIFY(g.cancel()->isVisibleTo(g.d));
    // Counted from the right edge of the 433 pixel width: 433 - 20 - 120 = 293 for Cancel, and 293
    // - 20 - 120 = 153 for OK beside it.
    QCOMPARE(g.cancel()->geometry(), QRect(293, buttonY, 120, 28));
    QCOMPARE(g.ok()->geometry(), QRect(153, buttonY, 120, 28));
    // The editing state 5 stands between two view-only ones, so OK has to move from Cancel's place
    // to the left and back again, and not just start out in the right place.
    for (int state : {1, 5, 2}) {
        g.d->onShowDialog(state, false);
        const bool editing = state == 5;
        QCOMPARE(g.cancel()->isVisibleTo(g.d), editing);
        QCOMPARE(g.ok()->geometry(), QRect(editing ? 153 : 293, buttonY, 120, 28));
    }
    g.d->stopTimeEvent();
    // In a Qt input mask a 0 permits a digit without requiring one. An empty field is therefore
    // acceptable input, and its text() keeps the separators alone, the "..." compared in later
    // tests.
    for (CLineEdit *field : {g.ip(), g.dns1(), g.dns2()})
        QCOMPARE(field->inputMask(), QStringLiteral("000.000.000.000"));  // a blank of " " is not repeated
    // Tab order: the check boxes, then in ECM mode the three fields.
    QWidget *after = g.box("MSCHAP2")->nextInFocusChain();
    QCOMPARE(g.box("CHAP")->nextInFocusChain(), g.box("PAP"));
    QCOMPARE(g.box("PAP")->nextInFocusChain(), g.box("MSCHAP2"));
    // Checked both ways: in ECM mode the address field follows the last check box, and in the PPP
    // layout the hidden field must not be next.
    QCOMPARE(after == g.ip(), ecm);
    if (ecm) {
        QCOMPARE(g.ip()->nextInFocusChain(), g.dns1());
        QCOMPARE(g.dns1()->nextInFocusChain(), g.dns2());
    }
}

// The states in which nothing can be edited. The two editing states have tests of their own: 3 for
// a new profile and 5 for a profile being edited.
void TestProfileAdvanced::viewOnlyStates_data()
{
    QTest::addColumn<int>("state");
    for (int state : {1, 2, 4, 6})
        QTest::newRow(qPrintable(QString::number(state))) << state;
}

void TestProfileAdvanced::viewOnlyStates()
{
    QFETCH(int, state);
    ProfilePageWorld w(kOperators, kUsers, "Home", "ECM");
    Dialog g(w);
    // Editing first, so that the view-only state has something to take back.
    g.openWhileEditing(1);
    QVERIFY(!g.editable().isEmpty());
    // Cancel puts the saved settings back into the controls and ends the poll, so the snapshot
    // taken next is that of an unedited Home profile.
    g.d->onButtonCancel();
    const CDataValue saved = g.d->savedData();

    g.d->onShowDialog(state, false);
    g.d->show();
    QCOMPARE(g.d->pageState(), state);
    QCOMPARE(g.editable(), QString());
    QVERIFY(g.ok()->isEnabled());
    QVERIFY(!g.cancel()->isVisibleTo(g.d));
    QVERIFY(!g.d->isPolling());
    // Home has PAP alone, so this tick makes the controls differ from the saved data. If OK took
    // the controls over in a view-only state, the comparison of the saved data below would fail.
    g.box("MSCHAP2")->setChecked(true);  // not by the user: the box is disabled
    g.c<QAbstractButton>("OK_BTN")->click();
    QVERIFY(!g.d->isVisible());
    QCOMPARE(g.d->savedData(), saved);

    // Unused states only change the stored state.
    g.d->onShowDialog(7, false);
    QCOMPARE(g.d->pageState(), 7);
    // The controls are still disabled from the view-only state before, as state 7 does not touch
    // them.
    QCOMPARE(g.editable(), QString());
    QVERIFY(!g.d->isPolling());
}

void TestProfileAdvanced::pageHandsEachShownProfileToTheDialog()
{
    ProfilePageWorld w(kOperators, kUsers, "Simnet", "ECM");
    Dialog g(w);
    QCOMPARE(g.d->savedData().mapGet("Account").asQString(), QStringLiteral("Simnet"));
    w.clickRow(1);
    QCOMPARE(g.d->savedData().mapGet("Account").asQString(), QStringLiteral("Home"));
    QVERIFY(g.radio("IP_STATIC_RADIO")->isChecked());
    QCOMPARE(g.ip()->text(), QStringLiteral("10.0.0.5"));
    QVERIFY(g.radio("DNS_DYNAMIC_RADIO")->isChecked());
    QCOMPARE(g.dns1()->text(), QStringLiteral("..."));  // an empty masked field
    QVERIFY(g.box("PAP")->isChecked());
    QVERIFY(!g.box("CHAP")->isChecked());
    // What a save takes, in its key order.
    CDataValue out;
    g.d->getControlData(out);
    // Compares the order and the number of keys as well as their names, so a setting added to
    // getControlData() needs its key added here at the same position.
    QCOMPARE(out.mapGetKeys(), (QVector<QByteArray>{"IP", "AutoIP", "AutoDns", "Primary DNS", "Secondary DNS", "CHAP", "PAP", "MSCHAP2"}));
    QCOMPARE(out.mapGet("IP").asQString(), QStringLiteral("10.0.0.5"));
    QCOMPARE(out.mapGet("AutoIP").asBool(), false);
    QCOMPARE(out.mapGet("AutoDns").asBool(), true);
    // The empty field reads "..." on the screen but is handed over as an empty text, so the
    // separators of the mask do not get into a profile.
    QCOMPARE(out.mapGet("Primary DNS").asQString(), QString());
    QCOMPARE(out.mapGet("PAP").asBool(), true);
    QCOMPARE(out.mapGet("MSCHAP2").asBool(), false);
    // A record without the advanced keys reads as static with empty fields, and yields empty texts.
    CDataValue bare(VALUE_TYPE_MAP);
    bare.mapSet("Account", CDataValue("Bare"));
    g.d->setProDataToControl(bare);
    QVERIFY(g.radio("IP_STATIC_RADIO")->isChecked() && g.radio("DNS_STATIC_RADIO")->isChecked());
    CDataValue fromBare;
    g.d->getControlData(fromBare);
    QCOMPARE(fromBare.mapGet("IP").asQString(), QString());
    QCOMPARE(fromBare.mapGet("Secondary DNS").asQString(), QString());
    QCOMPARE(fromBare.mapGet("AutoIP").asBool(), false);

    // The Advanced button tells the page state, then shows and centres the dialog.
    w.click("ADVANCED_BTN");
    QVERIFY(g.d->isVisible());
    // State 2 comes from a page that only shows a profile; a new one gives 3 and an edited one 5.
    QCOMPARE(g.d->pageState(), 2);
    QCOMPARE(g.editable(), QString());
    g.c<QAbstractButton>("OK_BTN")->click();
    QVERIFY(!g.d->isVisible());
}

void TestProfileAdvanced::newProfileStartsFromTheDefaults()
{
    ProfilePageWorld w(kOperators, kUsers, "Home", "ECM");
    Dialog g(w);
    w.click("ADDPROFILE_BTN");
    QCOMPARE(g.d->pageState(), 3);
    QVERIFY(!g.d->isVisible());
    // The page sets state 3 as soon as Add is pressed, with the dialog still closed. The controls
    // are ready for input by then, but the poll waits until the dialog is opened.
    QVERIFY(!g.d->isPolling());
    QCOMPARE(g.editable(), QStringLiteral("ipdyn ipstatic dnsdyn dnsstatic chap pap mschap2"));
    QVERIFY(g.radio("IP_DYNAMIC_RADIO")->isChecked());
    QVERIFY(g.radio("DNS_DYNAMIC_RADIO")->isChecked());
    QVERIFY(g.box("CHAP")->isChecked());
    QVERIFY(!g.box("PAP")->isChecked());
    QCOMPARE(g.ip()->text(), QStringLiteral("..."));
    // The controls equal the defaults that were just saved, so there is no change yet for OK to
    // take.
    QVERIFY(!g.ok()->isEnabled());
    QVERIFY(g.cancel()->isVisibleTo(g.d));
    // The defaults are the saved settings now: the shown profile's are gone.
    const CDataValue saved = g.d->savedData();
    QCOMPARE(saved.mapGet("AutoIP").asBool(), true);
    QCOMPARE(saved.mapGet("IP").asQString(), QString());
    QCOMPARE(saved.mapGet("AutoDns").asBool(), true);
    QCOMPARE(saved.mapGet("CHAP").asBool(), true);
    QCOMPARE(saved.mapGet("PAP").asBool(), false);

    // Opened: the user sets a static address and MS-CHAP v2; the saved profile has them.
    w.click("ADVANCED_BTN");
    QVERIFY(g.d->isPolling());
    g.radio("IP_STATIC_RADIO")->click();
    g.box("MSCHAP2")->click();
    // A new profile's addresses are checked too; a bad one keeps the dialog open and the defaults saved.
    g.ip()->setText("192.168.7.256");
    g.pressOk();
    QVERIFY(g.d->isVisible());
    QCOMPARE(w.boxText(g.d->messageBox()), QStringLiteral("IDS_PROFILE_ADVANCED_WARNING_STATIC_IP_ERROR"));
    // The static radio is on by now, yet the saved AutoIP is still true: a refused address stops
    // OK before any setting is taken over, not just the address.
    QCOMPARE(g.d->savedData().mapGet("AutoIP").asBool(), true);
    g.d->messageBox()->hide();
    g.ip()->setText("192.168.7.20");
    // OK stayed enabled after the refused try although the poll was stopped by it, so the wait in
    // pressOk() ends at once here.
    g.pressOk();
    QVERIFY(!g.d->isVisible());
    QCOMPARE(g.d->savedData().mapGet("IP").asQString(), QStringLiteral("192.168.7.20"));
    QCOMPARE(g.d->savedData().mapGet("MSCHAP2").asBool(), true);
    w.edit("NEW_PROFILE_LINEEDIT")->setText("Lab");
    // OK in the dialog has only moved the settings into its savedData(). The record is looked up
    // after the page's own Save, which takes them from the dialog and stores them under the new
    // name.
    w.click("SAVE_BTN");
    const CDataValue record = storedRecord("Lab");
    QCOMPARE(record.mapGet("AutoIP").asBool(), false);
    QCOMPARE(record.mapGet("IP").asQString(), QStringLiteral("192.168.7.20"));
    QCOMPARE(record.mapGet("AutoDns").asBool(), true);
    QCOMPARE(record.mapGet("Primary DNS").asQString(), QString());
    QCOMPARE(record.mapGet("CHAP").asBool(), true);
    QCOMPARE(record.mapGet("MSCHAP2").asBool(), true);
}

void TestProfileAdvanced::editingFollowsTheStaticRadios()
{
    ProfilePageWorld w(kOperators, kUsers, "Simnet", "ECM");
    Dialog g(w);
    g.openWhileEditing(1);  // Home: static address, automatic name servers
    QCOMPARE(g.d->pageState(), 5);
    // The ip field is in the list because Home has a static address; dns1 and dns2 are missing
    // because its name servers are automatic.
    QCOMPARE(g.editable(), QStringLiteral("ipdyn ipstatic dnsdyn dnsstatic ip chap pap mschap2"));
    QCOMPARE(g.ip()->text(), QStringLiteral("10.0.0.5"));  // what the page loaded
    QVERIFY(!g.ok()->isEnabled());
    QVERIFY(g.cancel()->isVisibleTo(g.d));
    QVERIFY(g.d->isPolling());
}

void TestProfileAdvanced::staticRadiosFillZeros()
{
    ProfilePageWorld w(kOperators, kUsers, "Simnet", "ECM");
    Dialog g(w);
    g.openWhileEditing(2);  // Work
    g.radio("DNS_STATIC_RADIO")->click();
    QCOMPARE(g.dns1()->text(), QStringLiteral("0.0.0.0"));
    QCOMPARE(g.dns2()->text(), QStringLiteral("0.0.0.0"));
    QVERIFY(g.dns1()->isEnabled() && g.dns2()->isEnabled());
    // Earlier text is overwritten, also when the radio was already on.
    g.dns1()->setText("8.8.8.8");
    // Clicking a radio that is already on emits clicked() but not toggled(), so this step fails if
    // the zeros are ever tied to toggled() alone.
    g.radio("DNS_STATIC_RADIO")->click();
    QCOMPARE(g.dns1()->text(), QStringLiteral("0.0.0.0"));
    g.radio("DNS_DYNAMIC_RADIO")->click();
    // Going back to automatic empties the fields as well as disabling them, so zeros or an old
    // address are not left showing.
    QCOMPARE(g.dns1()->text(), QStringLiteral("..."));
    QVERIFY(!g.dns1()->isEnabled() && !g.dns2()->isEnabled());

    g.radio("IP_DYNAMIC_RADIO")->click();
    QVERIFY(!g.ip()->isEnabled());
    g.radio("IP_STATIC_RADIO")->click();
    QCOMPARE(g.ip()->text(), QStringLiteral("0.0.0.0"));
    QVERIFY(g.ip()->isEnabled());
    // 0.0.0.0 passes the check.
    g.pressOk();
    QVERIFY(!g.d->isVisible());
    QVERIFY(!g.d->messageBox()->isVisible());
    QCOMPARE(g.d->savedData().mapGet("IP").asQString(), QStringLiteral("0.0.0.0"));
    QCOMPARE(g.d->savedData().mapGet("AutoIP").asBool(), false);
}

void TestProfileAdvanced::changeTest_data()
{
    QTest::addColumn<QStringList>("savedKeys");  // the keys the saved data keeps
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("modified");

    // The full set of keys, for the rows where just the changed control decides. The other rows
    // leave keys out to show which ones a comparison depends on.
    const QStringList all{"AutoIP", "IP", "AutoDns", "Primary DNS", "Secondary DNS", "CHAP", "PAP", "MSCHAP2"};
    QTest::newRow("nothing") << all << "" << false;
    QTest::newRow("CHAP") << all << "chap" << true;
    QTest::newRow("CHAP absent") << QStringList{"AutoIP", "IP", "AutoDns"} << "chap" << false;
    QTest::newRow("address radio") << all << "ipdyn" << true;
    QTest::newRow("address text") << all << "ip" << true;
    QTest::newRow("address text, IP absent") << QStringList{"AutoIP", "AutoDns"} << "ip" << false;
    // The address text counts only when both AutoIP and IP were saved. Here IP is present, but
    // without its flag the differing text is no change.
    QTest::newRow("address text, AutoIP absent") << QStringList{"IP", "AutoDns"} << "ip" << false;
    QTest::newRow("name-server radio") << all << "dnsdyn" << true;
    QTest::newRow("primary") << all << "dns1" << true;
    QTest::newRow("secondary") << all << "dns2" << true;
    QTest::newRow("secondary absent") << QStringList{"AutoIP", "IP", "AutoDns", "Primary DNS"} << "dns2" << false;
    // The same rule for the name servers: without AutoDns neither server text is compared,
    // although both are saved.
    QTest::newRow("AutoDns absent") << QStringList{"AutoIP", "IP", "Primary DNS", "Secondary DNS"} << "dns1" << false;
}

void TestProfileAdvanced::changeTest()
{
    QFETCH(QStringList, savedKeys);
    QFETCH(QString, change);
    QFETCH(bool, modified);
    ProfilePageWorld w(kOperators, kUsers, "Simnet", "ECM");
    Dialog g(w);
    // The complete settings, from which each row copies its savedKeys into kept. The controls are
    // set from the full values in every row, so a missing key is the one thing that can differ
    // before the change.
    CDataValue full(VALUE_TYPE_MAP);
    full.mapSet("AutoIP", CDataValue(false));
    full.mapSet("IP", CDataValue("10.1.1.1"));
    full.mapSet("AutoDns", CDataValue(false));
    full.mapSet("Primary DNS", CDataValue("10.1.1.2"));
    full.mapSet("Secondary DNS", CDataValue("10.1.1.3"));
    full.mapSet("CHAP", CDataValue(true));
    full.mapSet("PAP", CDataValue(false));
    full.mapSet("MSCHAP2", CDataValue(false));
    CDataValue kept(VALUE_TYPE_MAP);
    for (const QString &key : savedKeys)
        kept.mapSet(key, full.mapGet(key));
    // This sets both the controls and the data that checkIsModified() compares them with. It must
    // come before the controls are set by hand, or it would overwrite them.
    g.d->setProDataToControl(kept);
    // The controls as the full settings have them; keys the saved data lacks are not compared.
    g.radio("IP_STATIC_RADIO")->setChecked(true);
    g.radio("DNS_STATIC_RADIO")->setChecked(true);
    g.ip()->setText("10.1.1.1");
    g.dns1()->setText("10.1.1.2");
    g.dns2()->setText("10.1.1.3");
    g.box("CHAP")->setChecked(true);
    g.box("PAP")->setChecked(false);
    g.box("MSCHAP2")->setChecked(false);
    // Must hold in the rows with missing keys too. With CHAP absent the box is ticked and the
    // saved data has nothing for it, and reading the absent key as false would wrongly report a
    // change.
    QVERIFY(!g.d->checkIsModified());

    // The row without a change has an empty text, which matches no branch and leaves the controls
    // as they are.
    if (change == QLatin1String("chap"))
        g.box("CHAP")->setChecked(false);
    else if (change == QLatin1String("ipdyn"))
        g.radio("IP_DYNAMIC_RADIO")->setChecked(true);
    else if (change == QLatin1String("dnsdyn"))
        g.radio("DNS_DYNAMIC_RADIO")->setChecked(true);
    else if (change == QLatin1String("ip"))
        g.ip()->setText("10.9.9.9");
    else if (change == QLatin1String("dns1"))
        g.dns1()->setText("10.9.9.9");
    else if (change == QLatin1String("dns2"))
        g.dns2()->setText("10.9.9.9");
    // Asked directly, as the dialog is not open and no poll is needed for the comparison itself.
    QCOMPARE(g.d->checkIsModified(), modified);
}

void TestProfileAdvanced::pollRunsOnlyWhileEditing()
{
    ProfilePageWorld w(kOperators, kUsers, "Simnet", "ECM");
    Dialog g(w);
    g.openWhileEditing(1);
    QVERIFY(g.d->isPolling());
    // Changing PAP enables OK within a poll, changing it back disables OK.
    g.box("PAP")->click();
    QTRY_VERIFY(g.ok()->isEnabled());
    g.box("PAP")->click();
    // The poll compares the controls with the saved data and does not remember that something was
    // touched, so two clicks on PAP end where they began and OK goes off again.
    QTRY_VERIFY(!g.ok()->isEnabled());
    g.ip()->setText("10.0.0.6");
    g.pressOk();
    QVERIFY(!g.d->isPolling());

    // Shown again: Cancel and the close button stop it too.
    for (QAbstractButton *stop : {g.c<QAbstractButton>("CANCEL_BTN"), static_cast<QAbstractButton *>(g.d->closeButton())}) {
        // The page is still editing the profile, so each opening is an editing one again and
        // starts the poll anew.
        w.click("ADVANCED_BTN");
        QVERIFY(g.d->isPolling());
        stop->click();
        QVERIFY(!g.d->isPolling());
        QVERIFY(!g.d->isVisible());
    }
    // A profile that is only shown never starts it.
    w.click("CANCEL_BTN");
    // The Cancel pressed just before is the page's, reached through w, and not the dialog's of the
    // same suffix. It ended the editing, so the dialog now opens view only.
    w.click("ADVANCED_BTN");
    QVERIFY(!g.d->isPolling());
}

void TestProfileAdvanced::cancelAndCloseRestore_data()
{
    QTest::addColumn<QString>("leave");
    QTest::newRow("Cancel") << "Cancel";
    QTest::newRow("close button") << "close";
    QTest::newRow("Escape") << "Escape";
}

void TestProfileAdvanced::cancelAndCloseRestore()
{
    QFETCH(QString, leave);
    ProfilePageWorld w(kOperators, kUsers, "Simnet", "ECM");
    Dialog g(w);
    g.openWhileEditing(1);
    const CDataValue saved = g.d->savedData();
    // Home starts with a static address, automatic name servers, CHAP off and PAP on. These four
    // clicks reverse each of them, so every one has something to be restored.
    g.radio("IP_DYNAMIC_RADIO")->click();
    g.radio("DNS_STATIC_RADIO")->click();
    g.box("CHAP")->click();
    g.box("PAP")->click();
    // The close button and Escape no longer reject: they cancel as the Cancel button does.
    QSignalSpy rejected(g.d, &QDialog::rejected);
    if (leave == QLatin1String("close")) {
        g.d->closeButton()->click();
    } else if (leave == QLatin1String("Escape")) {
        // The key goes where the keyboard is, as a user's key does.
        g.box("PAP")->setFocus();
        // Qt passes a key that a widget does not handle on to its parent, which is how Escape gets
        // from the check box to the dialog.
        QTest::keyClick(g.box("PAP"), Qt::Key_Escape);
    } else {
        g.c<QAbstractButton>("CANCEL_BTN")->click();
    }
    QVERIFY(!g.d->isVisible());
    // Cancelling also ends with Accepted. QDialog::reject() would leave Rejected here and emit the
    // signal counted next.
    QCOMPARE(g.d->result(), int(QDialog::Accepted));
    QCOMPARE(rejected.count(), 0);
    QCOMPARE(g.d->savedData(), saved);
    // Unchanged saved data is not enough: getControlData() reads the controls, so these must show
    // the old settings again before the page saves.
    QVERIFY(g.radio("IP_STATIC_RADIO")->isChecked());
    QCOMPARE(g.ip()->text(), QStringLiteral("10.0.0.5"));
    QVERIFY(g.radio("DNS_DYNAMIC_RADIO")->isChecked());
    QCOMPARE(g.dns1()->text(), QStringLiteral("..."));
    QVERIFY(!g.box("CHAP")->isChecked());
    QVERIFY(g.box("PAP")->isChecked());
    // The page saves what the dialog was left with: the profile as it was.
    w.click("SAVE_BTN");
    const CDataValue record = storedRecord("Home");
    QCOMPARE(record.mapGet("IP").asQString(), QStringLiteral("10.0.0.5"));
    QCOMPARE(record.mapGet("AutoDns").asBool(), true);
    QCOMPARE(record.mapGet("PAP").asBool(), true);
}

void TestProfileAdvanced::addressChecks_data()
{
    QTest::addColumn<QString>("ip");    // empty: automatic address
    QTest::addColumn<QString>("dns1");  // both empty: automatic name servers
    QTest::addColumn<QString>("dns2");
    QTest::addColumn<QString>("message");  // empty: the check passes
    QTest::addColumn<QString>("field");

    QTest::newRow("valid") << "10.0.0.1" << "10.0.0.2" << "10.0.0.3" << "" << "";
    QTest::newRow("automatic") << "" << "" << "" << "" << "";
    QTest::newRow("address 256") << "256.1.1.1" << "" << "" << "IDS_PROFILE_ADVANCED_WARNING_STATIC_IP_ERROR" << "IP_LINEEDIT";
    QTest::newRow("address empty part") << "10..1.1" << "" << "" << "IDS_PROFILE_ADVANCED_WARNING_STATIC_IP_ERROR" << "IP_LINEEDIT";
    // Both addresses are bad, one with three parts and one with a 256. The expected message and
    // field are the address's, so it is checked first and the name servers are not reached.
    QTest::newRow("address before name servers") << "1.2.3" << "1.1.1.256" << "" << "IDS_PROFILE_ADVANCED_WARNING_STATIC_IP_ERROR"
                                                 << "IP_LINEEDIT";
    QTest::newRow("primary") << "" << "300.0.0.1" << "10.0.0.3" << "IDS_PROFILE_ADVANCED_WARNING_STATIC_DNS_IP_ERROR"
                             << "DNS_PRI_LINEEDIT";
    // The primary is valid and the secondary is left empty. With static name servers that is an
    // error too, and the focus goes to the secondary.
    QTest::newRow("secondary required") << "" << "10.0.0.2" << "" << "IDS_PROFILE_ADVANCED_WARNING_STATIC_DNS_IP_ERROR"
                                        << "DNS_SEC_LINEEDIT";
}

void TestProfileAdvanced::addressChecks()
{
    QFETCH(QString, ip);
    QFETCH(QString, dns1);
    QFETCH(QString, dns2);
    QFETCH(QString, message);
    QFETCH(QString, field);
    ProfilePageWorld w(kOperators, kUsers, "Simnet", "ECM");
    Dialog g(w);
    g.openWhileEditing(2);  // Work: a static address, automatic name servers
    const CDataValue saved = g.d->savedData();
    g.radio(ip.isEmpty() ? "IP_DYNAMIC_RADIO" : "IP_STATIC_RADIO")->click();
    g.ip()->setText(ip);
    g.radio(dns1.isEmpty() ? "DNS_DYNAMIC_RADIO" : "DNS_STATIC_RADIO")->click();
    if (!dns1.isEmpty()) {
        g.dns1()->setText(dns1);
        g.dns2()->setText(dns2);
    }
    g.pressOk();
    // Pressing OK ends the poll whether the addresses pass or not, so this is checked before the
    // two outcomes part.
    QVERIFY(!g.d->isPolling());
    if (message.isEmpty()) {
        QVERIFY(!g.d->isVisible());
        QVERIFY(!g.d->messageBox()->isVisible());
        QCOMPARE(g.d->savedData().mapGet("IP").asQString(), ip);
        QCOMPARE(g.d->savedData().mapGet("Secondary DNS").asQString(), dns2);
        return;
    }
    QVERIFY(g.d->isVisible());
    QVERIFY(g.d->messageBox()->isVisible());
    QCOMPARE(w.boxText(g.d->messageBox()), message);
    QVERIFY(g.d->messageBox()->getButton(2)->isVisible());
    QVERIFY(!g.d->messageBox()->getButton(3)->isVisible());
    auto *failing = g.c<CLineEdit>(qPrintable(field));
    // The dialog's focusWidget() is the child that has or would get the focus, so the check does
    // not depend on the window being the active one.
    QCOMPARE(g.d->focusWidget(), failing);
    // The whole content is selected, ready to be typed over. displayText() is the match for it
    // because text() leaves out the blanks of the mask, which a selection includes.
    QCOMPARE(failing->selectedText(), failing->displayText());
    // Nothing was taken, and OK stays enabled for the next try.
    QCOMPARE(g.d->savedData(), saved);
    QVERIFY(g.ok()->isEnabled());
}

void TestProfileAdvanced::addressRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("canonical");  // empty: invalid

    QTest::newRow("plain") << "192.168.0.1" << "192.168.0.1";
    QTest::newRow("zeros") << "0.0.0.0" << "0.0.0.0";
    QTest::newRow("top") << "255.255.255.255" << "255.255.255.255";
    // The parts are read as decimal whatever their leading zeros: 010 is 10 and not the 8 it would
    // be in octal.
    QTest::newRow("leading zeros") << "010.001.000.009" << "10.1.0.9";
    QTest::newRow("tail not examined") << "1.2.3.4.5" << "1.2.3.4";
    QTest::newRow("256") << "256.1.1.1" << "";
    QTest::newRow("empty part") << "10..1.1" << "";
    QTest::newRow("three parts") << "1.2.3" << "";
    QTest::newRow("empty masked field") << "..." << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("negative") << "1.-2.3.4" << "";
    // A number too large for an integer must be refused, and not wrap round to a value that
    // happens to lie between 0 and 255.
    QTest::newRow("long number") << "1.2.3.99999999999999999999" << "";
    QTest::newRow("letters") << "a.b.c.d" << "";
}

void TestProfileAdvanced::addressRule()
{
    QFETCH(QString, text);
    QFETCH(QString, canonical);
    // An empty canonical text stands for an invalid address, so one column serves both functions
    // and they cannot disagree on a row. Both are static and need no page or dialog.
    QCOMPARE(CProfileAdvanced::isVaildAddress(text), !canonical.isEmpty());
    QCOMPARE(CProfileAdvanced::canonicalAddress(text), canonical);
}

void TestProfileAdvanced::storedAddressesAreCanonical_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("leading zeros") << "010.001.000.009" << "10.1.0.9";
    QTest::newRow("all zeros padded") << "000.000.000.000" << "0.0.0.0";
    QTest::newRow("mixed") << "192.068.001.254" << "192.68.1.254";
    QTest::newRow("already plain") << "172.16.5.4" << "172.16.5.4";
    QTest::newRow("top") << "255.255.255.255" << "255.255.255.255";
}

void TestProfileAdvanced::storedAddressesAreCanonical()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    ProfilePageWorld w(kOperators, kUsers, "Simnet", "ECM");
    Dialog g(w);
    g.openWhileEditing(1);
    g.ip()->clear();
    g.ip()->setFocus();
    QTest::keyClicks(g.ip(), typed);
    QCOMPARE(g.ip()->text(), typed);
    // Clicked before the two texts are set, as the click fills both fields with zeros.
    g.radio("DNS_STATIC_RADIO")->click();
    g.dns1()->setText(typed);
    g.dns2()->setText(typed);
    g.pressOk();
    QVERIFY(!g.d->isVisible());
    QCOMPARE(g.ip()->text(), stored);
    w.click("SAVE_BTN");
    const CDataValue record = storedRecord("Home");
    for (const char *key : {"IP", "Primary DNS", "Secondary DNS"}) {
        const QString text = record.mapGet(key).asQString();
        QCOMPARE(text, stored);
        // Another reader of the profile reads the same address back.
        QCOMPARE(throughInet(text), text);
    }
}

// Creates the QApplication that the widgets need and runs the slots. The moc file is included
// after it because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestProfileAdvanced)
#include "tst_profile_advanced.moc"
