/*
 * Checks how a text edit behaves when its content outgrows a maximum length, along with its Tab
 * handling, click signal and scroll bar style. One table drives the length cases: limit_data()
 * fills the rows and limit() replays each on a fresh edit, as typed keys, inserted text or text
 * set by the program. Length is counted in UTF-16 units, and for typed or inserted input the
 * surplus is taken from just before the cursor, so older text after the cursor survives. A
 * surrogate pair is dropped whole, which can leave the text one unit below the limit.
 */
#include <CLimitLenTextEdit.h>
#include <CScrollbarSmallStyle.h>
#include <QtTest/QtTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>

namespace {
const QString kFace = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units

QString filler(int n)
{
    QString text;
    text.reserve(n);
    for (int i = 0; i < n; ++i)
        text.append(QChar('a' + i % 26));
    return text;
}

// A high surrogate is lone at the end of the text or when no low one follows, a low one at the
// start or when no high one precedes it. Both directions are needed, since a cut can strip either
// half of a pair.
bool hasLoneSurrogate(const QString &text)
{
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && (i + 1 == text.size() || !text.at(i + 1).isLowSurrogate()))
            return true;
        if (text.at(i).isLowSurrogate() && (i == 0 || !text.at(i - 1).isHighSurrogate()))
            return true;
    }
    return false;
}
}

class TestLimitEdit : public QObject
{
    Q_OBJECT
private slots:
    void limit_data();
    void limit();
    void loweredLimitWaitsForNextEdit();
    void tabMovesFocusWithoutInsertingTab();
    void mousePressReportsZeros();
    void usesSmallScrollBars();
};

// How a row feeds its input to the edit. The metatype declaration lets a QTest column hold the
// value and QFETCH read it back, and it has to stand at global scope.
enum Action { Type, Insert, ProgramText };
Q_DECLARE_METATYPE(Action)

void TestLimitEdit::limit_data()
{
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("expectedCursor"); // -1: not checked

    const QString full = filler(3000);
    const QString almost = filler(2995);
    const QString ten = QStringLiteral("0123456789");
    // The x makes 3001 units, one too many, and the unit before the cursor is that same x, so text
    // and cursor end as they began.
    QTest::newRow("typing at the limit") << 3000 << full << 1500 << Type << "x" << full << 1500;
    // 2995 + 10 = 3005, five over: units 3000 to 3004 go, which are the last five digits pasted.
    QTest::newRow("paste at the end") << 3000 << almost << 2995 << Insert << ten
                                      << almost + "01234" << 3000;
    // The cursor stands at 1010 after the paste, so units 1005 to 1009 go and the old text that
    // followed position 1000 stays whole.
    QTest::newRow("paste in the middle") << 3000 << almost << 1000 << Insert << ten
                                         << almost.left(1000) + "01234" + almost.mid(1000) << 1005;
    QTest::newRow("program text too long") << 3000 << QString() << 0 << ProgramText << filler(3010)
                                           << filler(3000) << -1;
    QTest::newRow("fits exactly") << 20 << filler(15) << 15 << Insert << "vwxyz" << filler(15) + "vwxyz" << 20;
    QTest::newRow("limit zero") << 0 << QString() << 0 << Type << "q" << QString() << 0;
    // Two units over: the cut would fall inside the pair, so the whole pair goes.
    QTest::newRow("pair at the cut start") << 5 << "abcd" << 4 << Insert << kFace + "x" << "abcd" << 4;
    // Cut end inside a pair that was there before.
    QTest::newRow("pair at the cut end") << 6 << "ab" + kFace + "cd" << 2 << Insert << "X"
                                         << "ab" + kFace + "cd" << 2;
    // Seven units against a limit of five: keeping five would split the pair at units 4 and 5, so
    // only four stay.
    QTest::newRow("pair at a program cut") << 5 << QString() << 0 << ProgramText << "abcd" + kFace + "e"
                                           << "abcd" << -1;
}

