// The compose dialog in process: the SMS page on the shared test host, the SMS service scripted on
// the fake DeviceHost and the phone book page played by its stand-in.
#include "MainWindowDouble.h"
#include "PhoneBookStandIn.h"
#include "PluginTestHost.h"
#include "ScopedLanguage.h"
#include "SmsPageHost.h"
#include "SmsServiceScript.h"
#include "csmsmainwidget.h"
#include "pluginsms.h"
#include "smseditdlg.h"
#include "smsprogressbardlg.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CLabel.h>
#include <CLimitLenTextEdit.h>
#include <CLineEdit.h>
#include <CMMessageBox.h>
#include <CMutiLanguage.h>
#include <CTableWidget.h>
#include <CTextFormat.h>
#include <CZULDlgTitleLabel1.h>
#include <CZULDlgTitleLabel2.h>
#include <CZULMessageLabel.h>
#include <FakeDeviceHost.h>
#include <IpcReplyCodes.h>
#include <MessageCenter.h>
#include <RecordConverter.h>
#include <ServiceRecorder.h>

#include <QtGui/QClipboard>
#include <QtGui/QCursor>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolTip>

#include <memory>

namespace {

const QString kImsi = QStringLiteral("262019876543212");

template<class T>
T *control(const char *id)
{
    return qobject_cast<T *>(globalControlList()->value(QString::fromLatin1(id)));
}

SMS_CONTACT_STRUCT_LIST numbered(int from, int count)
{
    SMS_CONTACT_STRUCT_LIST out;
    for (int i = 0; i < count; ++i)
        out.append({QStringLiteral("+49170%1").arg(from + i, 7, 10, QLatin1Char('0')), QString()});
    return out;
}

QStringList numbersOf(const SmsEditDlg *dlg)
{
    QStringList out;
    for (const smsContactStruct &c : dlg->recipients())
        out.append(c.number);
    return out;
}

// Typed key by key; characters beyond ASCII as a keyboard of that script sends them.
void typeInto(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(widget, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// The dialog's message box on screen, if one is.
CMMessageBox *shownBox(QWidget *dialog)
{
    for (CMMessageBox *box : dialog->findChildren<CMMessageBox *>()) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

} // namespace

class TestSmsCompose : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void setUpFromTheDescription();
    void numberFieldValidator_data();
    void numberFieldValidator();
    void refusedCharactersAreNamed();
    void pastedNumbers_data();
    void pastedNumbers();
    void partialNumberIsNamedNotSent_data();
    void partialNumberIsNamedNotSent();
    void replyStartsInTheText();
    void refusalWhileFillingIsCentred();
    void tabLeavesTheRecipientList();
    void typingOverTheRecipientList();
    void typedNumbers();
    void leavingTheNumberField();
    void tabFromTheNumberGoesToTheText();
    void returnInTheNumberFieldOnlyAdds();
    void recipientCap();
    void oneLayoutInEveryState();
    void sendNumberList_data();
    void sendNumberList();
    void sendPostsAndSizesTheProgress_data();
    void sendPostsAndSizesTheProgress();
    void saveWithAndWithoutRecipients();
    void closeConfirmation();
    void sendWithoutATextAsksFirst();
    void chooserRoundTrip();
    void prefill();
    void storedNumberIsNotLost_data();
    void storedNumberIsNotLost();
    void counterAndButtons_data();
    void counterAndButtons();
    void cutNeverSplitsACharacter();
    void hostileCounterFormat();
    void markupShowsLiterally();

private:
    void settle() { m_pages.settle(); }
    void type(const QString &number);
    bool activate();
    QWidget *focused() const { return QApplication::focusWidget(); }

    SmsPageHost m_pages;
    std::unique_ptr<PhoneBookStandIn> m_phoneBook;
    CSmsMainWidget *m_page = nullptr;
    SmsEditDlg *m_dlg = nullptr;
    CLineEdit *m_number = nullptr;
    CLimitLenTextEdit *m_text = nullptr;
    CTableWidget *m_table = nullptr;
    CButton *m_send = nullptr;
    CButton *m_save = nullptr;
    CButton *m_close = nullptr;
    CButton *m_add = nullptr;
    CButton *m_contacts = nullptr;
};

void TestSmsCompose::initTestCase()
{
    m_phoneBook.reset(new PhoneBookStandIn);
    QString error;
    QVERIFY2(m_pages.start(&error), qPrintable(error));
    m_page = m_pages.page();
    m_dlg = m_page->editDialog();
    QVERIFY(m_dlg);
    m_number = control<CLineEdit>("SMS_EDIT_DIAOG_LINEEDIT_CONTACT");
    m_text = control<CLimitLenTextEdit>("SMS_EDIT_DIAOG_TEXTEDIT_CONTENT");
    m_table = control<CTableWidget>("SMS_EDIT_DIAOG_TABLEWIDGET_CONTACTLIST");
    m_send = control<CButton>("SMS_EDIT_DIAOG_BUTTON_SEND");
    m_save = control<CButton>("SMS_EDIT_DIAOG_BUTTON_SAVE");
    m_close = control<CButton>("SMS_EDIT_DIAOG_BUTTON_CLOSE");
    m_add = control<CButton>("SMS_EDIT_DIAOG_BUTTON_ADD_CONTACT");
    m_contacts = control<CButton>("SMS_EDIT_DIAOG_BUTTON_CONTACT");
    QVERIFY(m_number && m_text && m_table && m_send && m_save && m_close && m_add && m_contacts);
}

void TestSmsCompose::init()
{
    m_pages.freshScript();
    m_dlg->hideWindow();
    for (CMMessageBox *box : m_dlg->findChildren<CMMessageBox *>())
        box->hide();
    m_page->messageBox()->hide();
    settle();
    m_pages.device()->clearRequests();
    m_dlg->SetImsi(kImsi);
    m_dlg->m_nOldMsgRef = -1;
    m_dlg->m_nOldMsgBox = 9;
    m_phoneBook->setContacts({});
    m_page->onBtnNew();
    QVERIFY(m_dlg->isVisible());
}

void TestSmsCompose::type(const QString &number)
{
    m_number->setText(number);
}

bool TestSmsCompose::activate()
{
    QApplication::setActiveWindow(m_dlg);
    return QTest::qWaitForWindowActive(m_dlg);
}

void TestSmsCompose::setUpFromTheDescription()
{
    QCOMPARE(m_dlg->titleLabel1()->text() + m_dlg->titleLabel2()->text(), QStringLiteral("SMS"));
    QCOMPARE(m_add->text(), QLatin1Char('+') + localizedString("IDS_SMS_EDIT_BUTTON_ADD"));
    QCOMPARE(control<CLabel>("SMS_EDIT_DIAOG_LABEL_STATIC_TOTAL")->text(), QStringLiteral("/ 2048"));
    QCOMPARE(control<CLabel>("SMS_EDIT_DIAOG_LABEL_STATIC_CURRENT")->alignment() & Qt::AlignRight, Qt::AlignRight);
    QCOMPARE(m_text->getMaxLength(), 2048);
    QCOMPARE(m_table->columnCount(), 3);
    QCOMPARE(m_table->columnWidth(0), 20);
    QCOMPARE(m_table->columnWidth(1), 300);
    QVERIFY(m_table->isColumnHidden(2));
    QVERIFY(!m_table->showGrid());
    QCOMPARE(m_table->palette().color(QPalette::Inactive, QPalette::Base), QColor(253, 254, 254, 100));
    // Each of the three buttons has a style of its own.
    QVERIFY(m_send->style() != m_save->style() && m_save->style() != m_close->style());
    QVERIFY(m_send->style() != m_add->style());
    QCOMPARE(m_add->style(), m_contacts->style());
    // An empty dialog: nothing to send or save.
    QVERIFY(!m_send->isEnabled());
    QVERIFY(!m_save->isEnabled());
}

void TestSmsCompose::numberFieldValidator_data()
{
    // What typing leaves in the field, and whether that is a whole number.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("number");
    QTest::newRow("21 digits") << QString(21, '1') << QString(21, '1') << true;
    QTest::newRow("22nd digit refused") << QString(22, '1') << QString(21, '1') << true;
    QTest::newRow("+ and 20 digits") << "+" + QString(20, '4') << "+" + QString(20, '4') << true;
    QTest::newRow("service code") << "*100#" << "*100#" << true;
    QTest::newRow("+ alone") << "+" << "+" << false;
    QTest::newRow("* and # alone") << "*#" << "*#" << false;
    QTest::newRow("+ only at the start") << "12+3" << "123" << true;
    QTest::newRow("second +") << "++49" << "+49" << true;
    QTest::newRow("pause and wait letters") << "+49p1t2w3P" << "+49123" << true;
    QTest::newRow("a word") << "Thanks" << "" << false;
    QTest::newRow("blanks and dashes") << " +49 170-1" << "+491701" << true;
    QTest::newRow("other digits") << QString::fromUtf8("\u0661\u0662") << "" << false;
    QTest::newRow("nothing") << "" << "" << false;
}

void TestSmsCompose::numberFieldValidator()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, number);
    QVERIFY(activate());
    m_number->setFocus();
    typeInto(m_number, typed);
    QCOMPARE(m_number->text(), shown);
    QCOMPARE(m_number->hasAcceptableInput(), number);
    // Only a whole number goes out, and only then is there something to send.
    m_text->setPlainText("hi");
    QCOMPARE(m_dlg->getSendNumberList(), number ? shown + ';' : QString());
    QCOMPARE(m_send->isEnabled(), number);
}

