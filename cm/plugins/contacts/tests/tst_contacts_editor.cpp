// The contact editor in the plug-in host: the input patterns and the OK rule, saving new and changed
// contacts through a scripted phone book service, the picture file, and lending the editor to the
// SMS page's widget.
#include "CPhonebookMainWidget.h"
#include "CPhonebookNewDialog.h"
#include "CPhonebookPictureDialog.h"
#include "ContactsTestSupport.h"
#include "MainWindowDouble.h"
#include "PluginPhoneBook.h"
#include "PluginTestHost.h"
#include "CPhoneBookManager.h"
#include "CPhoneBookModel.h"
#include "LayoutCheck.h"

#include <CButton.h>
#include <CLabel.h>
#include <CCreateObject.h>
#include <CLineEdit.h>
#include <CMMessageBox.h>
#include <CMutiLanguage.h>
#include <CProgressBar.h>
#include <CRadioButton.h>
#include <CTableWidget.h>
#include <CZULMessageLabel.h>
#include <CZULProgressDialog.h>
#include <FakeDeviceHost.h>
#include <MessageCenter.h>
#include <ScopedCmEnvironment.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtGui/QRegularExpressionValidator>
#include <QtTest/QtTest>

#include <algorithm>
#include <memory>

namespace {

// Expected texts come from the same string table as the dialog's, so the tests do not depend on
// their wording.
QString txt(const char *id)
{
    return localizedString(QString::fromLatin1(id));
}

// Judges a text as a line edit with this pattern would. The validator matches the whole text, not
// a part of it, and ignores case. It takes the text by reference and may change it, hence the
// copy.
QValidator::State verdict(const QString &pattern, const QString &text)
{
    QRegularExpressionValidator validator(QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption));
    QString copy = text;
    int pos = 0;
    return validator.validate(copy, pos);
}

} // namespace

// Host, device and editor are set up once, and QtTest runs the slots in the order they are
// declared, so contacts and pictures saved by one test are still there for the next. A test types
// into the editor and presses OK, the scripted device answers, and the requests it has logged show
// what was sent.
class TestContactsEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // First, so that it sees the editor's very first opening.
    void simContactAtFirstOpening();
    void numberPattern_data();
    void numberPattern();
    void generalPattern_data();
    void generalPattern();
    void emailAddresses_data();
    void emailAddresses();
    void okNeedsAKeyTextAndANumber_data();
    void okNeedsAKeyTextAndANumber();
    void newContactIsSavedAndSelected();
    void enterSavesWhatWasTyped_data();
    void enterSavesWhatWasTyped();
    void storeChoiceIsMarked();
    void addPictureLooksClickable();
    void failedAddKeepsTheEditorOpen();
    void failedAddTellsTheReason();
    void invalidEmailStopsTheSave();
    void duplicateNumberAsksFirst();
    void editingKeepsItsOwnNumber();
    void simNameIsShortenedOnStoreChange();
    void simNameIsCutAsASaveCutsIt_data();
    void simNameIsCutAsASaveCutsIt();
    void simNameLimitIsToldAsItIsReached();
    void savingShowsTheBarBusy();
    void pictureFileIsNamedByDateAndCounter();
    void pictureThatCannotBeWrittenLeavesThePath();
    void editorLentToAnotherWidgetComesBack();
    void cropperApplyHandsThePictureOver();

private:
    void settle();
    void openNew();
    QString boxText() const;

    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<FakeDeviceHost> m_device;
    std::unique_ptr<PluginTestHost> m_host;
    PluginPhoneBook *m_plugin = nullptr;
    CPhonebookMainWidget *m_page = nullptr;
    CPhonebookNewDialog *m_editor = nullptr;
    // Starts above the indexes of the scripted records and is not reset between tests, so added
    // contacts do not share an index.
    int m_nextIndex = 50;
};

void TestContactsEditor::initTestCase()
{
    QVERIFY(m_env.isValid());
    m_device.reset(new FakeDeviceHost);
    // Picks the list by the isPC flag. The tests lean on these records: Paula is edited, Quentin's
    // 0303 serves as the duplicate number and Alice is the SIM contact.
    m_device->script("MESSAGE_PB_INIT_LIST", [](const FakeDeviceHost::Request &r, CDataValue &out) {
        out = fromValue<BLPbInitListReq>(r.data).isPC
                  ? listOf({pbItem(2, 1, "Paula", "0301"), pbItem(2, 2, "Quentin", "0303")})
                  : listOf({pbItem(0, 1, "Alice", "0170111")});
        return 0;
    });
    m_device->script("MESSAGE_PB_GET_STORAGE_INFO", 0, toValue(BLPbGetStorageInfoCnf{10, 1, 0, 0, 100, 2}));
    // The SIM name tests count on the limit of 6 in this answer.
    m_device->script("MESSAGE_PB_GET_CONSTRAINT", 0, toValue(BLPbGetConstraintCnf{{1, 0, 0, 20, 6, 0, 0, 0}}));
    m_device->script("MESSAGE_SYSTEM_GET_DIAG_INFO", 0);
    m_host.reset(new PluginTestHost);
    QVERIFY(m_host->addPluginFile(QStringLiteral(CONTACTS_PLUGIN)));
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    // The plug-in is found by its name and then cast without a run-time check, so the name is what
    // vouches for the type.
    for (CPluginBase *plugin : m_host->plugins()) {
        if (plugin->pluginName() == QLatin1String("PluginPhoneBook"))
            m_plugin = static_cast<PluginPhoneBook *>(plugin);
    }
    QVERIFY(m_plugin);
    // The page classes live in the plug-in and in this program, so qobject_cast cannot match them.
    m_page = dynamic_cast<CPhonebookMainWidget *>(globalControlList()->value(QStringLiteral("PHONEBOOK_MAIN_WIDGET")));
    m_editor = dynamic_cast<CPhonebookNewDialog *>(globalControlList()->value(QStringLiteral("PHONEBOOK_NEW_DIALOG")));
    QVERIFY(m_page && m_editor);
    m_host->mainWindow()->showPage(m_page);
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", nullptr);
    settle();
    // An empty queue does not yet mean that the manager takes the device as available; the tests
    // start only after that.
    QTRY_VERIFY(m_plugin->manager()->isDeviceAvailable());
    // The editor asks this function for the date, so a fixed day makes the names of picture files
    // predictable: 2 January 2026 gives 20260102.
    m_editor->today = [] { return QDate(2026, 1, 2); };
}