void TestLimitEdit::limit()
{
    QFETCH(int, maximum);
    QFETCH(QString, start);
    QFETCH(int, cursor);
    QFETCH(Action, action);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QFETCH(int, expectedCursor);

    CLimitLenTextEdit edit(QStringLiteral("EDIT"), nullptr);
    QCOMPARE(edit.getMaxLength(), 3000);
    // The limit is set before the start text, and every row's start fits its limit, so nothing is
    // cut until the action runs.
    edit.setMaxLength(maximum);
    edit.setPlainText(start);
    // setPlainText() puts the cursor back at the start, so the row's position has to be set after
    // it.
    QTextCursor c = edit.textCursor();
    c.setPosition(cursor);
    edit.setTextCursor(c);

    switch (action) {
    case Type:
        QTest::keyClicks(&edit, input);
        break;
    case Insert:
        edit.insertPlainText(input);
        break;
    case ProgramText:
        edit.setText(input);
        break;
    }
    // Sizes come first, so a wrong length is reported as two numbers and not as two texts of some
    // 3000 characters.
    QCOMPARE(edit.toPlainText().size(), expected.size());
    QCOMPARE(edit.toPlainText(), expected);
    QVERIFY(!hasLoneSurrogate(edit.toPlainText()));
    if (expectedCursor >= 0)
        QCOMPARE(edit.textCursor().position(), expectedCursor);
}

void TestLimitEdit::loweredLimitWaitsForNextEdit()
{
    CLimitLenTextEdit edit(QStringLiteral("EDIT"), nullptr);
    edit.setPlainText(filler(100));
    edit.setMaxLength(50);
    QCOMPARE(edit.toPlainText().size(), 100);
    // With the cursor at the end, the surplus before it is units 50 to 100, the typed z among
    // them.
    edit.moveCursor(QTextCursor::End);
    QTest::keyClick(&edit, Qt::Key_Z);
    // 51 over: the 51 characters before the cursor go.
    QCOMPARE(edit.toPlainText(), filler(50));
}

void TestLimitEdit::tabMovesFocusWithoutInsertingTab()
{
    QWidget window;
    CLimitLenTextEdit *edit = new CLimitLenTextEdit(QStringLiteral("EDIT"), nullptr, &window);
    QLineEdit *next = new QLineEdit(&window);
    next->move(0, 200);
    window.show();
    window.activateWindow();
    // hasFocus() is true only inside the active window, so the focus checks below depend on this
    // wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setPlainText("abc");

    // None set: nothing moves, nothing inserted.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(edit->toPlainText(), QStringLiteral("abc"));
    QVERIFY(edit->hasFocus());

    edit->setNextWidget(next);
    // Ctrl+Tab too must move on to the widget that was set, and must not insert a tab.
    QTest::keyClick(edit, Qt::Key_Tab, Qt::ControlModifier);
    QVERIFY(next->hasFocus());
    QCOMPARE(edit->toPlainText(), QStringLiteral("abc"));

    // The next widget goes away while set: Tab behaves as with none.
    edit->setFocus();
    delete next;
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(edit->toPlainText(), QStringLiteral("abc"));
    QVERIFY(edit->hasFocus());
}

void TestLimitEdit::mousePressReportsZeros()
{
    CLimitLenTextEdit edit(QStringLiteral("EDIT"), nullptr);
    edit.resize(200, 100);
    edit.show();
    QList<QPair<int, int>> seen;
    connect(&edit, &CLimitLenTextEdit::msg_clicked, this, [&](int &y, int &type) {
        seen.append({y, type});
        y = 77; // written back by a receiver; the edit must not care
        type = 5;
    });
    // A text edit receives its mouse events through the viewport. The second click shows whether
    // the 77 and 5 written through the references were kept: it must report zeros again.
    QTest::mouseClick(edit.viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(edit.viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    QCOMPARE(seen, (QList<QPair<int, int>>{{0, 0}, {0, 0}}));
}

void TestLimitEdit::usesSmallScrollBars()
{
    QScopedPointer<CLimitLenTextEdit> first(new CLimitLenTextEdit(QStringLiteral("A"), nullptr));
    QScopedPointer<CLimitLenTextEdit> second(new CLimitLenTextEdit(QStringLiteral("B"), nullptr));
    QVERIFY(qobject_cast<CScrollbarSmallStyle *>(first->style()));
    QCOMPARE(first->verticalScrollBar()->sizeHint().width(), 11);
    // One style object for the process, which outlives every edit.
    QCOMPARE(first->style(), second->style());
    // QPointer turns null when its object is destroyed, so the last check fails if the style goes
    // away with either edit.
    QPointer<QStyle> style = first->style();
    first.reset();
    second.reset();
    QVERIFY(style);
}

// QTEST_MAIN creates the QApplication that widgets need; the .moc include supplies the meta-object
// code for a Q_OBJECT class defined in a .cpp file.
QTEST_MAIN(TestLimitEdit)
#include "tst_ow_limitedit.moc"