void TestSmsCompose::refusedCharactersAreNamed()
{
    QVERIFY(activate());
    m_number->setFocus();
    QTRY_VERIFY(m_number->hasFocus());
    QToolTip::hideText();
    QTest::keyClicks(m_number, "0170");
    QVERIFY(!QToolTip::isVisible());
    QTest::keyClicks(m_number, "x");
    QCOMPARE(m_number->text(), QStringLiteral("0170"));
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), localizedString("IDS_SMS_EDIT_NUMBER_HINT"));
    QToolTip::hideText();

    // A full field refuses the next digit, typed or pasted, for its length; a letter for what it is.
    QTest::keyClicks(m_number, QString(17, '1'));
    QCOMPARE(m_number->text().size(), 21);
    QGuiApplication::clipboard()->setText("170 12");
    for (const auto &key : {std::make_pair(Qt::Key_2, Qt::NoModifier), std::make_pair(Qt::Key_V, Qt::ControlModifier)}) {
        QTest::keyClick(m_number, key.first, key.second);
        QCOMPARE(m_number->text().size(), 21);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), localizedString("IDS_SMS_EDIT_NUMBER_TOO_LONG"));
        QToolTip::hideText();
    }
    QTest::keyClicks(m_number, "x");
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), localizedString("IDS_SMS_EDIT_NUMBER_HINT"));
    QToolTip::hideText();
}

void TestSmsCompose::pastedNumbers_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("shown");
    QTest::newRow("written with blanks and brackets") << "" << "+49 (170) 123-45.67" << "+491701234567";
    QTest::newRow("with a letter: refused whole") << "01" << "70 abc" << "01";
    QTest::newRow("+ in the middle: refused whole") << "01" << "+70" << "01";
    QTest::newRow("too long: refused whole") << "" << QString(22, '5') << "";
}

void TestSmsCompose::pastedNumbers()
{
    QFETCH(QString, before);
    QFETCH(QString, pasted);
    QFETCH(QString, shown);
    QVERIFY(activate());
    m_number->setFocus();
    QTest::keyClicks(m_number, before);
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keyClick(m_number, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(m_number->text(), shown);
}

void TestSmsCompose::partialNumberIsNamedNotSent_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("button");
    QTest::newRow("+ then Send") << "+" << "send";
    QTest::newRow("*# then Add") << "*#" << "add";
    QTest::newRow("+ then Save") << "+" << "save";
    QTest::newRow("+ then Close, Yes to keep it") << "+" << "close";
    QTest::newRow("+ then Return") << "+" << "return";
    QTest::newRow("*# then Return") << "*#" << "return";
}

// A number begun but not whole is named and stays in the field; nothing goes out with it.
void TestSmsCompose::partialNumberIsNamedNotSent()
{
    QFETCH(QString, typed);
    QFETCH(QString, button);
    m_pages.device()->hold(true);
    m_dlg->AddContactList({{"+4930111", QString()}});
    m_text->setPlainText("hi");
    QVERIFY(activate());
    m_number->setFocus();
    QTest::keyClicks(m_number, typed);
    if (button == "return") {
        QTest::keyClick(m_number, Qt::Key_Return);
    } else {
        CButton *b = button == "send" ? m_send : button == "save" ? m_save : button == "close" ? m_close : m_add;
        QVERIFY(b->isEnabled());
        b->click();
    }
    if (button == "close")
        m_dlg->messageBox()->getButton(0)->click();
    QVERIFY(m_dlg->isVisible());
    QVERIFY(!m_dlg->messageBox()->isHidden());
    QCOMPARE(m_dlg->messageBox()->getTextLabel()->text(),
             CTextFormat::fill(localizedString("IDS_SMS_NOT_A_NUMBER"), {typed}));
    QCOMPARE(m_number->text(), typed);
    QCOMPARE(numbersOf(m_dlg), QStringList{"+4930111"});
    QVERIFY(m_pages.device()->requests().isEmpty());
    m_pages.device()->hold(false);
}

// Reply opens with the sender as the recipient and the keyboard in the text: what the user types
// is the message, and Escape asks before it goes, adding no recipient.
void TestSmsCompose::replyStartsInTheText()
{
    m_dlg->hideWindow();
    CTableWidget *inbox = m_page->table(CSmsMainWidget::Inbox);
    m_page->InsertMessageToInboxorOutbox(inbox, {1, 0, 1000007, 0, "+4930777", "hello", "2026/12/01 10:00:00"}, false);
    m_page->onBtnInbox();
    selectRows(inbox, {0});
    m_page->onBtnReply();
    QVERIFY(m_dlg->isVisible());
    QVERIFY(activate());
    QTRY_COMPARE(focused(), static_cast<QWidget *>(m_text));
    QTest::keyClicks(focused(), "Thanks");
    QCOMPARE(m_text->toPlainText(), QStringLiteral("Thanks"));
    QVERIFY(m_number->text().isEmpty());
    QCOMPARE(numbersOf(m_dlg), QStringList{"+4930777"});
    QTest::keyClick(focused(), Qt::Key_Escape);
    QVERIFY(!m_dlg->messageBox()->isHidden());
    QCOMPARE(numbersOf(m_dlg), QStringList{"+4930777"});
    m_dlg->messageBox()->getButton(3)->click();

    // Forward has no one to write to yet: the number first.
    m_dlg->hideWindow();
    m_page->onBtnForward();
    QVERIFY(activate());
    QTRY_COMPARE(focused(), static_cast<QWidget *>(m_number));
    QCOMPARE(m_text->toPlainText(), QStringLiteral("hello"));
    m_dlg->hideWindow();
    inbox->setRowCount(0);
}

