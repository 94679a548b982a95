// Screenshots of the phone book page and its dialogs in the shipped default skin, on a real X
// server: the contacts page with SIM and PC contacts, the editor with a picture, the cropper in
// free-size mode, the chooser with a search and the question before a move that shortens a name.
// Each shot checks pixels of the skin's colours, so a blank or unskinned window fails.
#include "CPhonebookMainWidget.h"
#include "CPhonebookNewDialog.h"
#include "CPhonebookPictureDialog.h"
#include "CSmsContactDlg.h"
#include "ContactsTestSupport.h"
#include "MainWindowDouble.h"
#include "PluginTestHost.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CLineEdit.h>
#include <CMMessageBox.h>
#include <CRadioButton.h>
#include <CLabel.h>
#include <CTableWidget.h>
#include <CZULMessageLabel.h>
#include <FakeDeviceHost.h>
#include <MessageCenter.h>
#include <ScopedCmEnvironment.h>

#include <QtGui/QImage>
#include <LayoutCheck.h>
#include <QtTest/QtTest>
#include <QtWidgets/QMenu>

#include <memory>

namespace {

// The page's background in the shipped description, and the face of the default skin's buttons.
const QColor kBackground(0xF4, 0xF6, 0xFA);
const QColor kButton(0x30, 0x69, 0xab);

// Allows 3 steps of difference per channel, so small rounding in painting does not fail a check: a
// red of 0x30 (48) accepts 45 to 51. Alpha is not compared.
bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 3 && qAbs(a.green() - b.green()) <= 3 && qAbs(a.blue() - b.blue()) <= 3;
}

// A skinned button's face, a few pixels in from its left edge at mid height.
bool buttonIsSkinned(const QImage &shot, QWidget *shotWidget, const char *id)
{
    QWidget *button = globalControlList()->value(QString::fromLatin1(id));
    // A hidden button has no face in the shot, so a missing or hidden control fails here, before
    // its position is mapped.
    if (!button || !button->isVisible())
        return false;
    // mapTo() needs the button to lie inside shotWidget, and shotWidget has to be the widget the
    // shot was taken of. The mapped point is used directly as a pixel position, which holds while
    // one widget unit is one image pixel.
    const QColor face = shot.pixelColor(button->mapTo(shotWidget, QPoint(6, button->height() / 2)));
    // The caller's QVERIFY reports only a false result, so the colour found is printed here.
    if (!near(face, kButton))
        qWarning("%s: %s", id, qPrintable(face.name()));
    return near(face, kButton);
}

} // namespace

// Qt Test runs the slots in the order declared, and they share one page, device and host. The
// order matters: the cropper test works on the editor that the picture test leaves open, and both
// move tests look for contacts loaded in initTestCase.
class TestContactsScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void contactsPage();
    void editorWithAPicture();
    void cropperInFreeSizeMode();
    void chooserWithASearch();
    void moveThatShortensANameAsks();
    void simEditorTellsTheNameLimit();
    void moveNamesWhatTheSimCannotHold();

private:
    QImage shoot(QWidget *widget, const QString &name);
    template<class T>
    T *widget(const char *id) const
    {
        // Gives null both for an id that is not registered and for a control of another type, so
        // callers check the result or rely on the control being there.
        return dynamic_cast<T *>(globalControlList()->value(QString::fromLatin1(id)));
    }

    // Members are destroyed in reverse order: the host goes first, then the device that answers
    // it, then the environment. Keep this order when adding members.
    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<FakeDeviceHost> m_device;
    std::unique_ptr<PluginTestHost> m_host;
    // Found through the control list once the host has started; the test does not delete it.
    CPhonebookMainWidget *m_page = nullptr;
};

