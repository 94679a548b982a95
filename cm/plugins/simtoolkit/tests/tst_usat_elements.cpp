// The toolkit's command elements hosted in-process: the menus, SELECT ITEM, DISPLAY TEXT, PLAY TONE,
// the send dialogs and SET UP CALL, each with its buttons and time-outs and the one-answer rule.
#include "UsatPageHost.h"

#include "CUSATObject.h"

#include <CButton.h>
#include <CMMessageBox.h>
#include <CMutiLanguage.h>
#include <CPersoManager.h>
#include <CTimeScale.h>
#include <CZULDialog.h>
#include <CZULDlgTitleLabel1.h>
#include <CZULFunctionLabel.h>
#include <CZULTitleLabel.h>
#include <CZULWidget.h>
#include <CZULMessageLabel.h>
#include <FakeSoundPlayer.h>
#include <MainWindowDouble.h>
#include <MessageCenter.h>
#include <PluginTestHost.h>
#include <ScopedCmEnvironment.h>
#include <ServiceRecorder.h>

#include <QtCore/QDir>
#include <QtGui/QMovie>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QTextEdit>

using namespace usat;

namespace {

// The title of the standing three-item menu. SELECT ITEM and the SMS dialog are expected to carry
// it too, so a test that changes the menu sends this one again at its end.
const QString kTitle = QStringLiteral("Services");

// Null when the control is missing or is not a list, since qobject_cast passes null through.
QListWidget *list(const char *id)
{
    return qobject_cast<QListWidget *>(control(QString::fromLatin1(id)));
}

// A missing label gives the same empty string as a blank one, so only a comparison with a
// non-empty text proves that the label exists.
QString labelText(const char *id)
{
    auto *label = qobject_cast<QLabel *>(control(QString::fromLatin1(id)));
    return label ? label->text() : QString();
}

CZULDialog *dialog(const char *id)
{
    return qobject_cast<CZULDialog *>(control(QString::fromLatin1(id)));
}

} // namespace

// Qt Test runs the slots in the order they are declared here, and all of them share one page.
// State that init() does not reset, such as the menu or the operator configuration, passes from
// one test to the next. setUpCall() leaves a voice-call plugin in the configuration, so a test
// that expects a refused call has to run before that point.
class TestUsatElements : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void laterMenusReplaceOrRemoveTheMenu();
    void menuHelp();
    void menuButtonsWearOneLook();
    void unselectedRowsShareOneBackground();
    void pageTitleNamesTheMenu_data();
    void pageTitleNamesTheMenu();
    void selectItem_data();
    void selectItem();
    void selectItemShowsTheSimsQuestion();
    void displayText_data();
    void displayText();
    void finishedCommandsTimeOutAnswersNothing();
    void simTextsAreShownAsText();
    void playToneChoosesTheSound_data();
    void playToneChoosesTheSound();
    void playToneAnswersOnceAndStops();
    void sendDialogs_data();
    void sendDialogs();
    void setUpCall();
    void elapsedTimeComesFromTheClock();

private:
    void command(const QString &text);

    // Declared first, so the environment exists before the page and the recorder and is destroyed
    // after them.
    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<PageHost> m_page;
    // Borrowed from m_page, like m_host; both are valid only while it lives.
    FakeDeviceHost *m_device = nullptr;
    PluginTestHost *m_host = nullptr;
    std::unique_ptr<ServiceRecorder> m_services;
    // The page's clock in milliseconds. It stands still until a test moves it.
    qint64 m_now = 0;
};

void TestUsatElements::initTestCase()
{
    // The shipped sounds (relative paths in the shipped configuration) and the clock the page reads.
    g_ElapsedTimer.setSource([this] { return m_now; });

    m_services.reset(new ServiceRecorder);
    // The standing menu is given to the host before start(), so the SIM's title is already on the
    // button when start() returns.
    m_page.reset(new PageHost(menu(kTitle, {"Balance", "Top up", "News"})));
    m_device = &m_page->device();
    m_host = &m_page->host();
    QString error;
    QVERIFY2(m_page->start(&error), qPrintable(error));
    QCOMPARE(qobject_cast<QAbstractButton *>(control(QStringLiteral("PLUGINUSAT_BUTTON")))->text(), kTitle);
}

// Runs before every test and every data row. The end of session comes first and the clearing
// second, so whatever the first step causes is not counted among the answers of the test that
// follows.
void TestUsatElements::init()
{
    command(endOfSession());
    m_device->clearRequests();
}

void TestUsatElements::command(const QString &text)
{
    m_page->command(text);
}