// A refusal shown while the page fills the dialog (a reply to a number with a pause letter) is
// centred on the dialog where it opens, not where it stood before.
void TestSmsCompose::refusalWhileFillingIsCentred()
{
    m_dlg->hideWindow();
    m_dlg->move(m_dlg->pos() + QPoint(0, 400));
    CTableWidget *inbox = m_page->table(CSmsMainWidget::Inbox);
    m_page->InsertMessageToInboxorOutbox(inbox, {1, 0, 1000008, 0, "0301234p5", "call me", "2026/12/01 10:00:00"}, false);
    m_page->onBtnInbox();
    selectRows(inbox, {0});
    m_page->onBtnReply();
    QVERIFY(m_dlg->isVisible());
    CMMessageBox *box = shownBox(m_dlg);
    QVERIFY(box);
    QCOMPARE(box->getTextLabel()->text(), CTextFormat::fill(localizedString("IDS_SMS_NOT_A_NUMBER"), {"0301234p5"}));
    const QPoint off = box->frameGeometry().center() - m_dlg->frameGeometry().center();
    QVERIFY2(qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1, qPrintable(QStringLiteral("%1,%2").arg(off.x()).arg(off.y())));
    box->hide();
    m_dlg->hideWindow();
    inbox->setRowCount(0);
}

// Tab goes through every field and round, out of the recipient list too; Shift+Tab the other way.
void TestSmsCompose::tabLeavesTheRecipientList()
{
    m_dlg->AddContactList({{"+4930111", "Ann"}, {"+4930222", QString()}});
    m_text->setPlainText("hi");
    QVERIFY(m_send->isEnabled() && m_save->isEnabled());
    QVERIFY(activate());
    QList<QWidget *> forward{m_number, m_text, m_send, m_save, m_close, m_add, m_contacts, m_table};
    // The title bar's close button, where it takes the keyboard, comes last.
    if (m_dlg->closeButton()->focusPolicy() & Qt::TabFocus)
        forward.append(m_dlg->closeButton());
    for (const bool back : {false, true}) {
        m_table->setFocus();
        m_table->setCurrentCell(0, 0);
        QTRY_COMPARE(focused(), static_cast<QWidget *>(m_table));
        QList<QWidget *> seen;
        for (int i = 0; i < forward.size(); ++i) {
            if (back)
                QTest::keyClick(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
            else
                QTest::keyClick(focused(), Qt::Key_Tab);
            seen.append(focused());
        }
        // Round from the list and back to it, in the one direction or the other.
        const int n = forward.size();
        const int start = forward.indexOf(m_table);
        QList<QWidget *> expected;
        for (int i = 1; i <= n; ++i)
            expected.append(forward.at((start + (back ? n - i : i)) % n));
        QCOMPARE(seen, expected);
        QCOMPARE(m_text->toPlainText(), QStringLiteral("hi"));
        QCOMPARE(m_dlg->recipients().size(), 2);
    }
}

// Over the recipient list, what is typed goes into the number field, which takes what a number
// holds; Delete, or Return on a remove cell, removes that recipient.
void TestSmsCompose::typingOverTheRecipientList()
{
    m_dlg->AddContactList({{"+4930111", "Ann"}, {"+4930222", QString()}, {"+4930333", QString()}});
    QVERIFY(activate());
    m_table->setFocus();
    m_table->setCurrentCell(0, 1);
    QTRY_COMPARE(focused(), static_cast<QWidget *>(m_table));
    QTest::keyClicks(m_table, "0");
    QCOMPARE(focused(), static_cast<QWidget *>(m_number));
    QTest::keyClicks(focused(), "17x0");
    QCOMPARE(m_number->text(), QStringLiteral("0170"));

    // Back on the list the typed number has become a recipient, as leaving the field makes it.
    m_table->setFocus();
    QTRY_COMPARE(focused(), static_cast<QWidget *>(m_table));
    QCOMPARE(numbersOf(m_dlg), (QStringList{"+4930111", "+4930222", "+4930333", "0170"}));
    m_table->setCurrentCell(1, 1);
    QTest::keyClick(m_table, Qt::Key_Delete);
    QCOMPARE(numbersOf(m_dlg), (QStringList{"+4930111", "+4930333", "0170"}));
    // Return removes only on the remove cell.
    m_table->setCurrentCell(0, 1);
    QTest::keyClick(m_table, Qt::Key_Return);
    QCOMPARE(m_dlg->recipients().size(), 3);
    m_table->setCurrentCell(0, 0);
    QTest::keyClick(m_table, Qt::Key_Return);
    QCOMPARE(numbersOf(m_dlg), (QStringList{"+4930333", "0170"}));
    QCOMPARE(m_table->rowCount(), 2);
    QCOMPARE(m_table->item(0, 2)->text(), QStringLiteral("+4930333"));
    // The last one gone, the keyboard is in the number field.
    for (int i = 0; i < 2; ++i) {
        m_table->setCurrentCell(0, 0);
        QTest::keyClick(m_table, Qt::Key_Backspace);
    }
    QVERIFY(m_dlg->recipients().isEmpty());
    QTRY_COMPARE(focused(), static_cast<QWidget *>(m_number));
}

void TestSmsCompose::typedNumbers()
{
    // The add button with an empty field asks for a number there.
    m_send->setFocus();
    m_add->click();
    QVERIFY(m_dlg->recipients().isEmpty());
    QCOMPARE(m_dlg->focusWidget(), static_cast<QWidget *>(m_number));

    m_phoneBook->setContacts({{"Anna", "0049170123456"}});
    type("+49170123456");
    m_add->setFocus();
    m_add->click();
    QCOMPARE(numbersOf(m_dlg), QStringList{"+49170123456"});
    QCOMPARE(m_dlg->recipients().first().name, QStringLiteral("Anna"));
    QCOMPARE(m_table->item(0, 1)->text(), QStringLiteral("Anna +49170123456"));
    QVERIFY(m_number->text().isEmpty());
    // Its remove mark says what it does, and is no red sign of an error.
    const QTableWidgetItem *remove = m_table->item(0, 0);
    QCOMPARE(remove->toolTip(), localizedString("IDS_SMS_EDIT_REMOVE_RECIPIENT"));
    const QImage mark = remove->icon().pixmap(16, 16).toImage();
    QVERIFY(!mark.isNull());
    int marked = 0;
    for (int y = 0; y < mark.height(); ++y) {
        for (int x = 0; x < mark.width(); ++x) {
            const QColor c = mark.pixelColor(x, y);
            if (c.alpha() < 128)
                continue;
            ++marked;
            QVERIFY2(c.red() - qMax(c.green(), c.blue()) < 40, qPrintable(c.name()));
        }
    }
    QVERIFY(marked > 0);
    // The field stays for the next number, and has the focus again.
    QVERIFY(m_number->isVisible());
    QCOMPARE(m_dlg->focusWidget(), static_cast<QWidget *>(m_number));

    // A number already among the recipients: the field is cleared and nothing is added.
    type("+49170123456");
    m_add->click();
    QCOMPARE(m_dlg->recipients().size(), 1);
    QVERIFY(m_number->text().isEmpty());

    // A number without a contact: the number alone.
    type("112");
    m_add->click();
    QCOMPARE(m_table->item(1, 1)->text(), QStringLiteral("112"));
    QCOMPARE(m_table->item(1, 2)->text(), QStringLiteral("112"));
    QVERIFY(m_send->isEnabled());

    // A click in the display column removes nothing; one in the delete column removes that row.
    m_table->setCurrentCell(0, 1);
    emit m_table->cellClicked(0, 1);
    QCOMPARE(m_dlg->recipients().size(), 2);
    m_table->setCurrentCell(0, 0);
    emit m_table->cellClicked(0, 0);
    QCOMPARE(numbersOf(m_dlg), QStringList{"112"});
    QCOMPARE(m_table->rowCount(), 1);
    QCOMPARE(m_table->item(0, 2)->text(), QStringLiteral("112"));
}

void TestSmsCompose::leavingTheNumberField()
{
    // Leaving the field with the pointer over Send leaves the number to Send's own click.
    QCursor::setPos(m_send->mapToGlobal(QPoint(m_send->width(), m_send->height())));
    type("111");
    m_dlg->onFinishEditContact();
    QVERIFY(m_dlg->recipients().isEmpty());
    QCOMPARE(m_number->text(), QStringLiteral("111"));

    // Anywhere else, leaving the field adds the number.
    QCursor::setPos(m_send->mapToGlobal(QPoint(m_send->width() + 1, m_send->height() + 1)));
    for (QWidget *w : {static_cast<QWidget *>(m_add), static_cast<QWidget *>(m_save),
                       static_cast<QWidget *>(m_close), static_cast<QWidget *>(m_contacts)})
        QVERIFY(!w->rect().contains(w->mapFromGlobal(QCursor::pos())));
    m_dlg->onFinishEditContact();
    QCOMPARE(numbersOf(m_dlg), QStringList{"111"});
    QVERIFY(m_number->text().isEmpty());

    // With nothing typed, leaving changes nothing.
    m_dlg->onFinishEditContact();
    QCOMPARE(numbersOf(m_dlg), QStringList{"111"});
}

void TestSmsCompose::tabFromTheNumberGoesToTheText()
{
    QCursor::setPos(m_dlg->mapToGlobal(QPoint(2, 2)));
    QApplication::setActiveWindow(m_dlg);
    QVERIFY(QTest::qWaitForWindowActive(m_dlg));
    m_number->setFocus();
    QTRY_VERIFY(m_number->hasFocus());
    QTest::keyClicks(m_number, "112");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The typed number became a recipient and what is typed next is the message.
    QCOMPARE(numbersOf(m_dlg), QStringList{"112"});
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(m_text));
    QTest::keyClicks(QApplication::focusWidget(), "Hi");
    QCOMPARE(m_text->toPlainText(), QStringLiteral("Hi"));

    // Shift+Tab from the text goes back to the number.
    QTest::keyClick(m_text, Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(m_number));
}