// Sets the normal answers again before each test, because the tests on failed adds replace the add
// script.
void TestContactsEditor::init()
{
    // An add is answered in two parts: a report per contact that carries the record with its new
    // index, and a reply that only holds the counts. A reply without the report leaves the page
    // without a record to show.
    m_device->script("MESSAGE_PB_ADD_ITEM", [this](const FakeDeviceHost::Request &r, CDataValue &out) {
        const auto request = fromValue<BLPBNewItemReq>(r.data);
        // Taken by value, as the request is constant and the copy needs its index.
        for (BLPbItem item : request.newItemList) {
            item.index = m_nextIndex++;
            m_device->emitReport("MESSAGE_PB_ADD_ITEM_RES", toValue(BLPbAddSingleItemRes{0, item}));
        }
        out = toValue(BLPbAddItemCnf{int(request.newItemList.size()), 0, QString()});
        return 0;
    });
    // The request comes back as its own answer, so the changed fields are confirmed as sent.
    m_device->script("MESSAGE_PB_UPDATE_ITEM", [](const FakeDeviceHost::Request &r, CDataValue &out) {
        out = r.data;
        return 0;
    });
}

void TestContactsEditor::cleanup()
{
    m_device->hold(false);  // a test that failed while holding leaves nothing queued for the next
    // The box and the progress dialog may still be open after a failed check; they are hidden
    // before the editor they were opened from.
    m_editor->messageBox()->hide();
    m_editor->progressDialog()->hide();
    m_editor->hide();
    // Late answers are worked off before the log is emptied, so they do not count among the next
    // test's requests.
    settle();
    m_device->clearRequests();
}

// Not to be called while the device is on hold: the queue would not empty and the wait would run
// into its ten seconds. On a timeout the caller goes on, as the check returns from this function
// only.
void TestContactsEditor::settle()
{
    QTRY_VERIFY_WITH_TIMEOUT(m_device->queuedNames().isEmpty(), 10000);
    QCoreApplication::processEvents();
}

// Opens the editor through the page's own handler. A new contact starts on the PC, store 2,
// whatever the test before had chosen, and tests that need the SIM switch from there.
void TestContactsEditor::openNew()
{
    m_page->onNewButtonClicked();
    QVERIFY(m_editor->isVisible());
    QCOMPARE(m_editor->storeType(), 2);
}

// Empty when no box is open, so one comparison covers both whether a box is there and what it
// says.
QString TestContactsEditor::boxText() const
{
    return m_editor->messageBox()->isVisible() ? m_editor->messageBox()->getTextLabel()->text() : QString();
}

void TestContactsEditor::numberPattern_data()
{
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("acceptable");
    QTest::newRow("plus first") << 5 << "+1234" << true;
    // Pause letters are taken in either case: a small p and a capital W in one number.
    QTest::newRow("star hash and pauses") << 8 << "*31#p2W" << true;
    QTest::newRow("plus later") << 8 << "12+3" << false;
    QTest::newRow("other letter") << 8 << "12a3" << false;
    QTest::newRow("at the limit") << 4 << "1234" << true;
    QTest::newRow("over the limit") << 4 << "12345" << false;
    // Zero and a negative limit are different things: 0 accepts only the empty text, while -1
    // lifts the bound on the length.
    QTest::newRow("limit 0 takes no number") << 0 << "1" << false;
    QTest::newRow("limit 0, empty") << 0 << "" << true;
    QTest::newRow("negative limit has no bound") << -1 << "123456789012345678901234567890" << true;
    // Only the length is unbounded; the x is refused as under any other limit.
    QTest::newRow("negative limit keeps the characters") << -1 << "12x" << false;
}

void TestContactsEditor::numberPattern()
{
    QFETCH(int, maxLength);
    QFETCH(QString, text);
    QFETCH(bool, acceptable);
    const QString pattern = CPhonebookNewDialog::numberPattern(maxLength);
    // Checked first, because an invalid pattern matches nothing and the rows that expect a refusal
    // would pass for the wrong reason.
    QVERIFY2(QRegularExpression(pattern).isValid(), qPrintable(pattern));
    // A text that could still become valid by more typing counts as not acceptable too.
    QCOMPARE(verdict(pattern, text) == QValidator::Acceptable, acceptable);
}