void TestUsatElements::laterMenusReplaceOrRemoveTheMenu()
{
    QAbstractButton *button = qobject_cast<QAbstractButton *>(control(QStringLiteral("PLUGINUSAT_BUTTON")));
    // Nobody in this system provides the menu's outside services; a provider gets the title.
    ServiceRecorder menuServices;
    for (const char *name : {"MODULE_USAT_MESSAGE_ADD_ITEM", "MODULE_USAT_MESSAGE_SET_TOOLTIPS",
                             "MODULE_USAT_MESSAGE_REMOVE_TOOLTIPS"})
        QVERIFY(menuServices.provide(name));
    command(menu(QStringLiteral("Extras"), {"One"}));
    // last() is used because the recorder keeps every call; the newest one must carry the new
    // title.
    QCOMPARE(menuServices.callsNamed("MODULE_USAT_MESSAGE_ADD_ITEM").last().data.asQString(), QStringLiteral("Extras"));
    QCOMPARE(menuServices.callsNamed("MODULE_USAT_MESSAGE_SET_TOOLTIPS").last().data.asQString(),
             QStringLiteral("Extras"));
    QCOMPARE(button->text(), QStringLiteral("Extras"));
    QVERIFY(!button->isHidden());
    QCOMPARE(list("PLUGINUSAT_MAIN_LIST_MENU")->count(), 1);
    QCOMPARE(list("PLUGINUSAT_MAIN_LIST_MENU")->item(0)->text(), QStringLiteral("1. One"));
    // The first row is current without a user's choice, so OK has an item to send straight away.
    QCOMPARE(list("PLUGINUSAT_MAIN_LIST_MENU")->currentRow(), 0);

    // The SIM takes its menu away: the button goes and every dialog closes.
    command(usat::selectItem({1, 2}));
    QVERIFY(visible(QStringLiteral("PLUGINUSAT_SELECTITEM_DIALOG")));
    // A menu command with no title and an item count of 0 is how the SIM removes its menu.
    command(QStringLiteral("+STGI: 17,0,0,,0,0"));
    QVERIFY(button->isHidden());
    QCOMPARE(list("PLUGINUSAT_MAIN_LIST_MENU")->count(), 0);
    QVERIFY(!visible(QStringLiteral("PLUGINUSAT_SELECTITEM_DIALOG")));
    QVERIFY(answers(*m_device).isEmpty());
    // Removal calls the add-item service again, now with an empty text, so the last call is no
    // longer the one with "Extras". The tooltip has a removal service of its own, called once.
    QCOMPARE(menuServices.callsNamed("MODULE_USAT_MESSAGE_ADD_ITEM").last().data.asQString(), QString());
    QCOMPARE(menuServices.callsNamed("MODULE_USAT_MESSAGE_REMOVE_TOOLTIPS").size(), 1);

    // Puts the standing menu back, which also shows that a removed menu can return.
    command(menu(kTitle, {"Balance", "Top up", "News"}));
    QVERIFY(!button->isHidden());
    QCOMPARE(list("PLUGINUSAT_MAIN_LIST_MENU")->count(), 3);
}

void TestUsatElements::menuHelp()
{
    // The last argument offers help for the menu.
    command(menu(kTitle, {"Balance", "Top up"}, 1));
    QVERIFY(!control(QStringLiteral("PLUGINUSAT_MAIN_BUTTON_HELP"))->isHidden());
    list("PLUGINUSAT_MAIN_LIST_MENU")->setCurrentRow(1);
    QVERIFY(click(QStringLiteral("PLUGINUSAT_MAIN_BUTTON_HELP")));
    // Row 1 is item 2. The trailing 1 marks a help request; a plain choice leaves that field
    // empty.
    QCOMPARE(answers(*m_device), QStringList{"AT+STGR=0,2,1\r"});

    // Without the help argument the button must go again: its state follows the latest menu, not
    // the first one.
    command(menu(kTitle, {"Balance", "Top up", "News"}));
    QVERIFY(control(QStringLiteral("PLUGINUSAT_MAIN_BUTTON_HELP"))->isHidden());
}

// The OK key is drawn as every other button of the skin is, not by a style of its own.
void TestUsatElements::menuButtonsWearOneLook()
{
    QWidget *ok = control(QStringLiteral("PLUGINUSAT_MAIN_BUTTON_OK"));
    QWidget *help = control(QStringLiteral("PLUGINUSAT_MAIN_BUTTON_HELP"));
    QVERIFY(ok && help);
    QCOMPARE(ok->style(), help->style());
    // A widget without a style of its own returns the application's, so equal pointers mean that
    // neither button was given one.
    QCOMPARE(ok->style(), qApp->style());
    QCOMPARE(ok->palette().color(QPalette::ButtonText), help->palette().color(QPalette::ButtonText));
}