// Return in the number field ends the number as leaving the field does; it sends nothing, neither
// the message typed so far nor, with an empty field, anything at all.
void TestSmsCompose::returnInTheNumberFieldOnlyAdds()
{
    m_pages.device()->hold(true);
    QCursor::setPos(m_dlg->mapToGlobal(QPoint(2, 2)));
    QApplication::setActiveWindow(m_dlg);
    QVERIFY(QTest::qWaitForWindowActive(m_dlg));
    m_number->setFocus();
    QTRY_VERIFY(m_number->hasFocus());
    QTest::keyClicks(m_number, "112");
    QTest::keyClick(m_number, Qt::Key_Return);
    QCOMPARE(numbersOf(m_dlg), QStringList{"112"});
    QCOMPARE(shownBox(m_dlg), static_cast<CMMessageBox *>(nullptr));
    m_text->setPlainText("Hi");
    for (const QString &typed : {QStringLiteral("113"), QString()}) {
        m_add->click();
        QTRY_VERIFY(m_number->hasFocus());
        QTest::keyClicks(m_number, typed);
        QTest::keyClick(m_number, Qt::Key_Return);
        QVERIFY(m_dlg->isVisible());
        QCOMPARE(shownBox(m_dlg), static_cast<CMMessageBox *>(nullptr));
    }
    QCOMPARE(numbersOf(m_dlg), (QStringList{"112", "113"}));
    QCOMPARE(m_text->toPlainText(), QStringLiteral("Hi"));
    QVERIFY(m_pages.device()->requestsNamed("MESSAGE_FROMUI_SMS_SEND").isEmpty());
    // Return on a button presses it.
    m_send->setFocus();
    QTRY_VERIFY(m_send->hasFocus());
    QTest::keyClick(m_send, Qt::Key_Return);
    QCOMPARE(m_pages.device()->requestsNamed("MESSAGE_FROMUI_SMS_SEND").size(), 1);
    QVERIFY(m_dlg->isHidden());
    m_pages.device()->hold(false);
    settle();
}

void TestSmsCompose::recipientCap()
{
    m_dlg->AddContactList(numbered(0, 99));
    QCOMPARE(m_dlg->recipients().size(), 99);
    QVERIFY(m_dlg->messageBox()->isHidden());

    // Two more of which only one fits: the capacity message, the 100th is added.
    m_dlg->AddContactList(numbered(99, 2));
    QCOMPARE(m_dlg->recipients().size(), 100);
    QVERIFY(!m_dlg->messageBox()->isHidden());
    const QString capacity = localizedString("Receiver capacity exceeds. The maximum number of receivers is 100.");
    QCOMPARE(m_dlg->messageBox()->getTextLabel()->text(), capacity);
    QVERIFY(!m_dlg->messageBox()->getButton(2)->isHidden());
    QVERIFY(m_dlg->messageBox()->getButton(0)->isHidden());
    m_dlg->messageBox()->hide();

    // A typed 101st: the message again, the typed number stays, and nothing beyond 100 is sent.
    type("+4911");
    m_add->click();
    QCOMPARE(m_dlg->recipients().size(), 100);
    QCOMPARE(m_number->text(), QStringLiteral("+4911"));
    QVERIFY(!m_number->isHidden());
    QVERIFY(!m_dlg->messageBox()->isHidden());
    const QString list = m_dlg->getSendNumberList();
    QCOMPARE(list.count(';'), 100);
    QVERIFY(!list.contains("+4911"));

    // A prefill that stops at the limit still refreshes the buttons.
    m_dlg->hideWindow();
    m_dlg->SetImsi(QString());
    m_dlg->onChangeButtonStatus();
    m_dlg->SetImsi(kImsi);
    QVERIFY(!m_send->isEnabled());
    SmsMessageItem item;
    item.index = -1;
    for (const smsContactStruct &c : numbered(0, 101))
        item.receivers.append(c.number);
    m_dlg->InitEditMessages(item);
    QCOMPARE(m_dlg->recipients().size(), 100);
    QCOMPARE(m_dlg->messageBox()->getTextLabel()->text(), capacity);
    QVERIFY(m_send->isEnabled());
}

