// The profile page: list, selection, enabling, the add/edit/cancel/delete/default flows, saving and
// its checks, the layouts and the reaction to the connection state.
#include "ProfilePageWorld.h"

#include <CCoreBase.h>
#include <FileSizeLimit.h>
#include <LogCapture.h>

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace {

// Checks the profile page through its controls, its message boxes and the records it leaves in the
// store. Each test builds its own ProfilePageWorld from operator profiles, user profiles and the
// name of the default one, then drives it by clicking rows and controls. Results are read from the
// page and, where saving matters, from a CProfileManage as well. Operator profiles are listed
// first, so with the two lists here rows 0 to 2 are Simnet, Simnet MMS and Roam, and rows 3 and 4
// are Home and Work. An empty second string makes a profile with a dynamic APN.
const QList<FixtureProfile> kOperators = {{"Simnet", "internet"}, {"Simnet MMS", "mms.simnet"}, {"Roam", ""}};
const QList<FixtureProfile> kUsers = {{"Home", "home.apn"}, {"Work", ""}};

// Asks a CProfileManage of its own instead of the page's, so the names tell what was stored and
// not what the page shows. They come in the order of the store, which the tests compare too.
QStringList storedUserNames()
{
    CProfileManage store;
    CDataValue users;
    store.getUserProfile(users);
    QStringList out;
    for (unsigned i = 0; i < users.arrayCount(); ++i)
        out << users.arrayGet(i).mapGet("Account").asQString();
    return out;
}

// An empty string means that the store has no default record.
QString storedDefault()
{
    CProfileManage store;
    CDataValue record;
    return store.getDefaultProRecord(record) ? record.mapGet("Account").asQString() : QString();
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data is not a
// test itself but fills the table for the slot it is named after, which then runs once per row.
class TestProfilePage : public QObject
{
    Q_OBJECT

private slots:
    void listBuilding_data();
    void listBuilding();
    void enabling_data();
    void enabling();
    void clickingTheSelectedRowChangesNothing();
    void highlightFollowsTheShownProfile_data();
    void highlightFollowsTheShownProfile();
    void apnRadiosEmptyTheApn();
    void addSaveAndCancel();
    void editKeepsTheDefaultMark();
    void deleteSelectsRowZero();
    void defaultMovesTheMark();
    void listHoldsTwentyRows();
    void validationOrder_data();
    void validationOrder();
    void layouts_data();
    void layouts();
    void connectionState_data();
    void connectionState();
    void failedStoreWritesAreReported();
    void noProfileFieldReachesTheLog();
    void defaultApnService();
    // Loads its own language table: last, so that the others see the bare keys.
    void fullDiskIsTheReasonGiven();
};

void TestProfilePage::listBuilding_data()
{
    QTest::addColumn<QString>("defaultName");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("checkedRow");
    QTest::addColumn<QString>("apn");

    const QStringList plain{"Simnet", "Simnet MMS", "Roam", "Home", "Work"};
    QTest::newRow("operator default") << "Simnet MMS" << QStringList{"Simnet", "Simnet MMS (Default)", "Roam", "Home", "Work"}
                                      << 1 << "mms.simnet";
    QTest::newRow("user default") << "Home" << QStringList{"Simnet", "Simnet MMS", "Roam", "Home (Default)", "Work"} << 3
                                  << "home.apn";
    // With no default record no row gets the mark, yet row 0 is still checked and its APN,
    // internet, is shown.
    QTest::newRow("no default: row 0") << "" << plain << 0 << "internet";
}

void TestProfilePage::listBuilding()
{
    QFETCH(QString, defaultName);
    QFETCH(QStringList, rows);
    QFETCH(int, checkedRow);
    QFETCH(QString, apn);
    ProfilePageWorld w(kOperators, kUsers, defaultName);
    QCOMPARE(w.rowTexts(), rows);
    QCOMPARE(w.page->rowCount(), rows.size());
    QCOMPARE(w.row(0)->toolTip(), QStringLiteral("Simnet"));
    // Stays -1 when no row is checked, which then fails the comparison below.
    int checked = -1;
    for (int r = 0; r < rows.size(); ++r) {
        if (w.row(r)->isChecked())
            checked = r;
    }
    QCOMPARE(checked, checkedRow);
    QCOMPARE(w.table()->currentRow(), checkedRow);
    QCOMPARE(w.edit("APN_LINEEDIT")->text(), apn);
    // State 1 is the page as it opens. Other tests see 2 after a row click or a cancelled add, 3
    // while adding, 5 while editing, 6 after a save and 4 after a deletion.
    QCOMPARE(w.page->pageState(), 1);
    // isVisibleTo answers as if the page itself were shown, so the check works without a window on
    // the screen.
    QVERIFY(!w.edit("NEW_PROFILE_LINEEDIT")->isVisibleTo(w.page.get()));
    QCOMPARE(w.edit("PASSWORD_LINEEDIT")->echoMode(), QLineEdit::Password);
    // Nothing to enter until add or edit.
    QVERIFY(!w.edit("APN_LINEEDIT")->isEnabled());
    QVERIFY(!w.control<QWidget>("CANCEL_BTN")->isEnabled());
}

void TestProfilePage::enabling_data()
{
    QTest::addColumn<QString>("defaultName");
    QTest::addColumn<QString>("steps");  // a number clicks that row, a name that control
    QTest::addColumn<QString>("enabled");

    // The expected text is compared as a whole, so the order of its words counts as well. The
    // default profile never offers "default", and an operator profile offers neither delete nor
    // edit.
    QTest::newRow("start on operator default") << "Simnet" << "" << "add";
    QTest::newRow("start on default user") << "Work" << "" << "add edit";
    QTest::newRow("show operator") << "Home" << "1" << "add default";
    QTest::newRow("show user") << "Simnet" << "4" << "add delete edit default";
    // Leaves the default profile Work for Home and comes back, so that row 4 is shown by a click
    // here and not by the opening of the page.
    QTest::newRow("show default user") << "Work" << "3 4" << "add edit";
    QTest::newRow("new") << "Simnet" << "ADDPROFILE_BTN" << "save cancel user";
    // Home has a static APN, so its edit opens the APN box too. Work in the next row is dynamic
    // and leaves it closed.
    QTest::newRow("edit static apn") << "Simnet" << "3 EDIT_BTN" << "save cancel apn user";
    QTest::newRow("edit dynamic apn") << "Simnet" << "4 EDIT_BTN" << "save cancel user";
    // Saving or cancelling an edit must give back what the row offered before it. Work is not the
    // default here, so delete and default return; in the row below it is, and they stay off.
    QTest::newRow("saved") << "Simnet" << "4 EDIT_BTN SAVE_BTN" << "add delete edit default";
    QTest::newRow("saved default") << "Work" << "EDIT_BTN SAVE_BTN" << "add edit";
    QTest::newRow("cancelled") << "Simnet" << "4 EDIT_BTN CANCEL_BTN" << "add delete edit default";
}

void TestProfilePage::enabling()
{
    QFETCH(QString, defaultName);
    QFETCH(QString, steps);
    QFETCH(QString, enabled);
    ProfilePageWorld w(kOperators, kUsers, defaultName);
    // Empty parts are skipped, so an empty text means no click at all. "3 EDIT_BTN" clicks row 3
    // and then the edit button, because toInt fails on the second word and leaves isRow false.
    for (const QString &step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool isRow = false;
        const int row = step.toInt(&isRow);
        if (isRow)
            w.clickRow(row);
        else
            w.click(step.toLatin1().constData());
    }
    QCOMPARE(w.enabling(), enabled);
}

void TestProfilePage::clickingTheSelectedRowChangesNothing()
{
    ProfilePageWorld w(kOperators, kUsers, "Home");
    // Work is not the default here, so a changed state would show in the enabling as well as in
    // the page state.
    w.clickRow(4);
    const QString before = w.enabling();
    w.row(4)->click();  // a radio button clicked again would stay checked anyway; the state must not move
    QVERIFY(w.row(4)->isChecked());
    QCOMPARE(w.page->currentButton(), w.row(4));
    QCOMPARE(w.enabling(), before);
    QCOMPARE(w.page->pageState(), 2);
}

void TestProfilePage::highlightFollowsTheShownProfile_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("steps");  // mouse clicks: a number on that row, a name on that control
    QTest::addColumn<int>("row");        // the row checked, highlighted and current

    QTest::newRow("start") << "PPP" << "" << 0;
    QTest::newRow("row clicked") << "PPP" << "3" << 3;
    // The list starts with rows 0 to 4, so a saved new profile becomes row 5 and must take over
    // all three marks.
    QTest::newRow("new, saved") << "PPP" << "ADDPROFILE_BTN SAVE_BTN" << 5;
    QTest::newRow("new, saved, made the default") << "PPP" << "ADDPROFILE_BTN SAVE_BTN DEFAULT_CHECKBOX APPLY_BTN" << 5;
    QTest::newRow("new, saved, made the default, ECM") << "ECM" << "ADDPROFILE_BTN SAVE_BTN DEFAULT_CHECKBOX APPLY_BTN" << 5;
    // Row 3 is shown before the add, so cancelling has to return to it and not to the default in
    // row 0.
    QTest::newRow("new, cancelled") << "PPP" << "3 ADDPROFILE_BTN CANCEL_BTN" << 3;
    QTest::newRow("edited, saved") << "PPP" << "4 EDIT_BTN SAVE_BTN" << 4;
}

void TestProfilePage::highlightFollowsTheShownProfile()
{
    QFETCH(QString, mode);
    QFETCH(QString, steps);
    QFETCH(int, row);
    ProfilePageWorld w(kOperators, kUsers, "Simnet", mode);
    // Clicks of the mouse move the keyboard focus as a user's do: the default box switched off
    // under it hands the focus on, to a row's radio button among others.
    w.page->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.page.get()));
    // Keyboard focus moves only within the active window, and the focus is what this test needs to
    // move.
    QApplication::setActiveWindow(w.page.get());
    for (const QString &step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool isRow = false;
        const int clicked = step.toInt(&isRow);
        QWidget *target = isRow ? static_cast<QWidget *>(w.row(clicked)) : w.control<QWidget>(step.toLatin1().constData());
        // Qt's radio buttons and check boxes take a click on their indicator and label only. A
        // point 5 pixels from the left edge hits them where the middle of a wide one could miss.
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(5, target->height() / 2));
        // Lets events left over from this click be handled before the next step looks up its
        // target.
        QCoreApplication::processEvents();
    }
    // Lists instead of single numbers, so a second row left marked fails the test: {0, 5} is not
    // {5}.
    QList<int> checked, highlighted;
    for (int r = 0; r < w.table()->rowCount(); ++r) {
        if (w.row(r)->isChecked())
            checked << r;
        if (w.table()->selectionModel()->isSelected(w.table()->model()->index(r, 0)))
            highlighted << r;
    }
    QCOMPARE(checked, QList<int>{row});
    QCOMPARE(highlighted, QList<int>{row});
    QCOMPARE(w.table()->currentRow(), row);
}