// Only the selected row stands out: every other row is drawn on the list's own background, as the
// room below the last row is, in the main menu and in a SELECT ITEM.
void TestUsatElements::unselectedRowsShareOneBackground()
{
    command(menu(kTitle, {"Balance", "Top up", "News"}));
    // One-letter texts keep the right side of each row blank, where the pixels are sampled.
    command("+STGI: 11,0,0,0," + q("Pick one") + ",,0,3\r\n1,0,,\"41\"\r\n2,0,,\"42\"\r\n3,0,,\"43\"");
    for (const char *id : {"PLUGINUSAT_MAIN_LIST_MENU", "PLUGINUSAT_SELECTITEM_LIST_MENU"}) {
        QListWidget *rows = list(id);
        QVERIFY(rows && rows->count() == 3);
        // The window may be hidden at this point. It is shown and exposed so that the layout is
        // done before the grab, and its earlier state is put back at the end of the loop.
        const bool shown = rows->window()->isVisible();
        rows->window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(rows->window()));
        rows->setCurrentRow(0);
        const QImage image = rows->viewport()->grab().toImage();
        const int x = rows->viewport()->width() - 4;  // right of every text
        const QRect last = rows->visualItemRect(rows->item(2));
        // The reference pixel lies 4 pixels under the last row. If the rows filled the viewport it
        // would fall outside the image, and the comparison would mean nothing.
        QVERIFY2(last.bottom() + 4 < image.height(), id);
        const QColor below = image.pixelColor(x, last.bottom() + 4);
        for (int row = 1; row < 3; ++row) {
            const QRect rect = rows->visualItemRect(rows->item(row));
            QCOMPARE(image.pixelColor(x, rect.center().y()).name(), below.name());
        }
        // The selected row has to differ from the background. Without this check a sampling point
        // that never shows row colours would let the loop above pass.
        QVERIFY(image.pixelColor(x, rows->visualItemRect(rows->item(0)).center().y()) != below);
        rows->setCurrentRow(-1);
        if (!shown)
            rows->window()->hide();
    }
}

void TestUsatElements::pageTitleNamesTheMenu_data()
{
    QTest::addColumn<QString>("menuTitle");
    QTest::addColumn<QString>("shown");
    const QString panel = localizedString(QStringLiteral("IDS_MAIN_FRAME_PANEL_DEVICE"));
    QTest::newRow("SIM's title") << "Extras" << panel + " | Extras";
    // With no title the separator goes too, leaving the panel's name alone.
    QTest::newRow("no title from the SIM") << QString() << panel;
    QTest::newRow("markup as text") << "<b>Offers</b>" << panel + " | <b>Offers</b>";
}

// The page's entry in the device panel has no text id of its own: the title takes the SIM's text.
void TestUsatElements::pageTitleNamesTheMenu()
{
    QFETCH(QString, menuTitle);
    QFETCH(QString, shown);
    auto *page = qobject_cast<CZULWidget *>(control(QStringLiteral("PLUGINUSAT_MAIN")));
    QVERIFY(page);
    // As the device panel names a page behind a button without a text id.
    page->setGeneralTitleID(QStringLiteral("IDS_MAIN_FRAME_PANEL_DEVICE"), QString(), QString());
    command(menu(menuTitle, {"One", "Two"}));
    // The button is shown even for the menu without a title, since that menu still has items.
    QVERIFY(!control(QStringLiteral("PLUGINUSAT_BUTTON"))->isHidden());
    QCOMPARE(page->titleLabel()->text(), shown);
    // text() returns the source string under any format, so the comparison above cannot tell
    // markup that is drawn from markup that is spelled out. Only the "<b>Offers</b>" row gets
    // here.
    if (Qt::mightBeRichText(menuTitle))
        QCOMPARE(page->titleLabel()->textFormat(), Qt::PlainText);
    command(menu(kTitle, {"Balance", "Top up", "News"}));
}

