// GET INPUT and GET INKEY per format, the input check, the key pad, and hidden answers kept out of
// every log line.
#include "UsatPageHost.h"

#include "CUSATMainWidget.h"
#include "CUSATObject.h"
#include "CUSatKeyBoardWidget.h"

#include <CTimeScale.h>
#include <CZULDialog.h>
#include <LogCapture.h>
#include <ScopedCmEnvironment.h>

#include <QtCore/QTimer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTextEdit>

using namespace usat;

namespace {

// "+STGI: 3,<format>,<1 visible | 0 hidden>,0,<help>,<prompt>,<min>,<max>,<default>,<icon>"
QString getInputCommand(int format, bool hidden = false, const QString &min = QString(), const QString &max = QString(),
                 const QString &preset = QString(), int help = 0, int icon = 0)
{
    // The single arg(min, max, preset) call fills three markers in one pass, so text in one can't
    // be taken for the marker of another. The icon is filled last, into the lowest marker left, so
    // a preset holding something like "%1" would swallow it. getInputCommand(2, false, "4") gives
    // "+STGI: 3,2,1,0,0,<prompt>,4,,,0": a limit that isn't given stays an empty field, not a 0.
    return QStringLiteral("+STGI: 3,%1,%2,0,%3,%4,%5,%6,%7,%8")
        .arg(format)
        .arg(hidden ? 0 : 1)
        .arg(help)
        .arg(q(QStringLiteral("Enter")))
        .arg(min, max, preset.isEmpty() ? QString() : q(preset))
        .arg(icon);
}

// "+STGI: 2,<format>,<help>,<prompt>,<icon>,<duration>"
QString getInkeyCommand(int format, const QString &duration = QString(), int help = 0)
{
    // With no duration the command ends in a bare comma, which is how the tests ask for the
    // default time-out.
    return QStringLiteral("+STGI: 2,%1,%2,%3,0,%4").arg(format).arg(help).arg(q(QStringLiteral("Key?")), duration);
}

// Gives null when the control is of another class. Callers use the result unchecked, so a wrong id
// crashes the test instead of failing it.
QLineEdit *lineEdit(const char *id)
{
    return qobject_cast<QLineEdit *>(control(QString::fromLatin1(id)));
}

QTextEdit *textEdit()
{
    return qobject_cast<QTextEdit *>(control(QStringLiteral("PLUGINUSAT_GETINPUT_TEXTEDIT_INPUT")));
}

// Types one character (one code point) at a time at the field's cursor, as keys or a paste would.
void type(QWidget *field, const QString &text)
{
    // A surrogate pair goes in as one chunk, so the field judges the whole character and never
    // half of it. For "a" followed by U+1F600 (three UTF-16 units) the loop inserts "a", then
    // units 1 and 2 together, and i moves on to 3. Calling insert() and insertPlainText() directly
    // means the field needs no focus. A widget of any other class is silently left alone.
    for (int i = 0; i < text.size(); ++i) {
        const int n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString chunk = text.mid(i, n);
        i += n - 1;
        if (auto *line = qobject_cast<QLineEdit *>(field))
            line->insert(chunk);
        else if (auto *edit = qobject_cast<QTextEdit *>(field))
            edit->insertPlainText(chunk);
    }
}

CUSatKeyBoardWidget *keyPad()
{
    return qobject_cast<CUSatKeyBoardWidget *>(control(QStringLiteral("PLUGINUSAT_GETINKEY_KEYBOARD")));
}

// Labels in the order of buttons(), which is also the order the layout test expects on screen.
QStringList keyTexts()
{
    QStringList texts;
    for (CUSatKeyBoardButton *key : keyPad()->buttons())
        texts << key->text();
    return texts;
}

// The element's running time-out.
QTimer *runningTimer(const char *key)
{
    auto *page = qobject_cast<CUSATMainWidget *>(control(QStringLiteral("PLUGINUSAT_MAIN")));
    // Returns the first active timer below the element, or null when none runs. Tests compare the
    // returned pointers to tell a restarted time-out from an untouched one.
    for (QTimer *timer : page->element(QString::fromLatin1(key))->findChildren<QTimer *>()) {
        if (timer->isActive())
            return timer;
    }
    return nullptr;
}

} // namespace