void TestProfilePage::apnRadiosEmptyTheApn()
{
    ProfilePageWorld w(kOperators, kUsers, "Simnet");
    w.clickRow(3);  // Home, static APN
    w.click("EDIT_BTN");
    QCOMPARE(w.edit("APN_LINEEDIT")->text(), QStringLiteral("home.apn"));
    w.click("STATIC_RADIO");  // already checked: still emptied
    QCOMPARE(w.edit("APN_LINEEDIT")->text(), QString());
    QVERIFY(w.edit("APN_LINEEDIT")->isEnabled());
    // The static click has already emptied the box, so it needs text again to show that the
    // dynamic radio empties it too.
    w.edit("APN_LINEEDIT")->setText("x");
    w.click("DYNAMIC_RADIO");
    QCOMPARE(w.edit("APN_LINEEDIT")->text(), QString());
    QVERIFY(!w.edit("APN_LINEEDIT")->isEnabled());
}

void TestProfilePage::addSaveAndCancel()
{
    ProfilePageWorld w(kOperators, kUsers, "Simnet");
    w.clickRow(3);
    // Set up after the row click, so that only the signal sent by the add button is counted.
    QSignalSpy shown(w.page.get(), &CProfileWidget::onShowDialog);

    // Cancel while adding shows the profile selected before, with its stored values.
    w.click("ADDPROFILE_BTN");
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first(), (QList<QVariant>{3, true}));
    QCOMPARE(w.page->pageState(), 3);
    QVERIFY(!w.table()->isVisibleTo(w.page.get()));
    // The proposed name is the language key with a number behind it, since no language table is
    // loaded yet.
    QCOMPARE(w.edit("NEW_PROFILE_LINEEDIT")->text(), QStringLiteral("IDS_PROFILE_EDIT_NEW_PROFILE_PREFIX1"));
    QCOMPARE(w.edit("ACCESSNUMBER_LINEEDIT")->text(), QStringLiteral("*99#"));
    w.click("CANCEL_BTN");
    QCOMPARE(w.page->pageState(), 2);
    QVERIFY(w.table()->isVisibleTo(w.page.get()));
    QCOMPARE(w.edit("APN_LINEEDIT")->text(), QStringLiteral("home.apn"));
    // The cancelled add must leave no trace in the store.
    QCOMPARE(storedUserNames(), (QStringList{"Home", "Work"}));

    // Add for real, with a static APN.
    w.click("ADDPROFILE_BTN");
    w.edit("NEW_PROFILE_LINEEDIT")->setText("Travel");
    w.click("STATIC_RADIO");
    w.edit("APN_LINEEDIT")->setText("travel.apn");
    w.edit("USERNAME_LINEEDIT")->setText("me");
    w.click("SAVE_BTN");
    QVERIFY(!w.page->warningBox()->isVisible());
    QCOMPARE(w.page->pageState(), 6);
    QCOMPARE(w.rowTexts().last(), QStringLiteral("Travel"));
    QVERIFY(w.row(5)->isChecked());
    QCOMPARE(w.table()->currentRow(), 5);
    QCOMPARE(storedUserNames(), (QStringList{"Home", "Work", "Travel"}));
    CProfileManage store;
    CDataValue saved;
    QVERIFY(store.getProRecordByAccountType("Travel", CProfileManage::UserRecord, saved));
    QCOMPARE(saved.mapGet("APN").asQString(), QStringLiteral("travel.apn"));
    // AutoApn is the stored form of the two radios: false for static, true for dynamic.
    QCOMPARE(saved.mapGet("AutoApn").asBool(), false);
    QCOMPARE(saved.mapGet("UserName").asQString(), QStringLiteral("me"));
    QCOMPARE(saved.mapGet("Number").asQString(), QStringLiteral("*99#"));
    // The advanced defaults of a new profile.
    QCOMPARE(saved.mapGet("AutoIP").asBool(), true);
    QCOMPARE(saved.mapGet("AutoDns").asBool(), true);
    QCOMPARE(saved.mapGet("CHAP").asBool(), true);
    QCOMPARE(saved.mapGet("PAP").asBool(), false);
    QCOMPARE(saved.mapGet("IP").asQString(), QString());

    // A static APN left empty is saved as dynamic.
    w.click("EDIT_BTN");
    // This click also empties the box, so travel.apn is gone and the save meets a static choice
    // without text.
    w.click("STATIC_RADIO");
    w.click("SAVE_BTN");
    QVERIFY(w.control<QAbstractButton>("DYNAMIC_RADIO")->isChecked());
    // A fresh CProfileManage is used for the second look, as the first one was read before this
    // edit was saved.
    CProfileManage again;
    QVERIFY(again.getProRecordByAccountType("Travel", CProfileManage::UserRecord, saved));
    QCOMPARE(saved.mapGet("AutoApn").asBool(), true);
    QCOMPARE(saved.mapGet("APN").asQString(), QString());
}