// In the expected answers the first number is the command, the second the result and the last the
// item's id. The results used here are 0 for a choice, 4 for a choice whose icon was not shown, 16
// for exit, 17 for back, 18 for no response and 19 for help.
void TestUsatElements::selectItem_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("presses");  // buttons, "row:<n>", "double", "wait"
    QTest::addColumn<QStringList>("posted");
    const QString ok = QStringLiteral("PLUGINUSAT_SELECTITEM_BUTTON_OK");
    const QString help = QStringLiteral("PLUGINUSAT_SELECTITEM_BUTTON_HELP");
    const QString back = QStringLiteral("PLUGINUSAT_SELECTITEM_BUTTON_BACK");
    const QString exit = QStringLiteral("PLUGINUSAT_SELECTITEM_BUTTON_EXIT");
    QTest::newRow("ok takes the first row") << usat::selectItem({1, 2, 3}) << QStringList{ok} << QStringList{"AT+STGR=11,0,,1\r"};
    // Rows count from 0 and ids come from the SIM: row 1 of {1, 2, 3} is id 2.
    QTest::newRow("double-click") << usat::selectItem({1, 2, 3}) << QStringList{"row:1", "double"}
                                  << QStringList{"AT+STGR=11,0,,2\r"};
    QTest::newRow("default item") << usat::selectItem({1, 2, 3}, 3) << QStringList{ok} << QStringList{"AT+STGR=11,0,,3\r"};
    // Id 7 matches no row, so OK has nothing to send, and the dialog is expected to stay open.
    QTest::newRow("default item not listed") << usat::selectItem({1, 2, 3}, 7) << QStringList{ok} << QStringList();
    QTest::newRow("help within the count") << usat::selectItem({1, 2, 3}, -1, 1) << QStringList{"row:2", help}
                                           << QStringList{"AT+STGR=11,19,,3\r"};
    // The id is held against the number of items: 3 of 3 is sent in the row above, while 10 of 3
    // items is not.
    QTest::newRow("help beyond the count") << usat::selectItem({10, 11, 12}, -1, 1) << QStringList{help} << QStringList();
    QTest::newRow("back") << usat::selectItem({1, 2}) << QStringList{back} << QStringList{"AT+STGR=11,17,,\r"};
    // The second press must add nothing, because a command is answered once.
    QTest::newRow("exit, then ok") << usat::selectItem({1, 2}) << QStringList{exit, ok} << QStringList{"AT+STGR=11,16,,\r"};
    QTest::newRow("close button") << usat::selectItem({1, 2}) << QStringList{"close"} << QStringList{"AT+STGR=11,16,,\r"};
    QTest::newRow("time-out") << usat::selectItem({1, 2}) << QStringList{"wait"} << QStringList{"AT+STGR=11,18,,\r"};
    // The field before the item count is 1 here and 0 in the plain lists; it asks for an icon and
    // turns the result from 0 into 4.
    QTest::newRow("icon requested") << "+STGI: 11,0,0,0," + q("Pick") + ",,1,1\r\n1,0,,\"41\"" << QStringList{ok}
                                    << QStringList{"AT+STGR=11,4,,1\r"};
}

void TestUsatElements::selectItem()
{
    QFETCH(QString, command);
    QFETCH(QStringList, presses);
    QFETCH(QStringList, posted);
    // The fetched string hides the method of the same name, hence this->.
    this->command(command);
    CZULDialog *dlg = dialog("PLUGINUSAT_SELECTITEM_DIALOG");
    QVERIFY(dlg->isVisible());
    QCOMPARE(dlg->titleLabel1()->text(), kTitle);
    QCOMPARE(labelText("PLUGINUSAT_SELECTITEM_LABEL_CONTENT"), QStringLiteral("Pick"));
    QListWidget *rows = list("PLUGINUSAT_SELECTITEM_LIST_MENU");
    QVERIFY(rows->item(0)->text().startsWith(QStringLiteral("1. ")));
    for (const QString &press : presses) {
        // mid(4) drops "row:", so "row:2" selects row 2. Any word not matched in this chain is
        // taken as a button's id.
        if (press.startsWith(QStringLiteral("row:")))
            rows->setCurrentRow(press.mid(4).toInt());
        else if (press == QStringLiteral("double"))
            emit rows->itemDoubleClicked(rows->currentItem());
        else if (press == QStringLiteral("close"))
            dlg->closeButton()->click();
        else if (press == QStringLiteral("wait"))
            QTRY_VERIFY(!answers(*m_device).isEmpty());
        else
            QVERIFY2(click(press), qPrintable(press));
    }
    // The whole list is compared, so a second answer fails as surely as a missing one.
    QCOMPARE(answers(*m_device), posted);
    // A press that answers closes the dialog; without an answer, or after the time-out's, it stays.
    const bool answeredByUser = !posted.isEmpty() && !presses.contains(QStringLiteral("wait"));
    QCOMPARE(dlg->isVisible(), !answeredByUser);
}