// One page host serves all the tests, so what a test leaves behind is still there for the next;
// init() ends the session in between. Qt Test runs the slots in the order they are declared here.
class TestUsatInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void checkInput_data();
    void checkInput();
    void getInput_data();
    void getInput();
    void getInputTimeOutRestartsPerKeystroke();
    void hiddenEntryAndLogs();
    void getInkeyControls_data();
    void getInkeyControls();
    void getInkey_data();
    void getInkey();
    void twoYesNoKeysInARowEachWaitForTheUser();
    void answeredDialogsCloseOnThePress_data();
    void answeredDialogsCloseOnThePress();
    void escapeAnswersAsTheCloseButton_data();
    void escapeAnswersAsTheCloseButton();
    void keyPadLayout();

private:
    // Test functions that fetch a column named "command" hide this method with a local variable
    // and must call it as this->command().
    void command(const QString &text) { m_page->command(text); }

    // Members are destroyed in reverse order, so the page goes first, while the environment and
    // the log capture still exist.
    LogCapture m_log;
    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<PageHost> m_page;
    // The clock that g_ElapsedTimer reads, in milliseconds. It moves only when a test assigns it,
    // and init() doesn't set it back.
    qint64 m_now = 0;
};

void TestUsatInput::initTestCase()
{
    // The lambda reads m_now at each call, so assigning the member is enough to move time. The
    // source is in place before the page is built and started.
    g_ElapsedTimer.setSource([this] { return m_now; });
    m_page.reset(new PageHost(menu(QStringLiteral("Services"), {"Balance", "Top up"})));
    QString error;
    // A failure here stops Qt Test from running any of the test functions, which would all
    // dereference m_page or work on a page that never started.
    QVERIFY2(m_page->start(&error), qPrintable(error));
}

// Qt Test calls this before every test function and every data row. The requests are cleared after
// the session has ended, so anything posted by the ending itself can't show up among the next
// test's answers.
void TestUsatInput::init()
{
    command(endOfSession());
    m_page->device().clearRequests();
}

// Format -1 stands for a command with no format. Digits differ by format: 2 takes "+" and 5
// doesn't, while 4 accepts "#ab" and refuses "a1", so letters after a leading key don't matter to
// it.
void TestUsatInput::checkInput_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("accepted");
    const QString smiley = QString::fromUcs4(U"a\U0001F600");
    QTest::newRow("empty, digits") << "" << 2 << true;
    QTest::newRow("default alphabet") << QString::fromUtf8("Hello @£Ω") << 0 << true;
    QTest::newRow("extension character, default") << QString::fromUtf8("5€") << 0 << false;
    QTest::newRow("cyrillic, default") << QString::fromUtf8("ж") << 0 << false;
    QTest::newRow("cyrillic, ucs2") << QString::fromUtf8("ж") << 3 << true;
    QTest::newRow("digits") << "0123456789*#+" << 2 << true;
    QTest::newRow("letter among digits") << "12a" << 2 << false;
    QTest::newRow("4 starts with a key") << "#ab" << 4 << true;
    QTest::newRow("4 starts with a letter") << "a1" << 4 << false;
    QTest::newRow("5 plus is no key") << "+" << 5 << false;
    QTest::newRow("yes/no takes any text") << "x" << 1 << true;
    // The same letter is refused for format 0, so an absent format must not be treated as 0.
    QTest::newRow("absent format") << QString::fromUtf8("ж") << -1 << true;
    // U+1F600 takes two UTF-16 units. Format 3, which accepts any 16-bit character, has to refuse
    // it as well.
    for (int format : {-1, 0, 1, 3, 4})
        QTest::newRow(qPrintable(QStringLiteral("beyond 16 bits, format %1").arg(format))) << smiley << format << false;
}

void TestUsatInput::checkInput()
{
    QFETCH(QString, text);
    QFETCH(int, format);
    QFETCH(bool, accepted);
    QCOMPARE(CUSATObject::checkInput(text, format), accepted);
}