void TestProfilePage::editKeepsTheDefaultMark()
{
    ProfilePageWorld w(kOperators, kUsers, "Home");
    w.clickRow(3);
    w.click("EDIT_BTN");
    QCOMPARE(w.edit("NEW_PROFILE_LINEEDIT")->text(), QStringLiteral("Home"));
    QCOMPARE(w.page->pageState(), 5);
    w.click("SAVE_BTN");  // its own name is allowed
    QVERIFY(!w.page->warningBox()->isVisible());
    w.click("EDIT_BTN");
    w.edit("NEW_PROFILE_LINEEDIT")->setText("House");
    w.click("SAVE_BTN");
    // Renaming the default profile must move the stored default along with the name. Otherwise the
    // store would still point to Home, which no longer exists, and the mark would be lost.
    QCOMPARE(w.row(3)->text(), QStringLiteral("House (Default)"));
    QCOMPARE(storedUserNames(), (QStringList{"House", "Work"}));
    QCOMPARE(storedDefault(), QStringLiteral("House"));
    // The advanced settings of the stored profile survive the edit.
    CProfileManage store;
    CDataValue saved;
    QVERIFY(store.getProRecordByAccountType("House", CProfileManage::UserRecord, saved));
    // These values differ from those of a new profile, which has no IP and PAP off, so a save that
    // rebuilt the record from the defaults would be noticed here.
    QCOMPARE(saved.mapGet("IP").asQString(), QStringLiteral("10.0.0.5"));
    QCOMPARE(saved.mapGet("PAP").asBool(), true);
    QCOMPARE(saved.mapGet("Index").asInt(), 1);
}

