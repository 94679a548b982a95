// The SMS page and the real phone book page in one test host: the compose dialog's chooser, names
// after a contact is added, storing a message's number, and writing to contacts from the phone book.
#include "MainWindowDouble.h"
#include "PluginTestHost.h"
#include "SmsPageHost.h"
#include "SmsServiceScript.h"
#include "csmsmainwidget.h"
#include "pluginsms.h"
#include "smseditdlg.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CLineEdit.h>
#include <CMMessageBox.h>
#include <CMutiLanguage.h>
#include <CTextEdit.h>
#include <CTableWidget.h>
#include <FakeDeviceHost.h>
#include <RecordConverter.h>
#include <ServiceRecorder.h>
#include <records/PhoneBookRecords.h>

#include <QtGui/QCursor>
#include <QtTest/QtTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>

#include <memory>

namespace {

const QString kImsi = QStringLiteral("262019876543212");

// Builds a contact with just a name and a mobile number. The scripted lists use store 2 for the PC
// answer and store 0 for the other one.
BLPbItem contact(int store, int index, const QString &name, const QString &mobile)
{
    BLPbItem item;
    item.storeType = store;
    item.index = index;
    item.fields.insert(QStringLiteral("Name"), name);
    item.fields.insert(QStringLiteral("Mobile"), mobile);
    return item;
}

// Packs a record into the CDataValue form that scripted answers and device reports are made of.
template<class T>
CDataValue valueOf(const T &record)
{
    CDataValue out;
    GetDataValueFromStruct(record, out);
    return out;
}

QWidget *control(const char *id)
{
    return globalControlList()->value(QString::fromLatin1(id));
}

QTableWidget *tableControl(const char *id)
{
    return qobject_cast<QTableWidget *>(control(id));
}

// Lists the dialog's recipients as "name number", for example "Cleo 0170333". The result is
// sorted, so a comparison does not depend on the order in which they were added.
QStringList numbersOf(const SmsEditDlg *dlg)
{
    QStringList out;
    for (const smsContactStruct &c : dlg->recipients())
        out.append(c.name + QLatin1Char(' ') + c.number);
    out.sort();
    return out;
}

// Gives the first row whose number cell equals the text exactly, or -1. Most callers use the
// result unchecked, so the number must be in the table. Look the row up again after a change to
// the list instead of keeping it.
int rowOf(const CTableWidget *table, const QString &number)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, CSmsMainWidget::ColNumber)->text() == number)
            return row;
    }
    return -1;
}

// Finds the page's action by its localized text, so it works in whichever language is loaded.
// Gives null when no action has that text, which the caller must check.
QAction *storeNumberAction(const CSmsMainWidget *page)
{
    for (QAction *a : page->actions()) {
        if (a->text() == localizedString(QStringLiteral("IDS_SMS_MAIN_MENU_STORE_NUMBER")))
            return a;
    }
    return nullptr;
}

// True for an address that does not fit in 32 bits. Such a pointer loses its upper half if it is
// squeezed through a 32-bit integer, so the tests that pass widgets between plugins want one. On a
// 32-bit build it is false for every pointer, hence the sizeof alternative where it is used.
bool aboveFourGiB(const void *p)
{
    return reinterpret_cast<quintptr>(p) > quintptr(0xFFFFFFFFu);
}

} // namespace

// Runs both pages against one scripted device and one phone book that grows as the tests go. The
// slots depend on their order: storeNumberThenNamesFollow adds Dora, and
// namelessContactShowsTheNumber adds a second contact and counts five rows. The raw page and
// dialog pointers are fetched once, after the host has started, and are not owned here.
class TestSmsPageRoundTrip : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void chooserAddsContactsToTheDialog();
    void storeNumberThenNamesFollow();
    void namelessContactShowsTheNumber();
    void textSenderOffersNoStoreNumberNorReply();
    void writingToContactsFromThePhoneBook();

private:
    void settle();

    SmsPageHost m_pages;
    CSmsMainWidget *m_page = nullptr;
    SmsEditDlg *m_dlg = nullptr;
    QWidget *m_phoneBookPage = nullptr;
    // Index given to the next added contact. It starts above the scripted indexes 1 and 2 and
    // keeps rising through the whole run, so no two contacts share one.
    int m_nextIndex = 10;
};