// "field" is what the input keeps of "typed", and "count" is its length, followed by "/max" when
// the command gave a maximum. In an answer the second number is the result: 0 done, 4 done with an
// icon asked for, 16 exit or close, 17 back, 18 no response, 19 help. Text follows in hex only for
// 0 and 4.
void TestUsatInput::getInput_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("press");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QStringList>("posted");
    QTest::addColumn<bool>("open");  // a press that answers closes the dialog
    QTest::addColumn<bool>("okOn");  // OK usable for what was typed
    const QString ok = QStringLiteral("PLUGINUSAT_GETINPUT_BUTTON_OK");
    // The "a" is dropped and "123" stays, one short of the minimum of 4. OK is therefore off, and
    // pressing it posts nothing and leaves the dialog open.
    QTest::newRow("digits below the minimum") << getInputCommand(2, false, "4") << "12a3" << ok << "123" << "3" << QStringList() << true << false;
    // The SIM's shortest length, 1: nothing typed is nothing to answer.
    QTest::newRow("nothing typed, minimum 1") << getInputCommand(0, false, "1", "16") << "" << ok << "" << "0/16"
                                              << QStringList() << true << false;
    QTest::newRow("digits at the minimum") << getInputCommand(2, false, "4") << "1234" << ok << "1234" << "4"
                                           << QStringList{"AT+STGR=3,0,,\"31323334\"\r"} << false << true;
    // A refused character is skipped without ending the entry: "a" (61) and "b" (62) are kept
    // around the lost one.
    QTest::newRow("default alphabet refuses others") << getInputCommand(0) << QString::fromUtf8("aжb") << ok << "ab" << "2"
                                                     << QStringList{"AT+STGR=3,0,,\"6162\"\r"} << false << true;
    // Text in format 3 is sent as 80 followed by four hex digits per character: 0061 for "a", 0436
    // for the Cyrillic letter.
    QTest::newRow("ucs2 takes any character") << getInputCommand(3) << QString::fromUtf8("aж") << ok
                                              << QString::fromUtf8("aж") << "2"
                                              << QStringList{"AT+STGR=3,0,,\"8000610436\"\r"} << false << true;
    QTest::newRow("nothing beyond 16 bits") << getInputCommand(3) << QString::fromUcs4(U"a\U0001F600") << ok << "a" << "1"
                                            << QStringList{"AT+STGR=3,0,,\"800061\"\r"} << false << true;
    // The sixth letter is refused at the limit of 5. The press is empty, so no button is clicked,
    // nothing is posted and the dialog is still open at the end.
    QTest::newRow("maximum length") << getInputCommand(1, false, "", "5") << "abcdef" << QString() << "abcde" << "5/5"
                                    << QStringList() << true << true;
    QTest::newRow("default text answered as it stands")
        << getInputCommand(0, false, "", "8", "Hi") << "" << ok << "Hi" << "2/8" << QStringList{"AT+STGR=3,0,,\"4869\"\r"} << false << true;
    QTest::newRow("icon requested") << getInputCommand(0, false, "", "", "", 0, 1) << "a" << ok << "a" << "1"
                                    << QStringList{"AT+STGR=3,4,,\"61\"\r"} << false << true;
    // Two ids separated by a space are pressed in turn. HELP has already answered with 19, so the
    // OK after it must not post a second answer.
    QTest::newRow("help, then ok") << getInputCommand(0, false, "", "", "", 1) << "a"
                                   << "PLUGINUSAT_GETINPUT_BUTTON_HELP " + ok << "a" << "1"
                                   << QStringList{"AT+STGR=3,19,,\r"} << false << true;
    QTest::newRow("back") << getInputCommand(0) << "" << "PLUGINUSAT_GETINPUT_BUTTON_BACK" << "" << "0"
                          << QStringList{"AT+STGR=3,17,,\r"} << false << true;
    QTest::newRow("exit") << getInputCommand(0) << "" << "PLUGINUSAT_GETINPUT_BUTTON_EXIT" << "" << "0"
                          << QStringList{"AT+STGR=3,16,,\r"} << false << true;
    QTest::newRow("close button") << getInputCommand(0) << "" << "close" << "" << "0" << QStringList{"AT+STGR=3,16,,\r"} << false << true;
}