void TestContactsScreens::initTestCase()
{
    QVERIFY(m_env.isValid());
    m_device.reset(new FakeDeviceHost);
    // One script answers both list requests and tells them apart by isPC: three PC contacts or
    // three SIM contacts. Later tests depend on these exact names and numbers.
    m_device->script("MESSAGE_PB_INIT_LIST", [](const FakeDeviceHost::Request &r, CDataValue &out) {
        out = fromValue<BLPbInitListReq>(r.data).isPC
                  ? listOf({pbItem(2, 1, "Paula Weber", "+4930123456", {{"HomeNumber", "030654321"}}),
                            pbItem(2, 2, "Quentin Ross", "+4917055512"), pbItem(2, 3, "Zhang Wei 张伟", "+8613800138000")})
                  : listOf({pbItem(0, 1, "Alice", "+15550100002"), pbItem(0, 2, "Bob", "+15550100003"),
                            pbItem(0, 3, "Voice mail", "+15550100000")});
        return 0;
    });
    m_device->script("MESSAGE_PB_GET_STORAGE_INFO", 0, toValue(BLPbGetStorageInfoCnf{10, 3, 0, 0, 1000, 2}));
    m_device->script("MESSAGE_PB_GET_CONSTRAINT", 0, toValue(BLPbGetConstraintCnf{{1, 0, 0, 20, 14, 0, 0, 0}}));
    m_device->script("MESSAGE_SYSTEM_GET_DIAG_INFO", 0);
    // The host is created and started only after the scripts are in place, so a request made
    // during start-up already has its answer.
    m_host.reset(new PluginTestHost);
    QVERIFY(m_host->addPluginFile(QStringLiteral(CONTACTS_PLUGIN)));
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    m_page = widget<CPhonebookMainWidget>("PHONEBOOK_MAIN_WIDGET");
    QVERIFY(m_page);
    m_host->mainWindow()->showPage(m_page);
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", nullptr);
    // The lists are waited for, not expected at once. Three PC and three SIM contacts make 6 rows,
    // so this passes only when both have arrived.
    QTRY_COMPARE(m_page->table()->rowCount(), 6);
}

QImage TestContactsScreens::shoot(QWidget *widget, const QString &name)
{
    // An empty image fails the caller's pixel checks.
    if (!QTest::qWaitForWindowExposed(widget->window()))
        return QImage();
    // Exposure only says that the window is on screen. The extra 200 ms keep the event loop
    // running so that pending layout and painting can finish before the grab.
    QTest::qWait(200);
    if (!PluginTestHost::saveScreenshot(widget, name))
        return QImage();
    return PluginTestHost::grabWidget(widget).toImage();
}

void TestContactsScreens::contactsPage()
{
    m_page->table()->selectRow(0);
    const QImage shot = shoot(m_host->mainWindow()->dialog(), QStringLiteral("contacts_page"));
    QVERIFY(!shot.isNull());
    // The page's background below the table, in the main window double.
    const QPoint below = m_page->mapTo(m_host->mainWindow()->dialog(), QPoint(10, m_page->height() - 5));
    QVERIFY2(near(shot.pixelColor(below), kBackground), qPrintable(shot.pixelColor(below).name()));
    QVERIFY(buttonIsSkinned(shot, m_host->mainWindow()->dialog(), "PHONEBOOK_MAIN_NEW_BTN"));
}

void TestContactsScreens::editorWithAPicture()
{
    m_page->onNewButtonClicked();
    CPhonebookNewDialog *editor = m_page->editor();
    QVERIFY(editor && editor->isVisible());
    QTest::keyClicks(editor->lineEdit("Name"), QStringLiteral("Rita Sommer"));
    QTest::keyClicks(editor->lineEdit("Mobile"), QStringLiteral("+4917012345"));
    // A single flat colour lets one pixel inside the label prove that the picture is shown. It is
    // handed straight to the editor, without going through the cropper.
    QPixmap picture(80, 80);
    picture.fill(QColor(200, 80, 40));
    editor->takePicture(picture);
    const QImage shot = shoot(editor, QStringLiteral("contacts_editor"));
    QVERIFY(!shot.isNull());
    QVERIFY(buttonIsSkinned(shot, editor, "PHONEBOOK_NEW_OK_BTN"));
    auto *label = globalControlList()->value(QStringLiteral("PHONEBOOK_NEW_SEL_PICTURE_LABEL"));
    const QPoint inPicture = label->mapTo(editor, QPoint(40, 40));
    QVERIFY(near(shot.pixelColor(inPicture), QColor(200, 80, 40)));
    // The address boxes are framed as the one-line fields are: the same colour at the same inset,
    // the dialog's background outside.
    for (const char *id : {"PHONEBOOK_NEW_HOMEADDRESS_EDIT", "PHONEBOOK_NEW_WORKADDRESS_EDIT"}) {
        QWidget *box = globalControlList()->value(QString::fromLatin1(id));
        QWidget *line = editor->lineEdit("Mobile");
        for (int x : {0, 1}) {
            const QColor frame = shot.pixelColor(box->mapTo(editor, QPoint(x, box->height() / 2)));
            const QColor lineFrame = shot.pixelColor(line->mapTo(editor, QPoint(x, line->height() / 2)));
            QVERIFY2(near(frame, lineFrame),
                     qPrintable(QStringLiteral("%1 at %2: %3, not %4").arg(id).arg(x).arg(frame.name(), lineFrame.name())));
        }
        // Without this, a box and a line field that both lack a frame would match each other and
        // pass the comparison above.
        QVERIFY(!near(shot.pixelColor(box->mapTo(editor, QPoint(1, box->height() / 2))), kBackground));
    }
    // "Remove picture" under it is read whole, like everything else of the editor.
    QVERIFY(globalControlList()->value(QStringLiteral("PHONEBOOK_NEW_CLEAR_PICTURE_LABEL"))->isVisible());
    const QList<LayoutFinding> findings = checkLayout(editor);
    QVERIFY2(findings.isEmpty(), qPrintable(describeFindings(findings)));
}