void TestContactsEditor::generalPattern_data()
{
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("acceptable");
    QTest::newRow("within") << 5 << "Anna" << true;
    QTest::newRow("over") << 3 << "Anna" << false;
    QTest::newRow("limit 0") << 0 << "A" << false;
    // 300 characters stand for a text without a bound.
    QTest::newRow("negative limit") << -1 << QString(300, QLatin1Char('x')) << true;
}

void TestContactsEditor::generalPattern()
{
    QFETCH(int, maxLength);
    QFETCH(QString, text);
    QFETCH(bool, acceptable);
    const QString pattern = CPhonebookNewDialog::generalPattern(maxLength);
    QVERIFY(QRegularExpression(pattern).isValid());
    QCOMPARE(verdict(pattern, text) == QValidator::Acceptable, acceptable);
}

void TestContactsEditor::emailAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "ann.b@mail.example" << true;
    QTest::newRow("no dot after the domain") << "ann@example" << false;
    QTest::newRow("blank inside") << "an n@mail.example" << false;
    // The address is not trimmed before the check, so a blank at the end makes it invalid.
    QTest::newRow("trailing blank") << "ann@mail.example " << false;
    QTest::newRow("two at signs") << "a@b@mail.example" << false;
}

void TestContactsEditor::emailAddresses()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(CPhonebookNewDialog::isValidEmail(text), valid);
}

void TestContactsEditor::okNeedsAKeyTextAndANumber_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mobile");
    QTest::addColumn<QString>("home");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("name and mobile") << "Ann" << "0170" << "" << true;
    // The number need not be the mobile one; a home number alone switches OK on.
    QTest::newRow("name and a second number") << "Ann" << "" << "030" << true;
    QTest::newRow("no number") << "Ann" << "" << "" << false;
    QTest::newRow("number only") << "" << "0170" << "" << true;
}

void TestContactsEditor::okNeedsAKeyTextAndANumber()
{
    QFETCH(QString, name);
    QFETCH(QString, mobile);
    QFETCH(QString, home);
    QFETCH(bool, enabled);
    openNew();
    // Off on an empty form, so a button found enabled below was switched on by the typing.
    QVERIFY(!m_editor->okButton()->isEnabled());
    // An empty text types nothing and leaves the field untouched.
    QTest::keyClicks(m_editor->lineEdit("Name"), name);
    QTest::keyClicks(m_editor->lineEdit("Mobile"), mobile);
    QTest::keyClicks(m_editor->lineEdit("HomeNumber"), home);
    // The shipped columns have no key text column, so a name is not required.
    QCOMPARE(m_editor->okButton()->isEnabled(), enabled);
}

void TestContactsEditor::newContactIsSavedAndSelected()
{
    openNew();
    QTest::keyClicks(m_editor->lineEdit("Name"), QStringLiteral("Zoe"));
    QTest::keyClicks(m_editor->lineEdit("Mobile"), QStringLiteral("0170999"));
    m_editor->okButton()->click();
    // The request is read before settle(): the click itself sends it, without waiting for an
    // answer.
    const auto sent = fromValue<BLPBNewItemReq>(m_device->requestsNamed("MESSAGE_PB_ADD_ITEM").first().data);
    QCOMPARE(sent.newItemList.size(), 1);
    QCOMPARE(sent.newItemList.first().storeType, 2);
    QCOMPARE(sent.newItemList.first().fields.value("Name"), QStringLiteral("Zoe"));
    // The picture field is sent even though no picture was chosen.
    QVERIFY(sent.newItemList.first().fields.contains("Picture"));
    settle();
    QVERIFY(!m_editor->isVisible());
    QVERIFY(!m_editor->progressDialog()->isVisible());
    // The report with the stored record has come in by now. The page has added its row and
    // selected it, and column 1 shows the name.
    const QList<QTableWidgetSelectionRange> selected = m_page->table()->selectedRanges();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(m_page->table()->item(selected.first().topRow(), 1)->text(), QStringLiteral("Zoe"));
}

void TestContactsEditor::enterSavesWhatWasTyped_data()
{
    QTest::addColumn<bool>("sim");
    QTest::newRow("PC") << false;
    QTest::newRow("SIM") << true;
}