void TestProfilePage::deleteSelectsRowZero()
{
    // Without operator profiles the rows are A, B and C from 0 to 2, so the click on row 2 selects
    // C, which is not the default.
    ProfilePageWorld w({}, {{"A", ""}, {"B", ""}, {"C", ""}}, "A");
    w.clickRow(2);
    w.click("DELETE_BTN");
    QVERIFY(w.page->deleteBox()->isVisible());
    QCOMPARE(w.boxText(w.page->deleteBox()), QStringLiteral("IDS_PROFILE_WARNING_STATIC_PROMPT_DELETE"));
    QVERIFY(w.page->deleteBox()->isWarning());
    // Cancel deletes nothing.
    w.page->deleteBox()->getButton(3)->click();
    QVERIFY(!w.page->deleteBox()->isVisible());
    QCOMPARE(storedUserNames(), (QStringList{"A", "B", "C"}));

    w.click("DELETE_BTN");
    w.click("DELETE_BTN");  // a second opening keeps one connection: one deletion per OK
    // Button 2 is OK and button 3 is Cancel. If each opening added a connection, this single click
    // would delete twice, so both A and B must still be there afterwards.
    w.page->deleteBox()->getButton(2)->click();
    QVERIFY(!w.page->deleteBox()->isVisible());
    QCOMPARE(w.rowTexts(), (QStringList{"A (Default)", "B"}));
    QCOMPARE(storedUserNames(), (QStringList{"A", "B"}));
    QVERIFY(w.row(0)->isChecked());
    QCOMPARE(w.page->pageState(), 4);
    // Row 0 is the default user profile: after a deletion its delete and edit are enabled.
    QVERIFY(w.control<QWidget>("DELETE_BTN")->isEnabled());
    QVERIFY(w.control<QWidget>("EDIT_BTN")->isEnabled());
}