// The SIM's question stands above its items, under the menu's title; a list without one takes the
// question's room.
void TestUsatElements::selectItemShowsTheSimsQuestion()
{
    QWidget *prompt = control(QStringLiteral("PLUGINUSAT_SELECTITEM_LABEL_CONTENT"));
    QListWidget *rows = list("PLUGINUSAT_SELECTITEM_LIST_MENU");
    QVERIFY(prompt && rows);
    command("+STGI: 11,0,0,0," + q("Pick one") + ",,0,2\r\n1,0,,\"41\"\r\n2,0,,\"42\"");
    QVERIFY(prompt->isVisible());
    QCOMPARE(labelText("PLUGINUSAT_SELECTITEM_LABEL_CONTENT"), QStringLiteral("Pick one"));
    QCOMPARE(dialog("PLUGINUSAT_SELECTITEM_DIALOG")->titleLabel1()->text(), kTitle);
    // Both states are measured against this layout: the list starts below the question and reaches
    // down to a fixed bottom edge.
    QVERIFY(rows->geometry().top() > prompt->geometry().bottom());
    const QRect withPrompt = rows->geometry();
    QCOMPARE(rows->count(), 2);

    // The question field is empty. The list's top moves up to where the label stood and its bottom
    // stays, so the list grows by the freed room.
    command("+STGI: 11,0,0,0,,,0,2\r\n1,0,,\"41\"\r\n2,0,,\"42\"");
    QVERIFY(!prompt->isVisible());
    QCOMPARE(rows->geometry().top(), prompt->geometry().top());
    QCOMPARE(rows->geometry().bottom(), withPrompt.bottom());

    // The question returns and the geometry must match the first one exactly, so the change may
    // not add up from command to command.
    command("+STGI: 11,0,0,0," + q("Pick one") + ",,0,2\r\n1,0,,\"41\"\r\n2,0,,\"42\"");
    QCOMPARE(rows->geometry(), withPrompt);
}

// The same result numbers as for SELECT ITEM apply: 0 done, 16 exit, 17 back, 18 no response. OK
// is enabled only in the rows without a duration, where the user is the one to end the text.
void TestUsatElements::displayText_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("press");  // a button, "wait" for the time-out, or empty
    QTest::addColumn<QStringList>("posted");
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("okEnabled");
    const QString ok = QStringLiteral("PLUGINUSAT_DISPLAYTEXT_BUTTON_OK");
    // One press answers and closes.
    QTest::newRow("ok") << usat::displayText("Hi") << ok << QStringList{"AT+STGR=1,0,\r"} << false << true;
    QTest::newRow("back") << usat::displayText("Hi") << "PLUGINUSAT_DISPLAYTEXT_BUTTON_BACK"
                          << QStringList{"AT+STGR=1,17,\r"} << false << true;
    QTest::newRow("exit") << usat::displayText("Hi") << "PLUGINUSAT_DISPLAYTEXT_BUTTON_EXIT"
                          << QStringList{"AT+STGR=1,16,\r"} << false << true;
    // The text was shown for its full time, which completes the command: result 0, and the dialog
    // closes.
    QTest::newRow("duration, clears by itself")
        << usat::displayText("Hi", 0, 0, 0, "50") << "wait" << QStringList{"AT+STGR=1,0,\r"} << false << false;
    // The same duration, but the SIM wants the user to clear the text. Time running out then means
    // that nobody responded: result 18, and the text stays up.
    QTest::newRow("duration, waits for the user")
        << usat::displayText("Hi", 0, 1, 0, "50") << "wait" << QStringList{"AT+STGR=1,18,\r"} << true << false;
    QTest::newRow("no duration, waits for the user")
        << usat::displayText("Hi") << "wait" << QStringList{"AT+STGR=1,18,\r"} << true << true;
    // The answer goes out as the text appears, so the press only closes the dialog. A single entry
    // in the list shows that OK did not answer again.
    QTest::newRow("immediate response, then ok closes")
        << usat::displayText("Hi", 0, 1, 1) << ok << QStringList{"AT+STGR=1,0,\r"} << false << true;
    QTest::newRow("immediate response, time-out closes")
        << usat::displayText("Hi", 0, 1, 1, "20") << "wait" << QStringList{"AT+STGR=1,0,\r"} << false << false;
}

void TestUsatElements::displayText()
{
    QFETCH(QString, command);
    QFETCH(QString, press);
    QFETCH(QStringList, posted);
    QFETCH(bool, open);
    QFETCH(bool, okEnabled);
    this->command(command);
    CZULDialog *dlg = dialog("PLUGINUSAT_DISPLAYTEXT_DIALOG");
    QVERIFY(dlg->isVisible());
    QCOMPARE(control(QStringLiteral("PLUGINUSAT_DISPLAYTEXT_BUTTON_OK"))->isEnabled(), okEnabled);
    if (press != QStringLiteral("wait"))
        QVERIFY(click(press));
    QTRY_COMPARE(answers(*m_device), posted);
    // Polled separately, because the dialog need not be closed yet when the answer is seen.
    QTRY_COMPARE(dlg->isVisible(), open);
}