// Typed as a user types: the name, Tab, the number, Enter. Enter is OK's each time the editor
// opens, also after a save or a Cancel left the keyboard on a button.
void TestContactsEditor::enterSavesWhatWasTyped()
{
    QFETCH(bool, sim);
    auto *cancel = qobject_cast<CButton *>(globalControlList()->value(QStringLiteral("PHONEBOOK_NEW_CANCEL_BTN")));
    auto *simRadio = qobject_cast<CRadioButton *>(globalControlList()->value(QStringLiteral("PHONEBOOK_NEW_SIM_RADIOBTN")));
    // Round 0 is the plain case, round 1 follows a save and a Cancel, and round 2 follows another
    // save.
    for (int round = 0; round < 3; ++round) {
        // Emptied per round, so the count of one add below belongs to this round alone.
        m_device->clearRequests();
        if (round == 1) {
            // Left with Cancel once, the keyboard on it.
            openNew();
            // Leaves the keyboard on Cancel, the state in which Enter could end up on the wrong
            // button at the next opening.
            cancel->setFocus();
            QTest::keyClicks(m_editor->lineEdit("Name"), QStringLiteral("dropped"));
            QTest::mouseClick(cancel, Qt::LeftButton);
            QVERIFY(!m_editor->isVisible());
        }
        openNew();
        // focusWidget() is null unless a window of the program is active, so the editor has to be
        // activated before the focus is checked.
        QApplication::setActiveWindow(m_editor);
        QVERIFY(QTest::qWaitForWindowActive(m_editor));
        if (sim) {
            QTest::mouseClick(simRadio, Qt::LeftButton);
            QCOMPARE(m_editor->storeType(), 0);
            // The click on the radio button may take the keyboard away from the name, so a click
            // brings it back.
            QTest::mouseClick(m_editor->lineEdit("Name"), Qt::LeftButton);
        }
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(m_editor->lineEdit("Name")));
        // Keys go to whatever holds the focus, not to a named field; a wrong tab order would put
        // the text in the wrong place.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Kim %1").arg(round));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(m_editor->lineEdit("Mobile")));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("017055%1").arg(round));
        // Enter in a line edit presses the dialog's default button, so OK has to be the default
        // one and Cancel must not be.
        QVERIFY(m_editor->okButton()->isDefault());
        QVERIFY(!cancel->isDefault());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        const auto adds = m_device->requestsNamed("MESSAGE_PB_ADD_ITEM");
        QCOMPARE(adds.size(), 1);
        const BLPbItem sent = fromValue<BLPBNewItemReq>(adds.first().data).newItemList.value(0);
        // Store 0 is the SIM and 2 the PC; the add has to carry the store chosen in this round.
        QCOMPARE(sent.storeType, sim ? 0 : 2);
        QCOMPARE(sent.fields.value("Name"), QStringLiteral("Kim %1").arg(round));
        QCOMPARE(sent.fields.value("Mobile"), QStringLiteral("017055%1").arg(round));
        settle();
        QVERIFY(!m_editor->isVisible());
    }
    // Without a number OK is off, and Enter leaves the typed name where it is.
    m_device->clearRequests();
    openNew();
    QApplication::setActiveWindow(m_editor);
    QVERIFY(QTest::qWaitForWindowActive(m_editor));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(m_editor->lineEdit("Name")));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Kim"));
    // A disabled default button is not pressed by Enter, so the dialog neither saves nor closes.
    QVERIFY(!m_editor->okButton()->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(m_editor->isVisible());
    QCOMPARE(m_editor->lineEdit("Name")->text(), QStringLiteral("Kim"));
    QVERIFY(m_device->requestsNamed("MESSAGE_PB_ADD_ITEM").isEmpty());
}

// The store of a new contact is marked as soon as it is chosen, also a click on the one marked
// already; the picture dialog's size choice, inside the editor, has no part in it.
void TestContactsEditor::storeChoiceIsMarked()
{
    auto *local = qobject_cast<CRadioButton *>(globalControlList()->value(QStringLiteral("PHONEBOOK_NEW_LOCAL_RADIOBTN")));
    auto *sim = qobject_cast<CRadioButton *>(globalControlList()->value(QStringLiteral("PHONEBOOK_NEW_SIM_RADIOBTN")));
    openNew();
    QVERIFY(local->isChecked() && !sim->isChecked());
    // The sequence covers the four cases: choosing the marked store again and switching, for both
    // stores. It starts with a click on the PC, which is marked from the opening.
    for (CRadioButton *radio : {local, sim, sim, local, local, sim}) {
        QTest::mouseClick(radio, Qt::LeftButton);
        QVERIFY(radio->isChecked());
        // Exactly one of the two stays marked, also after a click that changes nothing.
        QCOMPARE((radio == local ? sim : local)->isChecked(), false);
        QCOMPARE(m_editor->storeType(), radio == local ? 2 : 0);
    }
}