// Text, counter and OK state are checked before any press, because a press that answers closes the
// dialog.
void TestUsatInput::getInput()
{
    QFETCH(QString, command);
    QFETCH(QString, typed);
    QFETCH(QString, press);
    QFETCH(QString, field);
    QFETCH(QString, count);
    QFETCH(QStringList, posted);
    QFETCH(bool, open);
    QFETCH(bool, okOn);
    this->command(command);
    auto *dlg = qobject_cast<CZULDialog *>(control(QStringLiteral("PLUGINUSAT_GETINPUT_DIALOG")));
    QVERIFY(dlg->isVisible());
    QVERIFY(textEdit()->isVisible());
    // Visible entry uses the text edit for every format, digits included; the line edit belongs to
    // hidden entry.
    QVERIFY(!lineEdit("PLUGINUSAT_GETINPUT_LINEEDIT_INPUT")->isVisible());
    QCOMPARE(qobject_cast<QLabel *>(control(QStringLiteral("PLUGINUSAT_GETINPUT_LABEL_CONTENT")))->text(),
             QStringLiteral("Enter"));
    type(textEdit(), typed);
    QCOMPARE(textEdit()->toPlainText(), field);
    QCOMPARE(qobject_cast<QLabel *>(control(QStringLiteral("PLUGINUSAT_GETINPUT_LABEL_CURCOUNT")))->text(), count);
    QCOMPARE(control(QStringLiteral("PLUGINUSAT_GETINPUT_BUTTON_OK"))->isEnabled(), okOn);
    for (const QString &button : press.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The title bar's button is reached through the dialog, so "close" is a word of this table
        // and not a control id.
        if (button == QStringLiteral("close"))
            dlg->closeButton()->click();
        else
            QVERIFY2(click(button), qPrintable(button));
    }
    QCOMPARE(m_page->answers(), posted);
    QCOMPARE(dlg->isVisible(), open);
}

void TestUsatInput::getInputTimeOutRestartsPerKeystroke()
{
    command(getInputCommand(0));
    QTimer *first = runningTimer("USAT_GETINPUT");
    QVERIFY(first);
    // The full minute passes through the time scale, so the expected value has to be scaled in the
    // same way.
    QCOMPARE(first->interval(), CTimeScale::interval(60000));
    type(textEdit(), QStringLiteral("a"));
    QTimer *second = runningTimer("USAT_GETINPUT");
    QVERIFY(second);
    // A restart shows as a different timer object. The old one must still exist, stopped, since
    // the next line reads it.
    QVERIFY(second != first);
    QVERIFY(!first->isActive());
    // A refused key is no keystroke.
    command(getInputCommand(2));
    // Taken after the second command, whose digits-only format refuses the "x". The same pointer
    // afterwards proves that the refused key didn't prolong the wait.
    QTimer *third = runningTimer("USAT_GETINPUT");
    type(textEdit(), QStringLiteral("x"));
    QCOMPARE(runningTimer("USAT_GETINPUT"), third);
    // Left alone, it answers "no response" and stays open.
    QTRY_COMPARE(m_page->answers(), QStringList{"AT+STGR=3,18,,\r"});
    QVERIFY(control(QStringLiteral("PLUGINUSAT_GETINPUT_DIALOG"))->isVisible());
}