void TestUsatElements::finishedCommandsTimeOutAnswersNothing()
{
    // A text answered at once stays up; its time must not answer the command that follows it.
    command(usat::displayText(QStringLiteral("Wait"), 0, 1, 1, QStringLiteral("100")));
    // Sent while the first text's time is still running. The two expected answers are the text's
    // immediate one and the list's own time-out; a text timer left running would add to them or
    // answer in the list's place.
    command(usat::selectItem({1, 2}));
    QTRY_COMPARE(answers(*m_device).size(), 2);
    QCOMPARE(answers(*m_device), (QStringList{"AT+STGR=1,0,\r", "AT+STGR=11,18,,\r"}));

    // The session ends while a list waits: the next menu choice is still sent.
    m_device->clearRequests();
    command(usat::selectItem({1, 2}));
    command(endOfSession());
    // That nothing comes cannot be polled for, so the test waits long enough, on the scaled clock,
    // for a leftover time-out to fire.
    QTest::qWait(CTimeScale::interval(2 * 30000));
    QVERIFY(answers(*m_device).isEmpty());
    // Row 2 is item 3 of the standing menu, hence 0,3 in the answer.
    list("PLUGINUSAT_MAIN_LIST_MENU")->setCurrentRow(2);
    QVERIFY(click(QStringLiteral("PLUGINUSAT_MAIN_BUTTON_OK")));
    QCOMPARE(answers(*m_device), QStringList{"AT+STGR=0,3,\r"});
}

void TestUsatElements::simTextsAreShownAsText()
{
    const QString markup = QStringLiteral("<b>x</b><img src=\"file:///etc/hostname\">");
    command(usat::displayText(markup));
    auto *content = qobject_cast<QTextEdit *>(control(QStringLiteral("PLUGINUSAT_DISPLAYTEXT_LABEL_CONTENT")));
    QCOMPARE(content->toPlainText(), markup);
    // Text taken literally appears in the HTML as &lt;img, so a real tag would mean that the
    // markup had been parsed.
    QVERIFY(!content->toHtml().contains(QStringLiteral("<img")));
    QCOMPARE(dialog("PLUGINUSAT_DISPLAYTEXT_DIALOG")->titleLabel1()->textFormat(), Qt::PlainText);

    const QStringList labels{"PLUGINUSAT_SENDUSSD_LABEL_CONTENT", "PLUGINUSAT_PLAYTONE_LABEL_CONTENT",
                             "PLUGINUSAT_ASKVOICECALL_LABEL_CONTENT", "PLUGINUSAT_SENDSS_LABEL_CONTENT",
                             "PLUGINUSAT_SENDSMS_LABEL_CONTENT", "PLUGINUSAT_GETINPUT_LABEL_CONTENT",
                             "PLUGINUSAT_GETINKEY_LABEL_CONTENT", "PLUGINUSAT_SELECTITEM_LABEL_CONTENT"};
    command(QStringLiteral("+STGI: 14,") + q(markup));
    QCOMPARE(labelText("PLUGINUSAT_SENDUSSD_LABEL_CONTENT"), markup);
    // QLabel starts with Qt::AutoText, which draws anything that looks like markup as rich text.
    // Each label that takes a SIM text therefore needs its format set, whether or not its dialog
    // has been opened here.
    for (const QString &id : labels)
        QCOMPARE(qobject_cast<QLabel *>(control(id))->textFormat(), Qt::PlainText);
    // The menu title on the page.
    QCOMPARE(qobject_cast<CZULWidget *>(control(QStringLiteral("PLUGINUSAT_MAIN")))->functionLabel()->textFormat(),
             Qt::PlainText);
}

// The rows sit at the edges of the choice: 20 has a sound of its own, and 0 and 21 fall back to
// the beep. Tone 10 does so as well although 1 and 16 do not, so the default sound is not one
// unbroken range.
void TestUsatElements::playToneChoosesTheSound_data()
{
    QTest::addColumn<int>("tone");
    QTest::addColumn<QString>("file");
    QTest::newRow("1") << 1 << "usat_default.wav";
    QTest::newRow("16") << 16 << "usat_default.wav";
    QTest::newRow("19") << 19 << "usat_default.wav";
    QTest::newRow("20") << 20 << "usat_sms.wav";
    QTest::newRow("0") << 0 << "usat_beep.wav";
    QTest::newRow("10") << 10 << "usat_beep.wav";
    QTest::newRow("21") << 21 << "usat_beep.wav";
}

void TestUsatElements::playToneChoosesTheSound()
{
    QFETCH(int, tone);
    QFETCH(QString, file);
    FakeSoundPlayerScope sounds;
    command(QStringLiteral("+STGI: 6,%1,%2,,").arg(q(QStringLiteral("Tone"))).arg(tone));
    // Relative to the resource folder, the current directory.
    QCOMPARE(QDir::currentPath(), QDir(m_env.resourcePath()).canonicalPath());
    // The list holds exactly one event. absoluteFilePath() does not clean the path, so the "./"
    // stays in it and is part of what is compared.
    QCOMPARE(sounds.events(), QStringList{"play " + QDir::current().absoluteFilePath("./Skin/default/Sound/" + file)});
    // A tone without a duration plays on, so it is ended while the fake player is still in place.
    command(endOfSession());
}