// "Add picture" is a place to click, not loose text: framed apart from the dialog's ground, its text
// in the middle of the picture's room, and the pointer a hand over it.
void TestContactsEditor::addPictureLooksClickable()
{
    auto *add = qobject_cast<QLabel *>(globalControlList()->value(QStringLiteral("PHONEBOOK_NEW_PICTURE_LABEL")));
    QVERIFY(add);
    openNew();
    QVERIFY(QTest::qWaitForWindowExposed(m_editor));
    QVERIFY(add->isVisible());
    QCOMPARE(add->text(), txt("IDS_CONTACT_NEW_ADD_PICTURE"));
    QCOMPARE(add->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(add->alignment() & Qt::AlignHCenter);
    // The drawn dialog is examined, so a frame counts only if it can be seen.
    const QImage shot = m_editor->grab().toImage();
    // geometry() is relative to the label's parent while the picture is that of the editor; the
    // two fit as long as the label sits directly in the editor.
    const QRect place = add->geometry();
    // The ground colour is taken four pixels left of the label at half its height, and the label's
    // left and top edges have to differ from it.
    const QColor ground = shot.pixelColor(place.left() - 4, place.center().y());
    QVERIFY2(shot.pixelColor(place.left(), place.center().y()) != ground, "no frame at the left edge");
    QVERIFY2(shot.pixelColor(place.center().x(), place.top()) != ground, "no frame at the top edge");
    // The label itself is whole and uncovered.
    QList<LayoutFinding> findings = checkLayout(m_editor);
    // Findings about other widgets are dropped; this test answers for the label alone.
    findings.erase(std::remove_if(findings.begin(), findings.end(),
                                  [add](const LayoutFinding &f) { return f.objectName != add->objectName(); }),
                   findings.end());
    QVERIFY2(findings.isEmpty(), qPrintable(describeFindings(findings)));
}

void TestContactsEditor::failedAddKeepsTheEditorOpen()
{
    // No phone book service behind the link: the add is answered without its record.
    m_device->script("MESSAGE_PB_ADD_ITEM", 2002);
    openNew();
    QTest::keyClicks(m_editor->lineEdit("Name"), QStringLiteral("Yan"));
    QTest::keyClicks(m_editor->lineEdit("Mobile"), QStringLiteral("0170888"));
    m_editor->okButton()->click();
    settle();
    QVERIFY(m_editor->isVisible());
    QCOMPARE(boxText(), txt("IDS_CONTACT_MSG_BOX_STATIC_ADD_FAILED"));
    // What was typed is kept, so the user can try again without entering it anew.
    QCOMPARE(m_editor->lineEdit("Name")->text(), QStringLiteral("Yan"));
    QVERIFY(!m_editor->progressDialog()->isVisible());
}

// The store could not keep the contact: the failure says why.
void TestContactsEditor::failedAddTellsTheReason()
{
    // The request itself succeeds with code 0; the failure is told only by the count in the
    // answer, with the reason as text beside it. No report with a record is sent.
    BLPbAddItemCnf counts;
    counts.failCount = 1;
    counts.strError = QStringLiteral("the disk is full");
    CDataValue answer;
    GetDataValueFromStruct(counts, answer);
    m_device->script("MESSAGE_PB_ADD_ITEM", 0, answer);
    openNew();
    QTest::keyClicks(m_editor->lineEdit("Name"), QStringLiteral("Yan"));
    QTest::keyClicks(m_editor->lineEdit("Mobile"), QStringLiteral("0170888"));
    m_editor->okButton()->click();
    settle();
    QVERIFY(m_editor->isVisible());
    // The reason follows the general message in the same box, closed by a full stop.
    QCOMPARE(boxText(), txt("IDS_CONTACT_MSG_BOX_STATIC_ADD_FAILED") + QStringLiteral(" Reason: the disk is full."));
}

void TestContactsEditor::invalidEmailStopsTheSave()
{
    openNew();
    QTest::keyClicks(m_editor->lineEdit("Mobile"), QStringLiteral("0170777"));
    // Refused because the domain has no dot; the number alone would have been enough for OK.
    QTest::keyClicks(m_editor->lineEdit("Email1"), QStringLiteral("nobody@nowhere"));
    m_editor->okButton()->click();
    QCOMPARE(boxText(), txt("IDS_CONTACT_MSG_BOX_STATIC_INVALID_EMAIL_ADDRESS"));
    // An add still waiting in the queue would come through here, so the empty log afterwards means
    // that none was sent.
    settle();
    QVERIFY(m_device->requestsNamed("MESSAGE_PB_ADD_ITEM").isEmpty());
}

void TestContactsEditor::duplicateNumberAsksFirst()
{
    openNew();
    // The number of Quentin, one of the scripted PC contacts.
    QTest::keyClicks(m_editor->lineEdit("Mobile"), QStringLiteral("0303"));
    m_editor->okButton()->click();
    QCOMPARE(boxText(), txt("IDS_CONTACT_MSG_BOX_STATIC_SAVE_SAME_CONTACT"));
    // Button 1 declines: nothing is sent and the editor stays open. The second attempt asks again,
    // and button 0 then saves, which gives a single add in total.
    m_editor->messageBox()->getButton(1)->click();
    settle();
    QVERIFY(m_device->requestsNamed("MESSAGE_PB_ADD_ITEM").isEmpty());
    QVERIFY(m_editor->isVisible());
    m_editor->okButton()->click();
    m_editor->messageBox()->getButton(0)->click();
    settle();
    QCOMPARE(m_device->requestsNamed("MESSAGE_PB_ADD_ITEM").size(), 1);
}

void TestContactsEditor::simContactAtFirstOpening()
{
    // A SIM contact opened first shows the SIM's rows only, with OK and Cancel below them, as it
    // does from its second opening on (the PC store's rows once stayed under the buttons).
    int row = -1;
    // The row is looked up by name, so the test does not depend on how the table is sorted.
    for (int r = 0; r < m_page->table()->rowCount(); ++r) {
        if (m_page->table()->item(r, 1)->text() == QLatin1String("Alice"))
            row = r;
    }
    QVERIFY(row >= 0);
    // Calls the page's double-click handler directly, which opens the editor on the contact of
    // that row.
    m_page->onTableWidgetCellDoubleClicked(row, 2);
    QVERIFY(QTest::qWaitForWindowExposed(m_editor));
    QCOMPARE(m_editor->storeType(), 0);
    QCoreApplication::processEvents();
    // These fields belong to the PC's contacts only. They have to exist and be hidden, so an id
    // that is not found fails as well.
    for (const char *id : {"PHONEBOOK_NEW_HOMENUMBER_EDIT", "PHONEBOOK_NEW_WORKNUMBER_EDIT", "PHONEBOOK_NEW_EMAIL1_EDIT"}) {
        QWidget *edit = globalControlList()->value(QString::fromLatin1(id));
        QVERIFY2(edit && !edit->isVisible(), id);
    }
    const QList<LayoutFinding> findings = checkLayout(m_editor);
    QVERIFY2(findings.isEmpty(), qPrintable(describeFindings(findings)));
}

void TestContactsEditor::editingKeepsItsOwnNumber()
{
    // Finds Paula's row by name; -1 stands for not found and is checked right after.
    const int row = [this] {
        for (int r = 0; r < m_page->table()->rowCount(); ++r) {
            if (m_page->table()->item(r, 1)->text() == QLatin1String("Paula"))
                return r;
        }
        return -1;
    }();
    QVERIFY(row >= 0);
    m_page->onTableWidgetCellDoubleClicked(row, 2);
    QVERIFY(m_editor->isVisible());
    // Mode 1 is the editing of an existing contact.
    QCOMPARE(m_editor->mode(), 1);
    QCOMPARE(m_editor->lineEdit("Mobile")->text(), QStringLiteral("0301"));
    m_editor->lineEdit("Name")->setText(QStringLiteral("Paula B"));
    m_editor->okButton()->click();
    // Paula's 0301 is in the phone book already, but as her own number it must not raise the
    // question about duplicates.
    QVERIFY(boxText().isEmpty());
    settle();
    const auto sent = fromValue<BLPbUpdateItemReq>(m_device->requestsNamed("MESSAGE_PB_UPDATE_ITEM").first().data);
    // The index is that of the scripted record, so the change goes to Paula and does not create a
    // second contact.
    QCOMPARE(sent.index, 1);
    QCOMPARE(sent.fields.value("Name"), QStringLiteral("Paula B"));
    QVERIFY(!m_editor->isVisible());
    // Read at the row found before: the changed contact stays in its place.
    QCOMPARE(m_page->table()->item(row, 1)->text(), QStringLiteral("Paula B"));
}

void TestContactsEditor::simNameIsShortenedOnStoreChange()
{
    openNew();
    QTest::keyClicks(m_editor->lineEdit("Name"), QStringLiteral("Maximilian"));
    auto *sim = qobject_cast<CRadioButton *>(globalControlList()->value(QStringLiteral("PHONEBOOK_NEW_SIM_RADIOBTN")));
    QVERIFY(sim && sim->isEnabled());
    // Set by code rather than clicked, so the editor has to react to the change of state and not
    // only to a mouse click.
    sim->setChecked(true);
    QCOMPARE(m_editor->storeType(), 0);
    // The SIM takes 6 characters of a name; the e-mail fields are gone.
    QCOMPARE(m_editor->lineEdit("Name")->text(), QStringLiteral("Maximi"));
    // lineEdit() gives null for a field the chosen store does not have.
    QVERIFY(!m_editor->lineEdit("Email1"));
    QTest::keyClicks(m_editor->lineEdit("Name"), QStringLiteral("x"));
    // At six characters the typed x is refused, so the name stays as it was cut.
    QCOMPARE(m_editor->lineEdit("Name")->text(), QStringLiteral("Maximi"));
    qobject_cast<CRadioButton *>(globalControlList()->value(QStringLiteral("PHONEBOOK_NEW_LOCAL_RADIOBTN")))->setChecked(true);
}

// A name pasted into a SIM contact keeps whole characters and no blank at its end, as a move to the SIM does.
void TestContactsEditor::simNameIsCutAsASaveCutsIt_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("shown");
    // The first six characters are "Ana", two blanks and a tab; the blank space at the end is
    // dropped, which leaves three.
    QTest::newRow("blanks before the cut") << QStringLiteral("Ana  \t Maria") << QStringLiteral("Ana");
    // The combining mark is outside the SIM's alphabet, so only 2 characters fit and the cut falls
    // after "Zo", before the e and its mark.
    QTest::newRow("combining mark") << QStringLiteral("Zoe\u0308 Li") << QStringLiteral("Zo");
}