void TestUsatInput::hiddenEntryAndLogs()
{
    // Hidden entry in any format but digits is neither shown nor answered.
    command(getInputCommand(0, true));
    QVERIFY(!control(QStringLiteral("PLUGINUSAT_GETINPUT_DIALOG"))->isVisible());
    QVERIFY(m_page->answers().isEmpty());

    // Drops the lines of the refused command, so the search below covers just the digits entry.
    m_log.clear();
    command(getInputCommand(2, true));
    QLineEdit *pin = lineEdit("PLUGINUSAT_GETINPUT_LINEEDIT_INPUT");
    QVERIFY(pin->isVisible());
    QCOMPARE(pin->echoMode(), QLineEdit::Password);
    QVERIFY(!textEdit()->isVisible());
    type(pin, QStringLiteral("7391"));
    QVERIFY(click(QStringLiteral("PLUGINUSAT_GETINPUT_BUTTON_OK")));
    // The digits travel as the hex of their character codes, 7391 as 37 33 39 31. Both spellings
    // are searched for in the log, since a logged answer would give the entry away as surely as
    // the plain digits.
    QCOMPARE(m_page->answers(), QStringList{"AT+STGR=3,0,,\"37333931\"\r"});
    for (const QString &marker : {QStringLiteral("7391"), QStringLiteral("37333931")})
        QVERIFY2(!m_log.contains(marker), qPrintable(m_log.linesContaining(marker).join('\n')));
}

// Each place in "shown" holds its letter when the control is visible and "-" when not, so "YN--EX"
// means yes, no, entry and exit. "keys" is the size of the key pad, 0 when it must be hidden.
// Format 2 has one key more than format 4, the "+".
void TestUsatInput::getInkeyControls_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("shown");  // in the order yes, no, ok, back, entry, exit
    QTest::addColumn<int>("keys");
    QTest::newRow("0") << 0 << "--OBEX" << 0;
    QTest::newRow("1 yes/no") << 1 << "YN---X" << 0;
    QTest::newRow("2 digits") << 2 << "--OBEX" << 13;
    QTest::newRow("3") << 3 << "--OBEX" << 0;
    QTest::newRow("4") << 4 << "---BEX" << 12;
    QTest::newRow("5") << 5 << "YN--EX" << 0;
    QTest::newRow("absent") << -1 << "--OBEX" << 0;
}

void TestUsatInput::getInkeyControls()
{
    QFETCH(int, format);
    QFETCH(QString, shown);
    QFETCH(int, keys);
    // An absent format is an empty field. getInkeyCommand(-1) would write "-1" instead, so the
    // command is spelled out here.
    command(format < 0 ? QStringLiteral("+STGI: 2,,0,%1,0,").arg(q(QStringLiteral("Key?"))) : getInkeyCommand(format));
    QString seen;
    // The empty name at index 4 keeps the list in step with the marks; the entry field has an id
    // of another form, built in the loop.
    const char *ids[] = {"YES", "NO", "OK", "BACK", "", "EXIT"};
    const QString marks = QStringLiteral("YNOBEX");
    for (int i = 0; i < 6; ++i) {
        const QString id = i == 4 ? QStringLiteral("PLUGINUSAT_GETINKEY_LINEEDIT_CHAR")
                                  : QStringLiteral("PLUGINUSAT_GETINKEY_BUTTON_") + QLatin1String(ids[i]);
        seen += visible(id) ? marks.at(i) : QLatin1Char('-');
    }
    QCOMPARE(seen, shown);
    QCOMPARE(keyPad()->isVisible(), keys > 0);
    // A hidden pad isn't asked for its keys, so the table says nothing about what it holds.
    if (keys > 0)
        QCOMPARE(keyPad()->buttons().size(), keys);
}