void TestUsatElements::playToneAnswersOnceAndStops()
{
    FakeSoundPlayerScope sounds;
    CZULDialog *dlg = dialog("PLUGINUSAT_PLAYTONE_DIALOG");
    // Without a tone: nothing plays, nothing opens, nothing is answered.
    command(QStringLiteral("+STGI: 6,%1,,,").arg(q(QStringLiteral("Quiet"))));
    QVERIFY(sounds.events().isEmpty());
    QVERIFY(!dlg->isVisible());
    QVERIFY(answers(*m_device).isEmpty());

    // A tone: one answer as it starts, the dialog open; OK stops it and answers nothing more.
    command(QStringLiteral("+STGI: 6,%1,1,,").arg(q(QStringLiteral("Ringing"))));
    // The answer is there before any button is pressed: it reports that the tone started, not that
    // it ended.
    QCOMPARE(answers(*m_device), QStringList{"AT+STGR=6,0,\r"});
    QVERIFY(dlg->isVisible());
    QCOMPARE(labelText("PLUGINUSAT_PLAYTONE_LABEL_CONTENT"), QStringLiteral("Ringing"));
    QVERIFY(click(QStringLiteral("PLUGINUSAT_PLAYTONE_BUTTON_OK")));
    QCOMPARE(sounds.events().last(), QStringLiteral("stop"));
    QVERIFY(!dlg->isVisible());
    QCOMPARE(answers(*m_device).size(), 1);

    // The next command stops an endless tone.
    sounds.clearEvents();
    // No text and no duration. The one event is the start, and the label is hidden because there
    // is nothing to show in it.
    command(QStringLiteral("+STGI: 6,,2,,"));
    QCOMPARE(sounds.events().size(), 1);
    QVERIFY(control(QStringLiteral("PLUGINUSAT_PLAYTONE_LABEL_CONTENT"))->isHidden());
    command(usat::displayText(QStringLiteral("next")));
    QCOMPARE(sounds.events().last(), QStringLiteral("stop"));
    // The second entry belongs to the second tone; the text that stopped it is still waiting for
    // its user.
    QCOMPARE(answers(*m_device), (QStringList{"AT+STGR=6,0,\r", "AT+STGR=6,0,\r"}));

    // A duration ends it; so does a page reset.
    sounds.clearEvents();
    // The fourth field is the duration; the stop must come without a press or a further command.
    command(QStringLiteral("+STGI: 6,,3,30,"));
    QTRY_COMPARE(sounds.events().last(), QStringLiteral("stop"));
    sounds.clearEvents();
    command(QStringLiteral("+STGI: 6,,3,,"));
    // This tone has no duration, so the stop can only come from the reset.
    m_host->reset();
    QCOMPARE(sounds.events().last(), QStringLiteral("stop"));
    m_device->deliverAll();
    // The page is shared, so after the reset it is brought up again for the tests that follow.
    m_page->simReady();
}

void TestUsatElements::sendDialogs_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("shown");  // empty: no dialog
    QTest::addColumn<bool>("menuTitle");
    // An empty alpha in quotes and a missing one differ: the first means that the user is told
    // nothing and no dialog opens, the second brings up the page's own text.
    QTest::newRow("ussd, empty alpha") << "+STGI: 14,\"\"" << "PLUGINUSAT_SENDUSSD" << QString() << false;
    QTest::newRow("ussd, no alpha") << "+STGI: 14," << "PLUGINUSAT_SENDUSSD" << "Now, it's sending USSD..." << false;
    QTest::newRow("ussd, alpha") << "+STGI: 14," + q("Asking") << "PLUGINUSAT_SENDUSSD" << "Asking" << false;
    // Only the SMS dialog takes the menu's title; the others keep the one they have.
    QTest::newRow("sms, no alpha") << "+STGI: 12," << "PLUGINUSAT_SENDSMS" << "Now, it's sending SMS..." << true;
    QTest::newRow("ss, no alpha") << "+STGI: 13," << "PLUGINUSAT_SENDSS" << "Now, it's sending SS..." << false;
}

void TestUsatElements::sendDialogs()
{
    QFETCH(QString, command);
    QFETCH(QString, prefix);
    QFETCH(QString, shown);
    QFETCH(bool, menuTitle);
    CZULDialog *dlg = dialog((prefix + "_DIALOG").toLatin1().constData());
    // A marker title set before the command shows whether the command writes the title or leaves
    // it alone.
    dlg->setTitle(QStringLiteral("Own"), QString());
    this->command(command);
    QCOMPARE(dlg->isVisible(), !shown.isEmpty());
    if (!shown.isEmpty()) {
        QCOMPARE(labelText((prefix + "_LABEL_CONTENT").toLatin1().constData()), shown);
        // The waiting animation the skin gives the dialog.
        QMovie *movie = qobject_cast<QLabel *>(control(prefix + "_LABEL_MOVIE"))->movie();
        QVERIFY(movie && movie->isValid());
        // More than one frame, a running state and a decoded picture together show an animation,
        // where a still image would pass the validity check alone.
        QVERIFY(movie->frameCount() > 1);
        QCOMPARE(movie->state(), QMovie::Running);
        QVERIFY(!movie->currentPixmap().isNull());
    }
    QCOMPARE(dlg->titleLabel1()->text(), menuTitle ? kTitle : QStringLiteral("Own"));
    QVERIFY(answers(*m_device).isEmpty());
    // The dialog has no answer to give and stays up until the session ends.
    this->command(endOfSession());
    QVERIFY(!dlg->isVisible());
}