void TestProfilePage::defaultMovesTheMark()
{
    {
    // This world ends with the inner block, so its page is gone before the second one is built.
    ProfilePageWorld w(kOperators, kUsers, "Simnet");
    w.clickRow(4);
    auto *check = w.control<QAbstractButton>("DEFAULT_CHECKBOX");
    QVERIFY(!check->isChecked());
    w.click("DEFAULT_CHECKBOX");
    // Ticking the box only prepares the change. The mark and the stored default move when Apply is
    // clicked.
    QVERIFY(w.control<QWidget>("APPLY_BTN")->isEnabled());
    w.click("APPLY_BTN");
    QCOMPARE(w.rowTexts(), (QStringList{"Simnet", "Simnet MMS", "Roam", "Home", "Work (Default)"}));
    QCOMPARE(storedDefault(), QStringLiteral("Work"));
    // Once Work is the default its box stays ticked and locked, so the default is moved by
    // choosing another profile and not by clearing this one. Delete is off for the same profile.
    QVERIFY(check->isChecked() && !check->isEnabled());
    QVERIFY(!w.control<QWidget>("DELETE_BTN")->isEnabled());
    }

    // Without a default record: untick and tick again, then Apply makes row 0 the default.
    ProfilePageWorld none(kOperators, {}, "");
    auto *box = none.control<QAbstractButton>("DEFAULT_CHECKBOX");
    // Row 0 is shown as if it were the default, but the box stays open because no record says so.
    // Apply is off until the user has done something.
    QVERIFY(box->isChecked() && box->isEnabled());
    QVERIFY(!none.control<QWidget>("APPLY_BTN")->isEnabled());
    none.click("DEFAULT_CHECKBOX");
    // Unticking alone is nothing that could be applied, so Apply must stay off until the box is
    // ticked again.
    QVERIFY(!none.control<QWidget>("APPLY_BTN")->isEnabled());
    none.click("DEFAULT_CHECKBOX");
    none.click("APPLY_BTN");
    QCOMPARE(none.row(0)->text(), QStringLiteral("Simnet (Default)"));
    QCOMPARE(storedDefault(), QStringLiteral("Simnet"));
}

void TestProfilePage::listHoldsTwentyRows()
{
    ProfilePageWorld w(kOperators, {}, "Simnet");
    // The limit counts both kinds of profile: 3 operator profiles and 17 added ones make 20 rows.
    // The box must stay away even for the last add, which starts from 19.
    for (int i = 1; i <= 17; ++i) {
        w.click("ADDPROFILE_BTN");
        QVERIFY(!w.page->overflowBox()->isVisible());
        // Saves with the proposed name untouched. Names must be unique, so each add has to propose
        // a new number, ending at 17.
        w.click("SAVE_BTN");
    }
    QCOMPARE(w.table()->rowCount(), 20);
    QCOMPARE(storedUserNames().size(), 17);
    QCOMPARE(storedUserNames().last(), QStringLiteral("IDS_PROFILE_EDIT_NEW_PROFILE_PREFIX17"));
    w.click("ADDPROFILE_BTN");
    QVERIFY(w.page->overflowBox()->isVisible());
    QCOMPARE(w.boxText(w.page->overflowBox()), QStringLiteral("IDS_PROFILE_ADD_OVERFLOW"));
    QCOMPARE(w.page->pageState(), 6);  // nothing started
    QCOMPARE(w.table()->rowCount(), 20);
}

void TestProfilePage::validationOrder_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("editing");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("apn");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("message");  // empty: saved

    // The name, the APN and the number are all wrong here, and only the first check may speak. The
    // rows below set the order: empty name, name taken, APN, number.
    QTest::newRow("empty name before apn") << "PPP" << false << "" << "bad." << "" << "IDS_PROFILE_WARNING_STATIC_PROMPT_PROFILE_NAME_EMPTY";
    // Names are checked against the operator profiles as well as the user's own, and before the
    // APN, which is wrong here too.
    QTest::newRow("operator name taken") << "PPP" << false << "Roam" << "bad-" << "" << "IDS_PROFILE_WARNING_STATIC_PROMPT_PROFILE_NAME_SAME";
    QTest::newRow("user name taken") << "PPP" << false << "Work" << "" << "*99#" << "IDS_PROFILE_WARNING_STATIC_PROMPT_PROFILE_NAME_SAME";
    // Names are compared with their case, so "work" is stored beside "Work".
    QTest::newRow("other case is another name") << "PPP" << false << "work" << "" << "*99#" << "";
    // The edit begins on Home in row 3, so Work belongs to another profile. A profile may keep its
    // own name, as editKeepsTheDefaultMark shows.
    QTest::newRow("edit renamed onto another") << "PPP" << true << "Work" << "" << "*99#" << "IDS_PROFILE_WARNING_STATIC_PROMPT_PROFILE_NAME_SAME";
    QTest::newRow("apn ends with dot") << "PPP" << false << "New" << "a.b." << "" << "IDS_PROFILE_WARNING_STATIC_PROMPT_APN_ERROR";
    QTest::newRow("apn ends with hyphen") << "PPP" << false << "New" << "a-" << "*99#" << "IDS_PROFILE_WARNING_STATIC_PROMPT_APN_ERROR";
    // A dot at the start is accepted, while one at the end is refused.
    QTest::newRow("apn begins with dot") << "PPP" << false << "New" << ".a" << "*99#" << "";
    QTest::newRow("number empty") << "PPP" << false << "New" << "" << "" << "IDS_PROFILE_WARNING_STATIC_PROMPT_NUMBER_EMPTY";
    // The access number is required only outside ECM mode, where the page shows its box.
    QTest::newRow("number empty in ECM") << "ECM" << false << "New" << "" << "" << "";
}