void TestContactsEditor::simNameIsCutAsASaveCutsIt()
{
    QFETCH(QString, pasted);
    QFETCH(QString, shown);
    openNew();
    auto *sim = qobject_cast<CRadioButton *>(globalControlList()->value(QStringLiteral("PHONEBOOK_NEW_SIM_RADIOBTN")));
    QVERIFY(sim && sim->isEnabled());
    sim->setChecked(true);
    // setText() puts the whole text in at once and is not held back by a validator, so the cut has
    // to be made by the editor itself.
    m_editor->lineEdit("Name")->setText(pasted);
    QCOMPARE(m_editor->lineEdit("Name")->text(), shown);
    qobject_cast<CRadioButton *>(globalControlList()->value(QStringLiteral("PHONEBOOK_NEW_LOCAL_RADIOBTN")))->setChecked(true);
}

// The SIM keeps 6 characters of a name here: the editor says so under the fields, and says it is
// reached once typing goes past it, a paste is cut or no further letter would fit.
void TestContactsEditor::simNameLimitIsToldAsItIsReached()
{
    const QString limit = QStringLiteral("Names on the SIM card take up to 6 characters, or 2 with Cyrillic, Chinese or other such letters.");
    const QString reached =
        QStringLiteral("The name is at the SIM card's limit: 6 characters, or 2 with Cyrillic, Chinese or other such letters. More is not kept.");
    openNew();
    auto *label = qobject_cast<CLabel *>(globalControlList()->value(QStringLiteral("PHONEBOOK_NEW_NAME_LIMIT_LABEL")));
    QVERIFY(label);
    // A new contact starts on the PC, where there is no such limit to tell.
    QVERIFY(!label->isVisible());
    auto *sim = qobject_cast<CRadioButton *>(globalControlList()->value(QStringLiteral("PHONEBOOK_NEW_SIM_RADIOBTN")));
    QTest::mouseClick(sim, Qt::LeftButton);
    QCOMPARE(m_editor->storeType(), 0);
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), limit);
    // Under the last field, above the buttons.
    QVERIFY(label->geometry().bottom() < m_editor->okButton()->y());
    QVERIFY(label->y() > m_editor->lineEdit("Mobile")->geometry().bottom());

    CLineEdit *name = m_editor->lineEdit("Name");
    QTest::keyClicks(name, QStringLiteral("Barth"));
    // Five of six characters: one more fits, so the plain notice stays.
    QCOMPARE(label->text(), limit);
    QTest::keyClicks(name, QStringLiteral("olomew"));
    // Of "olomew" only the first o still fits; the other five letters are refused.
    QCOMPARE(name->text(), QStringLiteral("Bartho"));
    QCOMPARE(label->text(), reached);
    QTest::keyClick(name, Qt::Key_Backspace);
    QCOMPARE(label->text(), limit);
    QTest::keyClick(name, Qt::Key_O);
    QCOMPARE(label->text(), reached);  // full, though nothing was cut
    name->setText(QStringLiteral("Ana  \t Maria"));
    QCOMPARE(name->text(), QStringLiteral("Ana"));
    QCOMPARE(label->text(), reached);  // cut to less than the limit
    // One character less, and the notice about the cut goes: it belongs to the last change and not
    // to the name as such.
    QTest::keyClick(name, Qt::Key_Backspace);
    QCOMPARE(label->text(), limit);
    // A letter outside the SIM's alphabet stores the whole name in the wide form: 2 characters,
    // as told, not 6.
    name->clear();
    for (const QChar letter : QStringLiteral("Жанна"))  // typed one key at a time, as a user types them
        QTest::sendKeyEvent(QTest::KeyAction::Click, name, Qt::Key_unknown, QString(letter), Qt::NoModifier);
    // Two wide letters fill the name, so the third key and those after it are refused.
    QCOMPARE(name->text(), QStringLiteral("Жа"));
    QCOMPARE(label->text(), reached);
    // Keys typed at the limit are refused: a blank the name ends in stays, and no letter joins
    // the word before it.
    name->clear();
    for (const QChar letter : QStringLiteral("Ж Ив"))
        QTest::sendKeyEvent(QTest::KeyAction::Click, name, Qt::Key_unknown, QString(letter), Qt::NoModifier);
    // The letter and the blank make up the two characters. A paste would lose the blank at its
    // end, but refused keys leave the text as it stands.
    QCOMPARE(name->text(), QStringLiteral("Ж "));
    QCOMPARE(label->text(), reached);
    name->setText(QStringLiteral("Ж"));
    // One wide letter leaves room for a second, so the limit is not reached.
    QCOMPARE(label->text(), limit);

    // The PC keeps long names: nothing is told there.
    QTest::mouseClick(qobject_cast<CRadioButton *>(globalControlList()->value(QStringLiteral("PHONEBOOK_NEW_LOCAL_RADIOBTN"))),
                      Qt::LeftButton);
    QVERIFY(!label->isVisible());
}