void TestSmsPageRoundTrip::initTestCase()
{
    // The same request serves both stores, told apart by isPC: Maria alone for the PC, Ben and
    // Cleo otherwise. Together they make the three rows awaited at the end of this function.
    m_pages.device()->script("MESSAGE_PB_INIT_LIST", [](const FakeDeviceHost::Request &r, CDataValue &out) {
        BLPbInitListReq ask;
        GetStructFromDataValue(r.data, ask);
        out = ask.isPC ? valueOf(BLPbInitListCnf{{contact(2, 1, "Maria", "+4930123456")}, QString()})
                       : valueOf(BLPbInitListCnf{{contact(0, 1, "Ben", "+4917012345678"), contact(0, 2, "Cleo", "0170333")}, QString()});
        return 0;
    });
    m_pages.device()->script("MESSAGE_PB_GET_STORAGE_INFO", 0, valueOf(BLPbGetStorageInfoCnf{250, 2, 0, 0, 1000, 1}));
    m_pages.device()->script("MESSAGE_PB_GET_CONSTRAINT", 0, valueOf(BLPbGetConstraintCnf{{1, 0, 0, 20, 14, 0, 0, 0}}));
    m_pages.device()->script("MESSAGE_SYSTEM_GET_DIAG_INFO", 0);
    m_pages.device()->script("MESSAGE_PB_ADD_ITEM", [this](const FakeDeviceHost::Request &r, CDataValue &out) {
        BLPBNewItemReq request;
        GetStructFromDataValue(r.data, request);
        // Taken by value because the index is filled in before the item is reported back. Each
        // contact is reported singly first, and only then does the request get its answer with the
        // total.
        for (BLPbItem item : request.newItemList) {
            item.index = m_nextIndex++;
            m_pages.device()->emitReport("MESSAGE_PB_ADD_ITEM_RES", valueOf(BLPbAddSingleItemRes{0, item}));
        }
        out = valueOf(BLPbAddItemCnf{int(request.newItemList.size()), 0, QString()});
        return 0;
    });
    // One sender for each later test: a number that gets a name, a number saved without one, and a
    // sender that is a text.
    SmsServiceScript *script = m_pages.freshScript();
    script->addSim(1, 0, "+4915100001", "2026/12/01 10:00:00", "hello");
    script->addSim(2, 0, "+4915100002", "2026/12/02 10:00:00", "no name");
    script->addSim(3, 0, "Simnet", "2026/12/03 10:00:00", "Your bill is ready");

    QString error;
    QVERIFY2(m_pages.start(&error, {QStringLiteral(CONTACTS_PLUGIN)}), qPrintable(error));
    m_page = m_pages.page();
    m_dlg = m_page->editDialog();
    m_phoneBookPage = control("PHONEBOOK_MAIN_WIDGET");
    QVERIFY(m_dlg && m_phoneBookPage);

    m_pages.announce(kImsi);
    QTRY_COMPARE(tableControl("PHONEBOOK_MAIN_ITEM_TABLE")->rowCount(), 3);
    QCOMPARE(m_page->table(CSmsMainWidget::Inbox)->rowCount(), 3);
}

// Qt Test calls this before each test function, so a compose dialog left open by one test does not
// reach the next.
void TestSmsPageRoundTrip::init()
{
    m_dlg->hideWindow();
}

void TestSmsPageRoundTrip::settle()
{
    m_pages.settle();
}