void TestSmsCompose::oneLayoutInEveryState()
{
    const QList<QWidget *> controls = m_dlg->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    const auto layout = [&] {
        QStringList out{QStringLiteral("dialog %1x%2").arg(m_dlg->width()).arg(m_dlg->height())};
        for (QWidget *w : controls) {
            if (w->isWindow())
                continue;
            const QRect r = w->geometry();
            out << QStringLiteral("%1 %2,%3 %4x%5 %6")
                       .arg(w->objectName())
                       .arg(r.x())
                       .arg(r.y())
                       .arg(r.width())
                       .arg(r.height())
                       .arg(w->isVisible() ? "shown" : "hidden");
        }
        return out;
    };
    const QStringList fresh = layout();
    QVERIFY(m_number->isVisible() && m_contacts->isVisible() && m_add->isVisible() && m_table->isVisible());

    type("+4930111");
    QCOMPARE(layout(), fresh);
    m_dlg->onFinishEditContact();
    QCOMPARE(m_dlg->recipients().size(), 1);
    QCOMPARE(layout(), fresh);

    // More recipients than the list shows: it scrolls to the newest, nothing else moves.
    m_dlg->AddContactList(numbered(0, 11));
    QCOMPARE(m_table->rowCount(), 12);
    QCOMPARE(layout(), fresh);
    QVERIFY(m_table->verticalScrollBar()->isVisible());
    QVERIFY(m_table->viewport()->rect().intersects(m_table->visualItemRect(m_table->item(11, 1))));
    m_table->setCurrentCell(3, 0);
    m_dlg->onDeleteContactListItem();
    QCOMPARE(m_dlg->recipients().size(), 11);
    QCOMPARE(layout(), fresh);

    // A draft opened again, and after it a new message.
    m_dlg->hideWindow();
    SmsMessageItem draft;
    draft.index = 7;
    draft.box = 2;
    draft.receivers = QStringList{"+4930222"};
    draft.text = "draft";
    m_dlg->InitEditMessages(draft);
    m_dlg->show();
    QCOMPARE(numbersOf(m_dlg), QStringList{"+4930222"});
    QCOMPARE(layout(), fresh);
    m_dlg->hideWindow();
    QVERIFY(m_dlg->recipients().isEmpty());
    QCOMPARE(m_table->rowCount(), 0);
    m_page->onBtnNew();
    QCOMPARE(layout(), fresh);
}

void TestSmsCompose::sendNumberList_data()
{
    QTest::addColumn<QStringList>("recipients");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing") << QStringList() << "" << "";
    QTest::newRow("typed only") << QStringList() << "112" << "112;";
    QTest::newRow("recipients and a typed number not yet added") << QStringList{"111", "222"} << "333"
                                                                 << "111;222;333;";
    QTest::newRow("typed equals a recipient") << QStringList{"111", "222"} << "222" << "111;222;";
}

void TestSmsCompose::sendNumberList()
{
    QFETCH(QStringList, recipients);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    SMS_CONTACT_STRUCT_LIST list;
    for (const QString &n : recipients)
        list.append({n, QString()});
    m_dlg->AddContactList(list);
    if (m_number->isHidden())
        m_add->click();
    type(typed);
    QCOMPARE(m_dlg->getSendNumberList(), expected);
}

void TestSmsCompose::sendPostsAndSizesTheProgress_data()
{
    QTest::addColumn<QStringList>("recipients");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("oldRef");
    QTest::addColumn<int>("segments");
    QTest::addColumn<int>("total");
    QTest::newRow("2 recipients, 161 GSM characters") << QStringList{"+491", "+492"} << "" << QString(161, 'a') << -1
                                                      << 2 << 4;
    QTest::newRow("empty text counts one segment") << QStringList{"+491", "+492", "+493"} << "" << "" << -1 << 1 << 3;
    QTest::newRow("edited draft, typed number included") << QStringList{"+491"} << "+499" << "hi" << 42 << 1 << 2;
}

void TestSmsCompose::sendPostsAndSizesTheProgress()
{
    QFETCH(QStringList, recipients);
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(int, oldRef);
    QFETCH(int, segments);
    QFETCH(int, total);
    SmsMessageItem item{oldRef, 2, int(recipients.size()), recipients, text};
    m_dlg->InitEditMessages(item);
    m_dlg->m_nOldMsgBox = 3;
    type(typed);
    QVERIFY(m_send->isEnabled());

    QList<int> requestsAtOldRowSignal;
    auto c = connect(m_dlg, &SmsEditDlg::SignalHandleDeleteOldMsg, this, [&](int ref, int box) {
        QCOMPARE(ref, oldRef);
        QCOMPARE(box, 3);
        requestsAtOldRowSignal.append(m_pages.device()->requestsNamed("MESSAGE_FROMUI_SMS_SEND").size());
    });
    m_pages.device()->hold(true);
    m_send->click();
    // Without a text the send waits for the user's Yes.
    CMMessageBox *question = shownBox(m_dlg);
    const bool waited = question && m_pages.device()->requestsNamed("MESSAGE_FROMUI_SMS_SEND").isEmpty();
    if (question)
        question->getButton(0)->click();
    disconnect(c);
    QCOMPARE(waited, text.isEmpty());
    // The page drops the old row before the request goes out.
    QCOMPARE(requestsAtOldRowSignal, oldRef == -1 ? QList<int>() : QList<int>{0});
    const auto sends = m_pages.device()->requestsNamed("MESSAGE_FROMUI_SMS_SEND");
    QCOMPARE(sends.size(), 1);
    QVERIFY(!sends.first().hasTag);
    QVERIFY(sends.first().data.mapGet(IpcKey::JustLocal).asBool());
    BLSmsMessageItem sent;
    GetStructFromDataValue(sends.first().data, sent);
    QStringList numbers = recipients;
    if (!typed.isEmpty())
        numbers.append(typed);
    QCOMPARE(sent.lstNumbers, numbers);
    QCOMPARE(sent.nRecipients, numbers.size());
    QCOMPARE(sent.nSegments, segments);
    QCOMPARE(sent.strContent, text);
    QCOMPARE(sent.strIMSI, kImsi);
    QCOMPARE(sent.nOldRef, oldRef);
    QCOMPARE(sent.nOldStorage, 2);
    // Emptied and hidden, and the page follows the send with segments x numbers steps.
    QVERIFY(m_dlg->isHidden());
    QVERIFY(m_dlg->recipients().isEmpty());
    QVERIFY(m_text->toPlainText().isEmpty());
    QVERIFY(!m_page->progressDialog()->isHidden());
    QCOMPARE(m_page->progressDialog()->countLabel()->text(), QStringLiteral("0/%1").arg(total));
    QCOMPARE(m_page->progressDialog()->requestName(), QStringLiteral("MESSAGE_FROMUI_SMS_SEND"));
    m_pages.device()->hold(false);
    settle();
    QVERIFY(m_page->progressDialog()->isHidden());
}