void TestProfilePage::validationOrder()
{
    QFETCH(QString, mode);
    QFETCH(bool, editing);
    QFETCH(QString, name);
    QFETCH(QString, apn);
    QFETCH(QString, number);
    QFETCH(QString, message);
    ProfilePageWorld w(kOperators, kUsers, "Simnet", mode);
    if (editing) {
        w.clickRow(3);
        w.click("EDIT_BTN");
    } else {
        w.click("ADDPROFILE_BTN");
    }
    w.edit("NEW_PROFILE_LINEEDIT")->setText(name);
    // The radio comes first because clicking it empties the box, and text set earlier would be
    // lost. Without an APN in the row the radios stay as they are.
    if (!apn.isEmpty()) {
        w.click("STATIC_RADIO");
        w.edit("APN_LINEEDIT")->setText(apn);
    }
    w.edit("ACCESSNUMBER_LINEEDIT")->setText(number);
    // Read before the save, so that a refused entry can be shown to have changed nothing.
    const QStringList before = storedUserNames();
    w.click("SAVE_BTN");
    if (message.isEmpty()) {
        QVERIFY(!w.page->warningBox()->isVisible());
        // An add stores one more name, so 2 become 3, while an edit keeps the count.
        QCOMPARE(storedUserNames().size(), before.size() + (editing ? 0 : 1));
        return;
    }
    QVERIFY(w.page->warningBox()->isVisible());
    QCOMPARE(w.boxText(w.page->warningBox()), message);
    // Still entering, nothing stored or lost.
    QCOMPARE(storedUserNames(), before);
    QCOMPARE(w.edit("NEW_PROFILE_LINEEDIT")->text(), name);
    QVERIFY(w.control<QWidget>("SAVE_BTN")->isEnabled());
    QVERIFY(!w.table()->isVisibleTo(w.page.get()));
}

void TestProfilePage::layouts_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("ecm");
    QTest::newRow("PPP") << "PPP" << false;
    QTest::newRow("ECM") << "ECM" << true;
    // The mode is compared with its case, so only "ECM" in capitals selects that layout; any other
    // text, even an empty one, gives the usual one.
    QTest::newRow("lower-case ecm is not ECM") << "ecm" << false;
    QTest::newRow("setting without a value") << "" << false;
}

void TestProfilePage::layouts()
{
    QFETCH(QString, mode);
    QFETCH(bool, ecm);
    ProfilePageWorld w(kOperators, kUsers, "Simnet", mode);
    QCOMPARE(w.page->isEcmMode(), ecm);
    QCOMPARE(w.control<QWidget>("IP_SET_GROUP")->isVisibleTo(w.page.get()), ecm);
    // In ECM mode the group for the PDP type is shown, and the buttons sit 61 pixels lower, at 338
    // instead of 277.
    QCOMPARE(w.control<QWidget>("CANCEL_BTN")->pos(), QPoint(20, ecm ? 338 : 277));
    QCOMPARE(w.control<QWidget>("APPLY_BTN")->pos(), QPoint(160, ecm ? 338 : 277));
    // The access number is not shown in ECM mode, and the user name stands 20 pixels higher there.
    QCOMPARE(w.control<QWidget>("USERNAME_LABEL")->pos(), QPoint(10, ecm ? 30 : 50));
    QCOMPARE(w.control<QWidget>("USERNAME_LINEEDIT")->pos(), QPoint(135, ecm ? 30 : 50));
    QVERIFY(w.control<QAbstractButton>("IPV_SET_IPV4_RADIO")->isChecked());
    QVERIFY(!w.control<QWidget>("IPV_SET_IPV4_RADIO")->isEnabled());
    // The authentication tab shows the access number outside ECM mode only.
    w.click("AUTHENTICATION_BTN");
    QCOMPARE(w.edit("ACCESSNUMBER_LINEEDIT")->isVisibleTo(w.page.get()), !ecm);
    QVERIFY(w.edit("USERNAME_LINEEDIT")->isVisibleTo(w.page.get()));
    QVERIFY(!w.edit("APN_LINEEDIT")->isVisibleTo(w.page.get()));
    // Going back to the first tab must hide what the other one showed, so both directions are
    // checked.
    w.click("APN_BTN");
    QVERIFY(!w.edit("ACCESSNUMBER_LINEEDIT")->isVisibleTo(w.page.get()));
    QVERIFY(!w.edit("USERNAME_LINEEDIT")->isVisibleTo(w.page.get()));
    QVERIFY(w.edit("APN_LINEEDIT")->isVisibleTo(w.page.get()));
    // The type that goes with the IPv4 radio is called "IP", not "IPV4".
    QCOMPARE(MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_GET_CURRENT_PDP_TYPE").asQString(),
             QStringLiteral("IP"));
}