void TestContactsScreens::cropperInFreeSizeMode()
{
    // No new editor is opened: this is the one editorWithAPicture left visible.
    CPhonebookNewDialog *editor = m_page->editor();
    editor->onAddPicLabelClicked();
    CPhonebookPictureDialog *cropper = editor->cropper();
    QVERIFY(cropper && cropper->isVisible());
    qobject_cast<CRadioButton *>(globalControlList()->value(QStringLiteral("PHONEBOOK_PICTURE_FREE_SIZE_RADIOBTN")))->setChecked(true);
    const QString path = m_env.rootPath() + QStringLiteral("/import.png");
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(40, 140, 90));
    QVERIFY(image.save(path));
    cropper->picker()->setImage(path);
    const QImage shot = shoot(cropper, QStringLiteral("contacts_cropper"));
    QVERIFY(!shot.isNull());
    QVERIFY(buttonIsSkinned(shot, cropper, "PHONEBOOK_PICTURE_APPLY_BTN"));
    const QPoint inImage = cropper->picker()->mapTo(cropper, QPoint(200, 120));
    QVERIFY(near(shot.pixelColor(inImage), QColor(40, 140, 90)));
    // Both dialogs are closed so that the following tests start from the page alone.
    cropper->hide();
    editor->hide();
}

void TestContactsScreens::chooserWithASearch()
{
    m_page->selectPbFromExternal(true, nullptr);
    CSmsContactDlg *chooser = m_page->chooser();
    QVERIFY(chooser && chooser->isVisible());
    QTest::keyClicks(qobject_cast<CLineEdit *>(globalControlList()->value(QStringLiteral("SMS_CONTACT_DIALOG_LINEEDIT_SEARCH"))),
                     QStringLiteral("+1555"));
    // "+1555" begins the numbers of the three SIM contacts, while the PC numbers begin with +49 or
    // +86. The count is compared without waiting, so the filter has to be applied by the time the
    // last key has been handled.
    QCOMPARE(chooser->searchTable()->rowCount(), 3);
    const QImage shot = shoot(chooser, QStringLiteral("contacts_chooser"));
    QVERIFY(!shot.isNull());
    QVERIFY(buttonIsSkinned(shot, chooser, "SMS_CONTACT_DIALOG_BUTTON_OK"));
    // The search button shows its sign (white on its blue face), not an empty square.
    QWidget *search = globalControlList()->value(QStringLiteral("SMS_CONTACT_DIALOG_BUTTON_SEARCH"));
    const QRect face(search->mapTo(chooser, QPoint(0, 0)), search->size());
    int white = 0;
    // Leaves out 3 pixels on each side so that the border does not count. For a face 30 high
    // starting at 0, bottom() is 29 and y runs from 3 to 26. The plain blue face has a lightness
    // of about 109, far below 230, so it adds nothing.
    for (int y = face.top() + 3; y < face.bottom() - 2; ++y)
        for (int x = face.left() + 3; x < face.right() - 2; ++x)
            white += shot.pixelColor(x, y).lightness() > 230;
    QVERIFY2(white >= 12, qPrintable(QString::number(white)));
    chooser->hide();
}