// The modem has the contact and has not answered yet: the bar shows work going on, not a full bar.
void TestContactsEditor::savingShowsTheBarBusy()
{
    // The device takes requests but does not answer them, which keeps the editor in the state
    // between sending and reply.
    m_device->hold(true);
    openNew();
    QTest::keyClicks(m_editor->lineEdit("Name"), QStringLiteral("Wendy"));
    QTest::keyClicks(m_editor->lineEdit("Mobile"), QStringLiteral("0170555"));
    QTest::mouseClick(m_editor->okButton(), Qt::LeftButton);
    QVERIFY(m_editor->progressDialog()->isVisible());
    QProgressBar *bar = m_editor->progressDialog()->progressbar();
    // A progress bar whose minimum and maximum are both 0 is drawn by Qt as a busy indicator
    // without a value.
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 0);
    // The save cannot be broken off from the dialog while the answer is pending.
    QVERIFY(!m_editor->progressDialog()->exitbutton()->isEnabled());
    // Released before settle(), which waits for the queue to empty.
    m_device->hold(false);
    settle();
    QVERIFY(!m_editor->progressDialog()->isVisible());
    QVERIFY(!m_editor->isVisible());
}

void TestContactsEditor::pictureFileIsNamedByDateAndCounter()
{
    QPixmap picture(40, 30);
    picture.fill(Qt::darkCyan);
    QStringList written;
    // Two contacts saved on the same fixed day need two file names. Their mobile numbers differ,
    // so no question about duplicates comes up.
    for (int i = 0; i < 2; ++i) {
        openNew();
        QTest::keyClicks(m_editor->lineEdit("Mobile"), QStringLiteral("01705%1").arg(i));
        // Hands the picture over directly, without going through the cropper.
        m_editor->takePicture(picture);
        m_editor->okButton()->click();
        settle();
        QVERIFY(!m_editor->isVisible());
        // The log grows from round to round, so the latest add is the last one.
        written.append(fromValue<BLPBNewItemReq>(m_device->requestsNamed("MESSAGE_PB_ADD_ITEM").last().data)
                           .newItemList.first().fields.value("Picture"));
    }
    const QString folder = m_env.userDataPath() + QStringLiteral("/images/");
    // The name is the date followed by a four-digit counter: 20260102 with 0000, then with 0001.
    // The counter starts at 0000 only because no earlier test has saved a picture.
    QCOMPARE(written, (QStringList{folder + "202601020000.png", folder + "202601020001.png"}));
    QProcess check;
    // Needs the pngcheck program on the machine; if it cannot be started the wait fails. Exit code
    // 0 means that the file is a well-formed PNG.
    check.start(QStringLiteral("pngcheck"), {written.first()});
    QVERIFY(check.waitForFinished(30000));
    QCOMPARE(check.exitCode(), 0);
}