void TestSmsCompose::saveWithAndWithoutRecipients()
{
    // Text only: Save works without an IMSI, Send does not.
    m_dlg->SetImsi(QString());
    m_text->setPlainText("draft");
    QVERIFY(!m_send->isEnabled());
    QVERIFY(m_save->isEnabled());
    m_pages.device()->hold(true);
    m_save->click();
    auto saves = m_pages.device()->requestsNamed("MESSAGE_FROMUI_SMS_SAVE");
    QCOMPARE(saves.size(), 1);
    SmsMesageSaveItem item;
    GetStructFromDataValue(saves.first().data, item);
    QCOMPARE(item.lstNumbers, QStringList{QString()});
    QCOMPARE(item.strContent, QStringLiteral("draft"));
    QCOMPARE(item.nOldRef, -1);
    QVERIFY(m_dlg->isHidden());

    // Several recipients stay one ";"-separated number; an edited draft drops its old row first.
    m_dlg->SetImsi(kImsi);
    m_page->onBtnNew();
    m_dlg->InitEditMessages({77, 2, 2, {"111", "222"}, "x"});
    m_dlg->m_nOldMsgBox = 3;
    QSignalSpy oldRow(m_dlg, &SmsEditDlg::SignalHandleDeleteOldMsg);
    m_pages.device()->clearRequests();
    m_save->click();
    QCOMPARE(oldRow.size(), 1);
    QCOMPARE(oldRow.first(), (QList<QVariant>{77, 3}));
    saves = m_pages.device()->requestsNamed("MESSAGE_FROMUI_SMS_SAVE");
    QCOMPARE(saves.size(), 1);
    GetStructFromDataValue(saves.first().data, item);
    QCOMPARE(item.lstNumbers, QStringList{"111;222;"});
    QCOMPARE(item.nOldRef, 77);
    QCOMPARE(item.strIMSI, kImsi);
    QVERIFY(m_pages.device()->requestsNamed("MESSAGE_FROMUI_SMS_SEND").isEmpty());
}

void TestSmsCompose::closeConfirmation()
{
    CMMessageBox *box = m_dlg->messageBox();
    m_pages.device()->hold(true);
    // Empty: closes without asking.
    m_close->click();
    QVERIFY(m_dlg->isHidden());
    QVERIFY(box->isHidden());

    // Only a typed number: asks; No discards.
    m_page->onBtnNew();
    type("112");
    m_close->click();
    QVERIFY(!box->isHidden());
    QCOMPARE(box->getTextLabel()->text(), localizedString("IDS_SMS_MSG_BOX_CLOSE_EDIT_CONFIRM"));
    QVERIFY(!box->getButton(0)->isHidden() && !box->getButton(1)->isHidden() && !box->getButton(3)->isHidden());
    QVERIFY(box->getButton(2)->isHidden());
    QVERIFY(box->isModal());
    QVERIFY(m_dlg->isVisible());
    // Cancel goes back to what was typed.
    box->getButton(3)->click();
    QVERIFY(box->isHidden());
    QVERIFY(m_dlg->isVisible());
    QCOMPARE(m_number->text(), QStringLiteral("112"));
    QVERIFY(m_pages.device()->requests().isEmpty());
    m_close->click();
    QVERIFY(!box->isHidden());
    box->getButton(1)->click();
    QVERIFY(m_dlg->isHidden());
    QVERIFY(m_number->text().isEmpty());
    QVERIFY(m_pages.device()->requests().isEmpty());

    // Yes saves the draft.
    m_page->onBtnNew();
    m_text->setPlainText("keep me");
    m_close->click();
    box->getButton(0)->click();
    QVERIFY(m_dlg->isHidden());
    const auto saves = m_pages.device()->requestsNamed("MESSAGE_FROMUI_SMS_SAVE");
    QCOMPARE(saves.size(), 1);
    QCOMPARE(saves.first().data.mapGet("strContent").asQString(), QStringLiteral("keep me"));

    // The title-bar close button asks the same question: No discards, Yes keeps a draft.
    m_pages.device()->clearRequests();
    m_page->onBtnNew();
    m_text->setPlainText("asked");
    m_dlg->closeButton()->click();
    QVERIFY(m_dlg->isVisible());
    QVERIFY(!box->isHidden());
    QCOMPARE(box->getTextLabel()->text(), localizedString("IDS_SMS_MSG_BOX_CLOSE_EDIT_CONFIRM"));
    QCOMPARE(m_text->toPlainText(), QStringLiteral("asked"));
    box->getButton(0)->click();
    QVERIFY(m_dlg->isHidden());
    QCOMPARE(m_pages.device()->requestsNamed("MESSAGE_FROMUI_SMS_SAVE").size(), 1);
    m_pages.device()->clearRequests();
    m_page->onBtnNew();
    m_text->setPlainText("gone");
    m_dlg->closeButton()->click();
    box->getButton(1)->click();
    QVERIFY(m_dlg->isHidden());
    QVERIFY(m_text->toPlainText().isEmpty());
    // Nothing typed: it just closes.
    m_page->onBtnNew();
    m_dlg->closeButton()->click();
    QVERIFY(m_dlg->isHidden());
    QVERIFY(box->isHidden());
    // Escape asks the same question: Yes keeps a draft, No discards, nothing typed just closes.
    m_pages.device()->clearRequests();
    m_page->onBtnNew();
    m_text->setPlainText("asked by Escape");
    QTest::keyClick(m_dlg, Qt::Key_Escape);
    QVERIFY(m_dlg->isVisible());
    QVERIFY(!box->isHidden());
    QCOMPARE(box->getTextLabel()->text(), localizedString("IDS_SMS_MSG_BOX_CLOSE_EDIT_CONFIRM"));
    QCOMPARE(m_text->toPlainText(), QStringLiteral("asked by Escape"));
    box->getButton(0)->click();
    QVERIFY(m_dlg->isHidden());
    const auto escSaves = m_pages.device()->requestsNamed("MESSAGE_FROMUI_SMS_SAVE");
    QCOMPARE(escSaves.size(), 1);
    QCOMPARE(escSaves.first().data.mapGet("strContent").asQString(), QStringLiteral("asked by Escape"));
    m_pages.device()->clearRequests();
    m_page->onBtnNew();
    m_text->setPlainText("gone too");
    QTest::keyClick(m_dlg, Qt::Key_Escape);
    QVERIFY(!box->isHidden());
    box->getButton(1)->click();
    QVERIFY(m_dlg->isHidden());
    QVERIFY(m_text->toPlainText().isEmpty());
    QVERIFY(box->isHidden());
    m_page->onBtnNew();
    QTest::keyClick(m_dlg, Qt::Key_Escape);
    QVERIFY(m_dlg->isHidden());
    QVERIFY(box->isHidden());
    QVERIFY(m_pages.device()->requests().isEmpty());
}