void TestSmsPageRoundTrip::chooserAddsContactsToTheDialog()
{
    m_page->onBtnNew();
    QVERIFY(aboveFourGiB(m_dlg) || sizeof(void *) == 4);
    qobject_cast<CButton *>(control("SMS_EDIT_DIAOG_BUTTON_CONTACT"))->click();
    QWidget *chooser = control("SMS_CONTACT_DIALOG");
    QVERIFY(chooser->isVisible());
    QCOMPARE(chooser->parentWidget(), static_cast<QWidget *>(m_dlg));

    QTableWidget *all = tableControl("SMS_CONTACT_DIALOG_TABLEWIDGET_ALL");
    int ticked = 0;
    for (int row = 0; row < all->rowCount(); ++row) {
        const QString number = all->item(row, 1)->text();
        // Maria comes from the PC list and Cleo from the other one, so the choice spans both
        // stores, while Ben stays unticked and must not turn up among the recipients.
        if (number != "+4930123456" && number != "0170333")
            continue;
        const QPoint point = all->visualItemRect(all->item(row, 1)).center();
        // The real pointer is moved as well, so that code asking QCursor for the position sees the
        // same spot as the click event below.
        QCursor::setPos(all->viewport()->mapToGlobal(point));
        QTest::mouseClick(all->viewport(), Qt::LeftButton, {}, point);
        ++ticked;
    }
    // Guards the loop: a number missing from the chooser would otherwise be skipped without
    // notice.
    QCOMPARE(ticked, 2);
    qobject_cast<CButton *>(control("SMS_CONTACT_DIALOG_BUTTON_OK"))->click();
    QVERIFY(chooser->isHidden());
    QCOMPARE(numbersOf(m_dlg), (QStringList{"Cleo 0170333", "Maria +4930123456"}));
    QVERIFY(qobject_cast<CButton *>(control("SMS_EDIT_DIAOG_BUTTON_SEND"))->isEnabled());
}

void TestSmsPageRoundTrip::storeNumberThenNamesFollow()
{
    CTableWidget *inbox = m_page->table(CSmsMainWidget::Inbox);
    m_page->onBtnInbox();
    // Reads the name line of the cell, the part before the line break: "Dora" out of "Dora", a
    // newline and the time. The row is looked up on each call, so the lambda stays right if the
    // list is rebuilt.
    const auto firstLine = [&] {
        return inbox->item(rowOf(inbox, "+4915100001"), CSmsMainWidget::ColNameTime)->text().section('\n', 0, 0);
    };
    QCOMPARE(firstLine(), QStringLiteral("+4915100001"));
    inbox->selectRow(rowOf(inbox, "+4915100001"));
    m_page->onActionSaveNumber();

    // The phone book's editor opens over the SMS page with the number.
    QWidget *editor = control("PHONEBOOK_NEW_DIALOG");
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->parentWidget(), static_cast<QWidget *>(m_page));
    QVERIFY(aboveFourGiB(m_page) || sizeof(void *) == 4);
    QCOMPARE(qobject_cast<QLineEdit *>(control("PHONEBOOK_NEW_MOBILE_EDIT"))->text(), QStringLiteral("+4915100001"));
    qobject_cast<QLineEdit *>(control("PHONEBOOK_NEW_NAME_EDIT"))->setText("Dora");
    qobject_cast<CButton *>(control("PHONEBOOK_NEW_OK_BTN"))->click();
    settle();
    // This is the first test that adds a contact, so the count since the start is exactly one.
    QCOMPARE(m_pages.device()->requestsNamed("MESSAGE_PB_ADD_ITEM").size(), 1);
    // The phone book announces its new list and the page's rows take the name.
    QTRY_COMPARE(firstLine(), QStringLiteral("Dora"));
}

// A contact saved with its name left empty has no name to show: its row and the reading pane show
// the number, as for a number no contact holds.
void TestSmsPageRoundTrip::namelessContactShowsTheNumber()
{
    CTableWidget *inbox = m_page->table(CSmsMainWidget::Inbox);
    m_page->onBtnInbox();
    const QString number = QStringLiteral("+4915100002");
    inbox->selectRow(rowOf(inbox, number));
    m_page->onActionSaveNumber();
    QVERIFY(control("PHONEBOOK_NEW_DIALOG")->isVisible());
    QCOMPARE(qobject_cast<QLineEdit *>(control("PHONEBOOK_NEW_NAME_EDIT"))->text(), QString());
    qobject_cast<CButton *>(control("PHONEBOOK_NEW_OK_BTN"))->click();
    settle();
    // Three scripted contacts, Dora from the test before, and the nameless one. The inbox is
    // checked only after the phone book has taken the new contact in.
    QTRY_COMPARE(tableControl("PHONEBOOK_MAIN_ITEM_TABLE")->rowCount(), 5);

    const int row = rowOf(inbox, number);
    QCOMPARE(inbox->item(row, CSmsMainWidget::ColNameTime)->text().section('\n', 0, 0), number);
    // Selecting a row that is already selected changes nothing, so the selection is dropped first
    // to make the reading pane fill again.
    inbox->clearSelection();
    inbox->selectRow(row);
    QCOMPARE(m_page->readingPane()->toPlainText().section('\n', 0, 0), QStringLiteral("From: ") + number);
}