void TestProfilePage::connectionState_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("withState");
    QTest::addColumn<QString>("enabled");

    // The states are 1 connecting, 2 connected, 3 disconnecting and 4 disconnected. The default
    // profile cannot be edited in states 1 and 2, as it is the one in use.
    QTest::newRow("default user, connecting") << 3 << 1 << true << "add delete";
    QTest::newRow("default user, connected") << 3 << 2 << true << "add delete";
    QTest::newRow("default user, disconnected") << 3 << 4 << true << "add delete edit";
    // Another profile can still be edited or deleted while connected, but it cannot be made the
    // default. Disconnecting already gives that back in the next row.
    QTest::newRow("other user, connected") << 4 << 2 << true << "add delete edit";
    QTest::newRow("other user, disconnecting") << 4 << 3 << true << "add delete edit default";
    QTest::newRow("no state counts as idle") << 4 << 0 << false << "add delete edit default";
}

void TestProfilePage::connectionState()
{
    QFETCH(int, row);
    QFETCH(int, state);
    QFETCH(bool, withState);
    QFETCH(QString, enabled);
    ProfilePageWorld w(kOperators, kUsers, "Home");
    w.clickRow(row);
    // Starts each row from the connected state, so that a state which unlocks something has to do
    // it: for row 3, state 4 must bring edit back.
    w.postConnectState(2);
    w.postConnectState(state, withState);
    // The table lists delete for row 3 too, and it is taken out below: "add delete edit" becomes
    // "add edit".
    QString expected = enabled;
    // The default user profile's delete is never enabled.
    if (row == 3)
        expected.replace(QStringLiteral(" delete"), QString());
    QCOMPARE(w.enabling(), expected);
    // Outside ECM mode the modem's PDP type is never offered, whatever the state.
    QVERIFY(!w.control<QWidget>("IPV_SET_IPV4_RADIO")->isEnabled());
}

// A change the disk does not take is told, and the page stays as the store is: nothing listed,
// renamed, marked or removed; an entry stays open with what was typed, to be saved once the disk
// takes it.
void TestProfilePage::failedStoreWritesAreReported()
{
    ProfilePageWorld w(kOperators, kUsers, "Simnet");
    const QStringList rows = w.rowTexts();
    // The store has read its file; now nothing can be written under the user-data folder.
    const QString folder = w.env.userDataPath();
    // The folder is replaced by a plain file of the same name, so no path below it can be opened
    // or created. Unlike removed write permission, this also stops a process that runs as root.
    QVERIFY(QDir(folder).removeRecursively());
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    LogCapture log;
    // The page's own store is asked from here on, because the file on the disk is gone.
    CProfileManage *store = w.page->profileStore();
    // Checks the message, the log line and the untouched list after each failed operation. A
    // failing check leaves only this lambda: the test is marked as failed but runs on.
    auto expectReport = [&](const char *operation) {
        QVERIFY2(w.page->warningBox()->isVisible(), operation);
        // Followed by its reason (the bare keys here: the table is not loaded).
        QCOMPARE(w.boxText(w.page->warningBox()),
                 QStringLiteral("IDS_PROFILE_WARNING_SAVE_FAILED IDS_PROFILE_WARNING_SAVE_REASON"));
        QVERIFY2(log.contains(QStringLiteral("could not %1 the profile").arg(QLatin1String(operation))), operation);
        // Hidden again, so that the next report has to show the box itself.
        w.page->warningBox()->hide();
        QCOMPARE(w.rowTexts(), rows);
        QCOMPARE(w.page->rowCount(), rows.size());
    };
    w.clickRow(4);
    w.click("EDIT_BTN");
    w.edit("NEW_PROFILE_LINEEDIT")->setText("Office");
    w.click("SAVE_BTN");
    expectReport("modify");
    QCOMPARE(w.edit("NEW_PROFILE_LINEEDIT")->text(), QStringLiteral("Office"));
    // The store must not keep the refused name in memory either, or page and store would differ
    // from the file.
    QVERIFY(store->isExistInRecord(QStringLiteral("Work")) && !store->isExistInRecord(QStringLiteral("Office")));
    w.click("CANCEL_BTN");
    QCOMPARE(w.page->currentButton(), w.row(4));

    w.click("DEFAULT_CHECKBOX");
    w.click("APPLY_BTN");
    expectReport("set default");
    // The box was ticked for Work, but the default must still be Simnet.
    QVERIFY(store->isDefaultRecord(QStringLiteral("Simnet")));

    w.clickRow(3);
    w.click("DELETE_BTN");
    w.page->deleteBox()->getButton(2)->click();
    expectReport("delete");
    QVERIFY(store->isExistInRecord(QStringLiteral("Home")));
    // A deletion that succeeds selects row 0, so staying on row 3 shows that the page did not act
    // as if it had.
    QCOMPARE(w.page->currentButton(), w.row(3));

    w.click("ADDPROFILE_BTN");
    w.edit("NEW_PROFILE_LINEEDIT")->setText("Holiday");
    w.click("SAVE_BTN");
    expectReport("add");
    QVERIFY(!store->isExistInRecord(QStringLiteral("Holiday")));
    QVERIFY(!w.table()->isVisibleTo(w.page.get()));
    QCOMPARE(w.edit("NEW_PROFILE_LINEEDIT")->text(), QStringLiteral("Holiday"));
    // The same set as for any new profile, so the user can correct, save again or cancel.
    QCOMPARE(w.enabling(), QStringLiteral("save cancel user"));

    // Room again: the same Save adds the profile once.
    QVERIFY(QFile::remove(folder) && QDir().mkpath(folder));
    w.click("SAVE_BTN");
    QVERIFY(!w.page->warningBox()->isVisible());
    QCOMPARE(w.rowTexts(), rows + QStringList{"Holiday"});
    // The old list had rows 0 to 4, so its size, 5, is the number of the added row.
    QCOMPARE(w.page->currentButton(), w.row(rows.size()));
    QCOMPARE(storedUserNames(), (QStringList{"Home", "Work", "Holiday"}));
}