void TestUsatElements::setUpCall()
{
    // The shipped edition has no voice-call page: the box says so, over the main window wherever
    // that is on the screen, and the call is refused.
    QWidget *main = control(QStringLiteral("PLUGINMAIN_MAIN"));
    QVERIFY(main);
    // Placed near a corner, so a box centred on the screen instead of on this window would
    // normally be noticed.
    main->setGeometry(10, 20, 500, 400);
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main));
    command(QStringLiteral("+STGI: 15,0"));
    QCOMPARE(answers(*m_device), QStringList{"AT+STGR=15,34,\r"});
    CMMessageBox *box = nullptr;
    // The box is looked up by its type among the visible top-level windows.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *b = qobject_cast<CMMessageBox *>(w); b && b->isVisible())
            box = b;
    }
    QVERIFY(box);
    QCOMPARE(box->getTextLabel()->text(), localizedString(QStringLiteral("IDS_USAT_VOICECALL_UNABLE")));
    // If the text were missing and the lookup gave back the id, both sides of the comparison above
    // would be that id and it would still pass.
    QVERIFY(box->getTextLabel()->text() != QStringLiteral("IDS_USAT_VOICECALL_UNABLE"));
    const QPoint off = box->frameGeometry().center() - main->frameGeometry().center();
    // Two pixels in all are allowed, since the centre of an even-sized rectangle is rounded.
    QVERIFY2(off.manhattanLength() <= 2, qPrintable(QStringLiteral("%1,%2 off").arg(off.x()).arg(off.y())));
    box->hide();
    main->hide();

    // With one, the call goes to its dial service and the page answers nothing itself.
    CDataValue config;
    QVERIFY(config.readFile(m_env.dataPath() + QStringLiteral("/OperatorConfig.xml")));
    config.mapGet("SYSTEM MODULE").mapGet("ActivePlugin").mapGet("PluginUI").arrayAppend(
        CDataValue(QStringLiteral("PluginVoiceCall")));
    // Written in place: a whole environment reset would drop the page's subscriptions.
    QVERIFY(config.saveFileAs(m_env.dataPath() + QStringLiteral("/OperatorConfig.xml")));
    // Comes after the file is saved, so that the reload finds the added plugin.
    CPersoManager::reloadForTesting();
    QVERIFY(m_services->provide("MODULE_USAT_CALL_DIAL"));
    // Ends the refused call and drops its 15,34 answer, so the check for no answers below concerns
    // the second call alone.
    command(endOfSession());
    m_device->clearRequests();
    command(QStringLiteral("+STGI: 15,0"));
    const auto calls = m_services->callsNamed("MODULE_USAT_CALL_DIAL");
    QCOMPARE(calls.size(), 1);
    const CDataValue &call = calls.first().data;
    // The full list of keys is compared in order, so an added, missing or moved key fails.
    QCOMPARE(call.mapGetKeys(), (QVector<QByteArray>{"Key_For_Dial_Type", "Key_For_USAT_Call_Bool_Duration",
                                                     "Key_For_USAT_Call_Int_Duration",
                                                     "Key_For_USAT_Call_Bool_SubAddress",
                                                     "Key_For_USAT_Call_String_SubAddress"}));
    QCOMPARE(call.mapGet("Key_For_Dial_Type").asInt(), -1);
    QVERIFY(answers(*m_device).isEmpty());
}

void TestUsatElements::elapsedTimeComesFromTheClock()
{
    // Set before the command, which takes its starting time from this clock. The service reports
    // whole seconds, cut off rather than rounded: 12500 - 10000 is 2500 ms and gives 2, 13000 -
    // 10000 gives 3.
    m_now = 10000;
    command(usat::displayText(QStringLiteral("tick")));
    m_now = 12500;
    QCOMPARE(MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_USATPLUGIN_GETELAPSEDTIME").asInt(), 2);
    m_now = 13000;
    QCOMPARE(MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_USATPLUGIN_GETELAPSEDTIME").asInt(), 3);
    // The factory returns null for a number it has no element for, and 15 is one of them.
    QVERIFY(!createUSATElement(this, 15));
}

QTEST_MAIN(TestUsatElements)
#include "tst_usat_elements.moc"