// A sender that is a text, not a number, is nothing a contact's number field takes.
void TestSmsPageRoundTrip::textSenderOffersNoStoreNumberNorReply()
{
    CTableWidget *inbox = m_page->table(CSmsMainWidget::Inbox);
    m_page->onBtnInbox();
    QAction *store = storeNumberAction(m_page);
    QVERIFY(store);
    // This number already belongs to Dora when the tests run in order, and storing it is still
    // offered.
    inbox->selectRow(rowOf(inbox, "+4915100001"));
    QVERIFY(store->isEnabled());
    inbox->clearSelection();
    inbox->selectRow(rowOf(inbox, "Simnet"));
    QVERIFY(!store->isEnabled());
    // Hidden beforehand, so that finding it hidden after the call shows that the call itself
    // opened nothing.
    control("PHONEBOOK_NEW_DIALOG")->hide();
    m_page->onActionSaveNumber();
    QVERIFY(control("PHONEBOOK_NEW_DIALOG")->isHidden());
    QVERIFY(m_page->messageBox()->isHidden());

    // Nor an answer: Reply is off, and its shortcut opens no compose dialog.
    auto *reply = qobject_cast<CButton *>(control("SMS_MAIN_BTN_REPLY"));
    QVERIFY(reply && !reply->isEnabled());
    inbox->clearSelection();
    inbox->selectRow(rowOf(inbox, "+4915100001"));
    QVERIFY(reply->isEnabled());
    inbox->clearSelection();
    inbox->selectRow(rowOf(inbox, "Simnet"));
    m_page->editDialog()->hide();
    m_page->onBtnReply();
    QVERIFY(m_page->editDialog()->isHidden());
}

// Goes the other way round: the phone book page picks the contacts and the SMS plugin's compose
// dialog opens with them as recipients, parented to the page that asked.
void TestSmsPageRoundTrip::writingToContactsFromThePhoneBook()
{
    m_pages.host()->mainWindow()->showPage(m_phoneBookPage);
    QTableWidget *contacts = tableControl("PHONEBOOK_MAIN_ITEM_TABLE");
    contacts->clearSelection();
    // In this mode each selectRow adds its row; otherwise the second contact could replace the
    // first in the selection.
    contacts->setSelectionMode(QAbstractItemView::MultiSelection);
    for (int row = 0; row < contacts->rowCount(); ++row) {
        bool wanted = false;
        // Looks in every column, so the test does not rely on where the name is shown, and steps
        // over cells that hold no item.
        for (int c = 0; c < contacts->columnCount(); ++c) {
            const QTableWidgetItem *item = contacts->item(row, c);
            wanted = wanted || (item && (item->text() == "Ben" || item->text() == "Maria"));
        }
        if (wanted)
            contacts->selectRow(row);
    }
    qobject_cast<CButton *>(control("PHONEBOOK_MAIN_NEW_MSG_BTN"))->click();
    settle();
    QVERIFY(m_dlg->isVisible());
    QCOMPARE(m_dlg->parentWidget(), m_phoneBookPage);
    QCOMPARE(numbersOf(m_dlg), (QStringList{"Ben +4917012345678", "Maria +4930123456"}));
    // Puts the dialog away and brings the SMS page back to the front.
    m_dlg->hideWindow();
    m_pages.host()->mainWindow()->showPage(m_page);
}

QTEST_MAIN(TestSmsPageRoundTrip)
#include "tst_smspage_roundtrip.moc"