void TestProfilePage::noProfileFieldReachesTheLog()
{
    ProfilePageWorld w(kOperators, kUsers, "Simnet");
    LogCapture log;
    // Both values are unusual enough that finding one in the log can only mean that a field was
    // written there.
    const QString user = QStringLiteral("qz-user-7731");
    const QString secret = QStringLiteral("qz-secret-9146");
    w.click("ADDPROFILE_BTN");
    w.edit("NEW_PROFILE_LINEEDIT")->setText("Private");
    w.edit("USERNAME_LINEEDIT")->setText(user);
    w.edit("PASSWORD_LINEEDIT")->setText(secret);
    w.click("SAVE_BTN");
    w.click("EDIT_BTN");
    // The second password contains the first, so one search at the end finds either.
    w.edit("PASSWORD_LINEEDIT")->setText(secret + "2");
    w.click("SAVE_BTN");
    // A failed save and a deletion, with the folder gone.
    QVERIFY(QDir(w.env.userDataPath()).removeRecursively());
    // With a file where the folder was, the edit and the deletion that follow take the failing
    // paths, which write to the log.
    QFile blocker(w.env.userDataPath());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    w.click("EDIT_BTN");
    w.click("SAVE_BTN");
    w.page->warningBox()->hide();
    w.click("CANCEL_BTN");
    // The profile just added is still the one shown and is not the default, so it can be deleted.
    w.click("DELETE_BTN");
    w.page->deleteBox()->getButton(2)->click();
    // Shows that the log was captured and the failing path was taken. Without it the two empty
    // results below would prove nothing.
    QVERIFY(log.contains(QStringLiteral("could not delete the profile")));
    QVERIFY(log.linesContaining(user).isEmpty());
    QVERIFY(log.linesContaining(secret).isEmpty());
}

void TestProfilePage::defaultApnService()
{
    // Asks through the message centre, as another module would. The blocks below end each world
    // before the next begins, so the answer belongs to the page just built.
    auto apnOf = [] { return MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_APN").asQString(); };
    {
        ProfilePageWorld w(kOperators, kUsers, "Home");
        QCOMPARE(apnOf(), QStringLiteral("home.apn"));
    }
    {
        ProfilePageWorld w(kOperators, kUsers, "Work");  // dynamic APN
        QCOMPARE(apnOf(), QString());
    }
    {
        // The page shows Simnet in row 0 here, whose APN is internet, but without a default record
        // the service gives no APN.
        ProfilePageWorld w(kOperators, kUsers, "");
        QCOMPARE(apnOf(), QString());
    }
}

void TestProfilePage::fullDiskIsTheReasonGiven()
{
    QTemporaryDir dir;
    CDataValue english(VALUE_TYPE_MAP);
    english.mapSet("IDS_PROFILE_WARNING_SAVE_FAILED", CDataValue("The profile could not be saved."));
    // The reason takes the place of %s, which the bare keys used in the other tests cannot show.
    english.mapSet("IDS_PROFILE_WARNING_SAVE_REASON", CDataValue("Reason: %s."));
    CDataValue root(VALUE_TYPE_MAP);
    root.mapSet("en", english);
    const QString table = dir.filePath(QStringLiteral("Language.xml"));
    // The order matters: the file has to exist before it is loaded, and the language has to be
    // loaded before it is selected. The first failure stops the rest.
    QVERIFY(root.saveFileAs(table) && CCoreBase::loadLanguageFile(table, false)
            && CCoreBase::selectLanguage(QStringLiteral("en")));

    ProfilePageWorld w(kOperators, kUsers, "Simnet");
    w.click("ADDPROFILE_BTN");
    w.edit("NEW_PROFILE_LINEEDIT")->setText("Holiday");
    {
        // The limit lasts only for this block, so it meets the save and nothing else, neither the
        // building of the page nor its end.
        FileSizeLimit limit(16);  // the disk takes no whole file
        QVERIFY(limit.ok());
        w.click("SAVE_BTN");
    }
    QVERIFY(w.page->warningBox()->isVisible());
    // The two texts are joined by a space, with the reason filled into the second.
    QCOMPARE(w.boxText(w.page->warningBox()),
             QStringLiteral("The profile could not be saved. Reason: the disk is full."));
}

QTEST_MAIN(TestProfilePage)
#include "tst_profile_page.moc"