// Actions are split at spaces, so no action may contain one. The answers carry
// "2,<result>,,2,<seconds>,<hex>", with the same result codes as GET INPUT. The seconds are filled
// only in the row that gives a duration and answers with a key. Formats 4 and 5 answer on the key
// itself, while 2 waits for OK.
void TestUsatInput::getInkey_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("actions");  // "key:c" key pad, "type:text", a button suffix, "wait"
    QTest::addColumn<QStringList>("posted");
    QTest::addColumn<bool>("open");
    QTest::newRow("4: a key answers at once") << getInkeyCommand(4) << "key:7" << QStringList{"AT+STGR=2,0,,2,,\"37\"\r"} << false;
    QTest::newRow("5: a typed key answers") << getInkeyCommand(5) << "type:3" << QStringList{"AT+STGR=2,0,,2,,\"33\"\r"} << false;
    QTest::newRow("5: a letter is refused") << getInkeyCommand(5) << "type:a" << QStringList() << true;
    // The second key replaces the first, so 32 ("2") is sent. The clock goes from 1000 to 4200
    // around the command, and those 3200 ms are reported as 3.
    QTest::newRow("2: the last key, with the seconds")
        << getInkeyCommand(2, "600") << "type:1 type:2 OK" << QStringList{"AT+STGR=2,0,,2,3,\"32\"\r"} << false;
    QTest::newRow("2: key pad then ok") << getInkeyCommand(2) << "key:# OK" << QStringList{"AT+STGR=2,0,,2,,\"23\"\r"} << false;
    // The yes button answers with the letter "Y" (59) and the no button with "N" (4E), like a
    // typed character.
    QTest::newRow("1: yes closes") << getInkeyCommand(1) << "YES" << QStringList{"AT+STGR=2,0,,2,,\"59\"\r"} << false;
    QTest::newRow("5: no closes") << getInkeyCommand(5) << "NO" << QStringList{"AT+STGR=2,0,,2,,\"4E\"\r"} << false;
    QTest::newRow("help") << getInkeyCommand(0, "", 1) << "HELP OK" << QStringList{"AT+STGR=2,19,,2,,\r"} << false;
    QTest::newRow("back") << getInkeyCommand(0) << "BACK" << QStringList{"AT+STGR=2,17,,2,,\r"} << false;
    QTest::newRow("exit") << getInkeyCommand(1) << "EXIT" << QStringList{"AT+STGR=2,16,,2,,\r"} << false;
    QTest::newRow("duration time-out") << getInkeyCommand(0, "50") << "wait" << QStringList{"AT+STGR=2,18,,2,,\r"} << true;
    QTest::newRow("default time-out") << getInkeyCommand(0) << "wait" << QStringList{"AT+STGR=2,18,,2,,\r"} << true;
}

void TestUsatInput::getInkey()
{
    QFETCH(QString, command);
    QFETCH(QString, actions);
    QFETCH(QStringList, posted);
    QFETCH(bool, open);
    // Set before the command so that the wait starts at 1000; the later step to 4200 is the time
    // the user seems to take.
    m_now = 1000;
    this->command(command);
    m_now = 4200;
    QLineEdit *entry = lineEdit("PLUGINUSAT_GETINKEY_LINEEDIT_CHAR");
    for (const QString &action : actions.split(QLatin1Char(' '))) {
        if (action.startsWith(QStringLiteral("key:"))) {
            const QString key = action.mid(4);
            // A local list keeps begin(), end() and the iterator found in one and the same
            // container.
            const auto keys = keyPad()->buttons();
            auto it = std::find_if(keys.begin(), keys.end(), [&](CUSatKeyBoardButton *b) { return b->text() == key; });
            QVERIFY(it != keys.end());
            (*it)->click();
        } else if (action.startsWith(QStringLiteral("type:"))) {
            type(entry, action.mid(5));
        } else if (action == QStringLiteral("wait")) {
            // Runs the event loop until the time-out posts its answer, or fails when Qt's own
            // limit is reached.
            QTRY_VERIFY(!m_page->answers().isEmpty());
        } else {
            QVERIFY2(click(QStringLiteral("PLUGINUSAT_GETINKEY_BUTTON_") + action), qPrintable(action));
        }
    }
    QCOMPARE(m_page->answers(), posted);
    // Whatever was typed, the entry keeps one character at most.
    QVERIFY(entry->text().size() <= 1);
    QCOMPARE(control(QStringLiteral("PLUGINUSAT_GETINKEY_DIALOG"))->isVisible(), open);
}