void TestSmsCompose::sendWithoutATextAsksFirst()
{
    m_pages.device()->hold(true);
    type("112");
    QVERIFY(m_send->isEnabled());
    m_send->click();
    CMMessageBox *box = shownBox(m_dlg);
    QVERIFY(box);
    QVERIFY(box->isModal());
    QCOMPARE(box->getTextLabel()->text(), localizedString("IDS_SMS_MSG_BOX_SEND_EMPTY_CONFIRM"));
    QVERIFY(!box->getButton(0)->isHidden() && !box->getButton(1)->isHidden());
    QVERIFY(box->getButton(2)->isHidden() && box->getButton(3)->isHidden());
    QVERIFY(m_pages.device()->requests().isEmpty());
    // No goes back to the message, as it was.
    box->getButton(1)->click();
    QVERIFY(box->isHidden());
    QVERIFY(m_dlg->isVisible());
    QCOMPARE(m_number->text(), QStringLiteral("112"));
    QVERIFY(m_pages.device()->requests().isEmpty());
    // With a text it goes at once.
    m_text->setPlainText("hi");
    m_send->click();
    QCOMPARE(shownBox(m_dlg), static_cast<CMMessageBox *>(nullptr));
    QCOMPARE(m_pages.device()->requestsNamed("MESSAGE_FROMUI_SMS_SEND").size(), 1);
    QVERIFY(m_dlg->isHidden());
    m_pages.device()->hold(false);
    settle();
}

void TestSmsCompose::chooserRoundTrip()
{
    m_dlg->AddContactList({{"+4930111", "Old"}});
    m_contacts->click();
    QCOMPARE(m_phoneBook->chooserRequests(), 1);
    QCOMPARE(m_phoneBook->chooserParent(), reinterpret_cast<quintptr>(m_dlg));
    QVERIFY(reinterpret_cast<quintptr>(m_dlg) > quintptr(0xFFFFFFFFu) || sizeof(void *) == 4);
    QVERIFY(m_phoneBook->lastRequestMultiSelect());

    // An answer for another page changes nothing but still moves the focus to the number field. Its
    // address differs from the dialog's in the upper 32 bits only.
    const quintptr other = reinterpret_cast<quintptr>(m_dlg) ^ (quintptr(1) << 40);
    m_send->setFocus();
    PhoneBookStandIn::answerFor(other, {{"Eve", "+4930999"}});
    QCOMPARE(numbersOf(m_dlg), QStringList{"+4930111"});
    QTRY_VERIFY(m_number->hasFocus());

    // The answer for this dialog: the known number is left out; the over-long one is named and
    // kept whole in the number field, not sent until mended.
    m_send->setFocus();
    m_phoneBook->confirm({{"Bob", "+4930222"}, {"Old again", "+4930111"}, {"Long", QString(22, '9')}, {"Cy", "+4930333"}});
    QCOMPARE(numbersOf(m_dlg), (QStringList{"+4930111", "+4930222", "+4930333"}));
    QCOMPARE(m_dlg->recipients().at(1).name, QStringLiteral("Bob"));
    QCOMPARE(m_table->item(2, 1)->text(), QStringLiteral("Cy +4930333"));
    QVERIFY(!m_dlg->messageBox()->isHidden());
    QCOMPARE(m_dlg->messageBox()->getTextLabel()->text(),
             CTextFormat::fill(localizedString("IDS_SMS_NUMBER_TOO_LONG"), {QString(22, '9')}));
    QCOMPARE(m_number->text(), QString(22, '9'));
    QVERIFY(m_send->isEnabled());
    // The box in front has the keyboard; behind it, the number to mend.
    QTRY_COMPARE(m_dlg->focusWidget(), static_cast<QWidget *>(m_number));
    m_dlg->messageBox()->hide();
    QTRY_VERIFY(m_number->hasFocus());
    m_number->clear();

    // Contacts' numbers as people write them lose their blanks; a dialling pause is no number to
    // send to, and is named.
    m_phoneBook->confirm({{"Di", "+49 30 444-1"}, {"Ed", "0301p22"}, {"Di again", "+49304441"}});
    QCOMPARE(numbersOf(m_dlg), (QStringList{"+4930111", "+4930222", "+4930333", "+49304441"}));
    QCOMPARE(m_table->item(3, 1)->text(), QStringLiteral("Di +49304441"));
    QCOMPARE(m_dlg->messageBox()->getTextLabel()->text(),
             CTextFormat::fill(localizedString("IDS_SMS_NOT_A_NUMBER"), {"0301p22"}));
}

void TestSmsCompose::prefill()
{
    m_phoneBook->setContacts({{"Anna", "+49170123456"}, {"Anna B", "0170123456"}});
    SmsMessageItem item;
    item.index = 12;
    item.box = 1;
    item.receivers = QStringList{"0049170123456", "", QString("99") + QString(21, QLatin1Char('1')), "0049170123456", "777",
                                 "T", "+49 30 555-1", "12+3", "888;999;", "<b>1</b>"};
    item.text = "<b>hello</b>";
    m_dlg->InitEditMessages(item);
    QCOMPARE(m_dlg->m_nOldMsgRef, 12);
    QCOMPARE(m_dlg->m_nOldMsgStorage, 1);
    // Empty and repeated numbers are skipped; a number written with blanks loses them, a stored
    // list gives each of its numbers.
    QCOMPARE(numbersOf(m_dlg), (QStringList{"0049170123456", "777", "+49305551", "888", "999"}));
    // What is no number, or too long for one, is left out and named with its reason: never cut.
    const QString tooLong = QString("99") + QString(21, QLatin1Char('1'));
    QVERIFY(!m_dlg->messageBox()->isHidden());
    QCOMPARE(m_dlg->messageBox()->getTextLabel()->text(),
             CTextFormat::fill(localizedString("IDS_SMS_NOT_A_NUMBER"), {"T, 12+3, <b>1</b>"}) + "\n"
                 + CTextFormat::fill(localizedString("IDS_SMS_NUMBER_TOO_LONG"), {tooLong}));
    QCOMPARE(m_dlg->messageBox()->getTextLabel()->textFormat(), Qt::PlainText);
    m_dlg->messageBox()->hide();
    // The first name of the lookup's answer, or none.
    QCOMPARE(m_dlg->recipients().at(0).name, QStringLiteral("Anna"));
    QCOMPARE(m_dlg->recipients().at(2).name, QString());
    QCOMPARE(m_text->toPlainText(), QStringLiteral("<b>hello</b>"));
    QVERIFY(m_send->isEnabled());
    QCOMPARE(m_text->textCursor().position(), m_text->toPlainText().size());
    // What was refused is not dropped: it waits in the number field, with the keyboard, to be mended.
    QCOMPARE(m_number->text(), tooLong + ";T;12+3;<b>1</b>");
    QTRY_COMPARE(m_dlg->focusWidget(), static_cast<QWidget *>(m_number));
}

// A draft kept from before, to a number the field cannot take (a pause letter, or more than 21
// characters with its "+" and country code): saved or sent again, it is not stored or sent
// without that number, nor with a part of it, unless the user mends or removes it.
void TestSmsCompose::storedNumberIsNotLost_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("backspaces");
    QTest::addColumn<QString>("mended");
    QTest::newRow("pause letter") << "0301234p5" << "IDS_SMS_NOT_A_NUMBER" << 2 << "0301234";
    QTest::newRow("22 characters") << "+493012345678901234567" << "IDS_SMS_NUMBER_TOO_LONG" << 1
                                   << "+49301234567890123456";
    QTest::newRow("25 characters") << "+493012345678901234567890" << "IDS_SMS_NUMBER_TOO_LONG" << 4
                                   << "+49301234567890123456";
}