void TestContactsScreens::moveThatShortensANameAsks()
{
    CTableWidget *table = m_page->table();
    table->clearSelection();
    // The row is found by name, so the test does not depend on how the table is sorted.
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 1)->text() == QStringLiteral("Zhang Wei 张伟"))
            table->selectRow(row);
    }
    // Fails here if the name was not found, before a move is triggered with nothing selected.
    QCOMPARE(table->selectedRanges().size(), 1);
    m_page->moveToMenu()->actions().at(1)->trigger();
    CMMessageBox *box = m_page->messageBox();
    // Checked right after trigger(), so the question must not block in a loop of its own;
    // otherwise the test would never get here to answer it.
    QVERIFY(box->isVisible());
    const QImage shot = shoot(box, QStringLiteral("contacts_move_shortens"));
    QVERIFY(!shot.isNull());
    QVERIFY(box->getButton(0)->isVisible() && box->getButton(1)->isVisible());
    const QList<LayoutFinding> findings = checkLayout(box);
    QVERIFY2(findings.isEmpty(), qPrintable(describeFindings(findings)));
    // This answer must leave the contact where it is, since moveNamesWhatTheSimCannotHold looks
    // for it again.
    box->getButton(1)->click();
    QVERIFY(!box->isVisible());
}

void TestContactsScreens::simEditorTellsTheNameLimit()
{
    m_page->onNewButtonClicked();
    CPhonebookNewDialog *editor = m_page->editor();
    // SIM is chosen before typing, so the limit is at work while the name is entered.
    QTest::mouseClick(widget<CRadioButton>("PHONEBOOK_NEW_SIM_RADIOBTN"), Qt::LeftButton);
    QTest::keyClicks(editor->lineEdit("Name"), QStringLiteral("Bartholomew Fernandez"));
    QTest::keyClicks(editor->lineEdit("Mobile"), QStringLiteral("+4917012345"));
    // Of the 21 characters typed, 14 stay: "Bartholomew" is 11, then the space and "Fe".
    QCOMPARE(editor->lineEdit("Name")->text(), QStringLiteral("Bartholomew Fe"));
    QVERIFY(widget<CLabel>("PHONEBOOK_NEW_NAME_LIMIT_LABEL") && widget<CLabel>("PHONEBOOK_NEW_NAME_LIMIT_LABEL")->isVisible());
    const QImage shot = shoot(editor, QStringLiteral("contacts_editor_sim_limit"));
    QVERIFY(!shot.isNull());
    QVERIFY(buttonIsSkinned(shot, editor, "PHONEBOOK_NEW_OK_BTN"));
    const QList<LayoutFinding> findings = checkLayout(editor);
    QVERIFY2(findings.isEmpty(), qPrintable(describeFindings(findings)));
    editor->hide();
}

void TestContactsScreens::moveNamesWhatTheSimCannotHold()
{
    CTableWidget *table = m_page->table();
    table->clearSelection();
    for (int row = 0; row < table->rowCount(); ++row) {
        const QString name = table->item(row, 1)->text();
        // setRangeSelected() adds to the selection, so both contacts stay selected even if their
        // rows are not adjacent. The range spans every column to select whole rows.
        if (name == QStringLiteral("Zhang Wei 张伟") || name == QStringLiteral("Paula Weber"))
            table->setRangeSelected(QTableWidgetSelectionRange(row, 0, row, table->columnCount() - 1), true);
    }
    m_page->moveToMenu()->actions().at(1)->trigger();
    CMMessageBox *box = m_page->messageBox();
    QVERIFY(box->isVisible());
    // Paula Weber has a HomeNumber besides her main number and Zhang Wei has just one number,
    // which makes 1 in total.
    QVERIFY(box->getTextLabel()->text().contains(QStringLiteral("loses 1 other number")));
    const QImage shot = shoot(box, QStringLiteral("contacts_move_loses"));
    QVERIFY(!shot.isNull());
    const QList<LayoutFinding> findings = checkLayout(box);
    QVERIFY2(findings.isEmpty(), qPrintable(describeFindings(findings)));
    box->getButton(1)->click();
}

QTEST_MAIN(TestContactsScreens)
#include "tst_contacts_screens.moc"