void TestContactsEditor::pictureThatCannotBeWrittenLeavesThePath()
{
    const QString folder = m_env.userDataPath() + QStringLiteral("/images");
    // Removes the folder with its pictures and puts a plain file in its place. The editor can then
    // neither create the folder nor write into it.
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    openNew();
    QTest::keyClicks(m_editor->lineEdit("Mobile"), QStringLiteral("0170444"));
    QPixmap picture(20, 20);
    picture.fill(Qt::red);
    m_editor->takePicture(picture);
    m_editor->okButton()->click();
    settle();
    // The save goes on without a picture.
    const auto sent = fromValue<BLPBNewItemReq>(m_device->requestsNamed("MESSAGE_PB_ADD_ITEM").first().data);
    // The path of a file that was not written is not sent; the field stays empty and the contact
    // is saved all the same.
    QCOMPARE(sent.newItemList.first().fields.value("Picture"), QString());
    QVERIFY(!m_editor->isVisible());
    // Frees the name again, since the cropper test further down saves a picture into this folder.
    QFile::remove(folder);
}

void TestContactsEditor::editorLentToAnotherWidgetComesBack()
{
    auto *smsPage = new QWidget;
    smsPage->show();
    // The message carries the widget's address as a number, together with the number to be saved.
    const CDataValue save = toValue(SmsSaveNumberToPB{reinterpret_cast<quintptr>(smsPage), QStringLiteral("0170123")});
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SAVE_PB_FROM_SMS", &save);
    QVERIFY(m_editor->isVisible());
    // The editor becomes a child of the asking widget for as long as it is lent.
    QCOMPARE(m_editor->parentWidget(), smsPage);
    QCOMPARE(m_editor->lineEdit("Mobile")->text(), QStringLiteral("0170123"));
    // Cancel gives the editor back to the page. This has to happen before the widget is deleted,
    // because Qt deletes children along with their parent.
    m_editor->onCancelButtonClicked();
    QCOMPARE(m_editor->parentWidget(), static_cast<QWidget *>(m_page));
    delete smsPage;
    m_page->onNewButtonClicked();
    QVERIFY(m_editor->isVisible());
    // Changing the parent can take a widget's window flag away, and the editor would then be drawn
    // inside the page instead of as a dialog of its own.
    QVERIFY(m_editor->windowFlags() & Qt::Window);
}

void TestContactsEditor::cropperApplyHandsThePictureOver()
{
    openNew();
    CPhonebookPictureDialog *cropper = m_editor->cropper();
    QVERIFY(cropper);
    // The same handler a click on the picture label runs.
    m_editor->onAddPicLabelClicked();
    QVERIFY(cropper->isVisible());
    // The cropper starts without a selection, so the pixmap found later comes from the image
    // loaded here.
    QVERIFY(cropper->getSelectedPixmap().isNull());
    const QString path = m_env.rootPath() + QStringLiteral("/import.png");
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QVERIFY(image.save(path));
    // Loads the file straight into the picker, which avoids a file dialog.
    cropper->picker()->setImage(path);
    QVERIFY(!cropper->getSelectedPixmap().isNull());
    // Apply closes the cropper and leaves the selection with the editor; the file is written only
    // when the contact is saved.
    cropper->onApplyBtnClicked();
    QVERIFY(!cropper->isVisible());
    QTest::keyClicks(m_editor->lineEdit("Mobile"), QStringLiteral("0170321"));
    m_editor->okButton()->click();
    settle();
    const QString saved = fromValue<BLPBNewItemReq>(m_device->requestsNamed("MESSAGE_PB_ADD_ITEM").last().data)
                              .newItemList.first().fields.value("Picture");
    // Only the folder and the date are compared, as the counter depends on which pictures earlier
    // tests have left.
    QVERIFY(saved.startsWith(m_env.userDataPath() + QStringLiteral("/images/20260102")));
    QVERIFY(QFile::exists(saved));
}

QTEST_MAIN(TestContactsEditor)
#include "tst_contacts_editor.moc"