void TestSmsCompose::storedNumberIsNotLost()
{
    QFETCH(QString, stored);
    QFETCH(QString, reason);
    QFETCH(int, backspaces);
    QFETCH(QString, mended);
    m_pages.device()->hold(true);
    QSignalSpy deleted(m_dlg, SIGNAL(SignalHandleDeleteOldMsg(int, int)));
    m_dlg->m_nOldMsgBox = 3;
    SmsMessageItem item;
    item.index = 7;
    item.box = 2;
    item.receivers = QStringList{stored, "+49 170 7654321"};
    item.text = "see you";
    m_dlg->InitEditMessages(item);
    QCOMPARE(numbersOf(m_dlg), QStringList{"+491707654321"});
    QCOMPARE(m_number->text(), stored);
    const QString named = CTextFormat::fill(localizedString(reason), {stored});
    QCOMPARE(m_dlg->messageBox()->getTextLabel()->text(), named);
    m_dlg->messageBox()->hide();
    for (CButton *b : {m_save, m_send}) {
        b->click();
        QVERIFY(m_dlg->isVisible());
        QCOMPARE(m_dlg->messageBox()->getTextLabel()->text(), named);
        m_dlg->messageBox()->hide();
    }
    QVERIFY(m_pages.device()->requests().isEmpty());
    QCOMPARE(deleted.count(), 0);
    // Mended (what is too much removed), it goes with the others, whole.
    QVERIFY(activate());
    m_number->setFocus();
    m_number->end(false);
    for (int i = 0; i < backspaces; ++i)
        QTest::keyClick(m_number, Qt::Key_Backspace);
    QCOMPARE(m_number->text(), mended);
    m_save->click();
    QCOMPARE(deleted.count(), 1);
    const auto saves = m_pages.device()->requestsNamed("MESSAGE_FROMUI_SMS_SAVE");
    QCOMPARE(saves.size(), 1);
    SmsMesageSaveItem saved;
    GetStructFromDataValue(saves.first().data, saved);
    QCOMPARE(saved.lstNumbers, QStringList{"+491707654321;" + mended + ";"});
    m_pages.device()->hold(false);
    settle();
}

void TestSmsCompose::counterAndButtons_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("recipient");
    QTest::addColumn<bool>("imsi");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("segments");
    QTest::addColumn<QString>("tabTarget");
    QTest::newRow("empty") << "" << false << true << "0" << "1 SMS" << "close";
    QTest::newRow("text only") << "abc" << false << true << "3" << "1 SMS" << "save";
    QTest::newRow("161 GSM") << QString(161, 'a') << true << true << "161" << "2 SMS" << "send";
    QTest::newRow("71 UCS-2") << QString(71, QChar(0x4E2D)) << true << true << "71" << "2 SMS" << "send";
    QTest::newRow("no IMSI") << "x" << true << false << "1" << "1 SMS" << "save";
}

void TestSmsCompose::counterAndButtons()
{
    QFETCH(QString, text);
    QFETCH(bool, recipient);
    QFETCH(bool, imsi);
    QFETCH(QString, count);
    QFETCH(QString, segments);
    QFETCH(QString, tabTarget);
    m_dlg->SetImsi(imsi ? kImsi : QString());
    if (recipient)
        m_dlg->AddContactList({{"+491", QString()}});
    m_text->setPlainText(text);
    m_dlg->onChangeButtonStatus();
    QCOMPARE(control<CLabel>("SMS_EDIT_DIAOG_LABEL_STATIC_CURRENT")->text(), count);
    QCOMPARE(control<CLabel>("SMS_EDIT_DIAOG_LABEL_MESSAGE_COUNT")->text(), segments);
    QCOMPARE(m_dlg->segmentCount(), segments.left(1).toInt());
    QCOMPARE(m_send->isEnabled(), tabTarget == "send");
    // Tab in the text goes to Send, else Save, else Close.
    QApplication::setActiveWindow(m_dlg);
    QVERIFY(QTest::qWaitForWindowActive(m_dlg));
    m_text->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(m_text));
    QTest::keyClick(m_text, Qt::Key_Tab);
    QWidget *expected = tabTarget == "send" ? m_send : tabTarget == "save" ? m_save : m_close;
    QTRY_COMPARE(QApplication::focusWidget(), expected);
    QCOMPARE(m_text->toPlainText(), text);
}

void TestSmsCompose::cutNeverSplitsACharacter()
{
    // Pasted text beyond 2048 units is cut.
    m_text->setPlainText(QString(3000, 'a'));
    QCOMPARE(m_text->toPlainText().size(), 2048);
    QCOMPARE(control<CLabel>("SMS_EDIT_DIAOG_LABEL_STATIC_CURRENT")->text(), QStringLiteral("2048"));

    // The dialog's own cut: with the edit's limit above it, unit 2048 would split the emoji.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    m_text->setMaxLength(4000);
    m_text->setPlainText(QString(2047, 'a') + emoji);
    m_text->setMaxLength(2048);
    const QString kept = m_text->toPlainText();
    QCOMPARE(kept, QString(2047, 'a'));
    QVERIFY(!kept.at(kept.size() - 1).isSurrogate());
    QCOMPARE(m_text->textCursor().position(), 2047);

    // An emoji that fits whole stays.
    m_text->setPlainText(QString(2046, 'a') + emoji);
    QCOMPARE(m_text->toPlainText(), QString(2046, 'a') + emoji);
}

void TestSmsCompose::hostileCounterFormat()
{
    ScopedLanguage hostile({{"IDS_SMS_EDIT_STATIC_MESSAGE_COUNT", "%s%n"}});
    QVERIFY(hostile.isValid());
    m_text->setPlainText(QString(161, 'a'));
    QCOMPARE(control<CLabel>("SMS_EDIT_DIAOG_LABEL_MESSAGE_COUNT")->text(), QStringLiteral("2%n"));
}

void TestSmsCompose::markupShowsLiterally()
{
    const QString name = QStringLiteral("<b>Bold</b> & <i>Co</i> <img src=x>");
    m_phoneBook->setContacts({{name, "+4930123"}});
    m_dlg->InitEditMessages({-1, 0, 1, {"+4930123"}, QString()});
    QTableWidgetItem *cell = m_table->item(0, 1);
    const QString display = name + " +4930123";
    // Too long for the row at the table's font: the name is cut short as it is written, the
    // number stays whole, and the tool tip holds the whole text as plain text.
    QVERIFY(QFontMetrics(m_table->font()).horizontalAdvance(display) > m_table->columnWidth(1));
    QVERIFY2(cell->text().endsWith(QStringLiteral("\u2026 +4930123")), qPrintable(cell->text()));
    QVERIFY(name.startsWith(cell->text().section(QChar(0x2026), 0, 0)));
    QCOMPARE(asPlainText(cell->toolTip()), display);

    // A text that fits: the whole text and no tool tip.
    m_dlg->AddContactList({{"+4930124", "<b>x</b>"}});
    QCOMPARE(m_table->item(1, 1)->text(), QStringLiteral("<b>x</b> +4930124"));
    QVERIFY(m_table->item(1, 1)->toolTip().isEmpty());
}

QTEST_MAIN(TestSmsCompose)
#include "tst_smscompose.moc"