void TestUsatInput::answeredDialogsCloseOnThePress_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("press");  // a button, or "close" for the title bar's close button
    QTest::newRow("select item, exit") << usat::selectItem({1, 2}) << "PLUGINUSAT_SELECTITEM_DIALOG"
                                       << "PLUGINUSAT_SELECTITEM_BUTTON_EXIT";
    QTest::newRow("select item, close") << usat::selectItem({1, 2}) << "PLUGINUSAT_SELECTITEM_DIALOG" << "close";
    QTest::newRow("display text, close") << usat::displayText(QStringLiteral("Hi")) << "PLUGINUSAT_DISPLAYTEXT_DIALOG"
                                         << "close";
    QTest::newRow("get input, exit") << getInputCommand(0) << "PLUGINUSAT_GETINPUT_DIALOG"
                                     << "PLUGINUSAT_GETINPUT_BUTTON_EXIT";
    QTest::newRow("get input, close") << getInputCommand(0) << "PLUGINUSAT_GETINPUT_DIALOG" << "close";
    QTest::newRow("get inkey, exit") << getInkeyCommand(0) << "PLUGINUSAT_GETINKEY_DIALOG"
                                     << "PLUGINUSAT_GETINKEY_BUTTON_EXIT";
    QTest::newRow("get inkey, close") << getInkeyCommand(0) << "PLUGINUSAT_GETINKEY_DIALOG" << "close";
}

void TestUsatInput::answeredDialogsCloseOnThePress()
{
    // The time-out answered and the SIM sent nothing more: the dialog stays, and the user closes it
    // with one press, which sends nothing further.
    QFETCH(QString, command);
    QFETCH(QString, dialog);
    QFETCH(QString, press);
    this->command(command);
    auto *dlg = qobject_cast<CZULDialog *>(control(dialog));
    QVERIFY(dlg);
    // Nothing is pressed before this point, so the single answer can only come from the time-out.
    QTRY_COMPARE(m_page->answers().size(), 1);
    QVERIFY(dlg->isVisible());
    if (press == QStringLiteral("close"))
        dlg->closeButton()->click();
    else
        QVERIFY(click(press));
    QVERIFY(!dlg->isVisible());
    // Still one answer: neither the exit button nor the close button may answer a command that has
    // been answered already.
    QCOMPARE(m_page->answers().size(), 1);
}

// Result 16 is expected for every command; only the number of empty fields after it differs, and
// GET INKEY adds its 2.
void TestUsatInput::escapeAnswersAsTheCloseButton_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("typed");  // into the dialog's field first, which then has the keyboard
    QTest::addColumn<QString>("posted");  // what the title bar's close button answers
    QTest::newRow("select item") << usat::selectItem({1, 2}) << "PLUGINUSAT_SELECTITEM_DIALOG" << ""
                                 << "AT+STGR=11,16,,\r";
    QTest::newRow("display text") << usat::displayText(QStringLiteral("Hi")) << "PLUGINUSAT_DISPLAYTEXT_DIALOG" << ""
                                  << "AT+STGR=1,16,\r";
    QTest::newRow("get input, typed") << getInputCommand(0) << "PLUGINUSAT_GETINPUT_DIALOG" << "ab"
                                      << "AT+STGR=3,16,,\r";
    QTest::newRow("get input, digits, hidden") << getInputCommand(2, true) << "PLUGINUSAT_GETINPUT_DIALOG" << "12"
                                               << "AT+STGR=3,16,,\r";
    QTest::newRow("get inkey") << getInkeyCommand(0) << "PLUGINUSAT_GETINKEY_DIALOG" << ""
                               << "AT+STGR=2,16,,2,,\r";
}

void TestUsatInput::escapeAnswersAsTheCloseButton()
{
    QFETCH(QString, command);
    QFETCH(QString, dialog);
    QFETCH(QString, typed);
    QFETCH(QString, posted);
    for (const bool escape : {false, true}) {
        // Qt Test calls init() once per row, but the row runs twice, first with the close button
        // and then with Escape. The second pass needs a fresh session and an empty list of
        // answers.
        init();
        this->command(command);
        auto *dlg = qobject_cast<CZULDialog *>(control(dialog));
        QVERIFY(dlg && dlg->isVisible());
        QWidget *field = nullptr;
        for (const char *id : {"PLUGINUSAT_GETINPUT_TEXTEDIT_INPUT", "PLUGINUSAT_GETINPUT_LINEEDIT_INPUT"}) {
            // The window check makes sure the field belongs to the dialog under test. Dialogs
            // without one of these two fields leave it null.
            if (visible(QString::fromLatin1(id)) && control(QString::fromLatin1(id))->window() == dlg)
                field = control(QString::fromLatin1(id));
        }
        if (!typed.isEmpty()) {
            QVERIFY(field);
            field->setFocus();
            // Real key events are sent here, unlike in type(), because the point is what the field
            // does with the keyboard.
            QTest::keyClicks(field, typed);
        }
        // Typing alone must not answer, or the answer compared below could not be put down to the
        // closing.
        QCOMPARE(m_page->answers(), QStringList());
        if (escape) {
            // The key goes where the keyboard is, as a user's key does.
            QWidget *target = field ? field : dlg->focusWidget() ? dlg->focusWidget() : dlg;
            QTest::keyClick(target, Qt::Key_Escape);
        } else {
            dlg->closeButton()->click();
        }
        QCOMPARE(m_page->answers(), QStringList{posted});
        QVERIFY(!dlg->isVisible());
    }
}

// Format 5 answers on the first key. If the "3" of the first command were still in the field, or
// answered the second by itself, the count would reach 2 before the user typed anything.
void TestUsatInput::twoYesNoKeysInARowEachWaitForTheUser()
{
    command(getInkeyCommand(5));
    type(lineEdit("PLUGINUSAT_GETINKEY_LINEEDIT_CHAR"), QStringLiteral("3"));
    QCOMPARE(m_page->answers().size(), 1);
    command(getInkeyCommand(5));
    // The new command's field starts empty and nothing answers it yet.
    QCOMPARE(lineEdit("PLUGINUSAT_GETINKEY_LINEEDIT_CHAR")->text(), QString());
    QCOMPARE(m_page->answers().size(), 1);
    type(lineEdit("PLUGINUSAT_GETINKEY_LINEEDIT_CHAR"), QStringLiteral("3"));
    // The outer parentheses are needed: the comma between the two strings would otherwise split
    // the macro's arguments.
    QCOMPARE(m_page->answers(), (QStringList{"AT+STGR=2,0,,2,,\"33\"\r", "AT+STGR=2,0,,2,,\"33\"\r"}));
}

void TestUsatInput::keyPadLayout()
{
    command(getInkeyCommand(2));
    CUSatKeyBoardWidget *pad = keyPad();
    // Splitting at an empty separator gives the single characters plus an empty string at each
    // end, which SkipEmptyParts removes.
    QCOMPARE(keyTexts(), QString::fromLatin1("0123456789*#+").split(QString(), Qt::SkipEmptyParts));
    // Thirteen keys in two rows need seven columns. Key 6 ends the first row, key 7 starts the
    // second at x = 0, and key 12 sits in column 5. The integer division can leave a few pixels
    // over at the right and bottom edges.
    const int w = pad->width() / 7;
    const int h = pad->height() / 2;
    const auto keys = pad->buttons();
    for (int i = 0; i < keys.size(); ++i)
        QCOMPARE(keys.at(i)->geometry(), QRect((i % 7) * w, (i / 7) * h, w, h));

    command(getInkeyCommand(4));
    // The same pad widget is laid out anew: twelve keys make six columns, so key 5 ends the first
    // row and key 6 starts the second at half the height.
    QCOMPARE(pad->buttons().size(), 12);
    QCOMPARE(pad->buttons().at(6)->geometry().topLeft(), QPoint(0, pad->height() / 2));
    QCOMPARE(pad->buttons().at(5)->width(), pad->width() / 6);

    // Out-of-range counts keep the keys.
    const QStringList before = keyTexts();
    // 14 is one above the full set of keys and 0 is below the smallest; both calls must leave the
    // labels as they were.
    pad->setKeyCount(14);
    QCOMPARE(keyTexts(), before);
    pad->setKeyCount(0);
    QCOMPARE(keyTexts(), before);
    QVERIFY(!pad->createChild());
    pad->setRow(0);
    pad->setRow(14);
    // Set again after the two refused row counts: with twelve keys, key 6 starts at half the
    // height only if the pad still has two rows.
    pad->setKeyCount(12);
    QCOMPARE(pad->buttons().at(6)->geometry().topLeft(), QPoint(0, pad->height() / 2));
}

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestUsatInput)
#include "tst_usat_input.moc"
