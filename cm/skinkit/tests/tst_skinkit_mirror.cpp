/*
 * Checks right-to-left mirroring of Qt widgets, from one control through a whole window to the
 * whole application. Positions are set by hand, a mirror call runs, and the result is compared
 * with x' = parent width - x - own width. Alignment is checked separately, because it follows the
 * application's layout direction instead of flipping on every call. The last test covers skinned
 * widgets, whose position is read from a data tree and then mirrored on some load paths only. The
 * layout direction is process-wide state, so it is put back after every test.
 */
#include "SkinTestTree.h"

#include <CDialog.h>
#include <CMirror.h>
#include <CWidget.h>
#include <QtTest/QtTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTextEdit>

class TestMirror : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs this after each test function and each data row, also after a failed check has
    // returned early, so a right-to-left direction cannot leak into the next row.
    void cleanup() { QApplication::setLayoutDirection(Qt::LeftToRight); }
    void mirrorControl();
    void mirrorWindow();
    void alignment_data();
    void alignment();
    void mirrorAppTwice_data();
    void mirrorAppTwice();
    void skinLoadUnderRightToLeft();
};

void TestMirror::mirrorControl()
{
    QWidget parent;
    parent.resize(300, 200);
    QWidget child(&parent);
    child.setGeometry(10, 20, 50, 30);
    QVERIFY(CMirror::mirrorControl(&child));
    // The parent is 300 wide, so x becomes 300 - 10 - 50 = 240; y and size stay. The second call
    // gives 300 - 240 - 50 = 10, so mirroring twice restores the start.
    QCOMPARE(child.geometry(), QRect(240, 20, 50, 30));
    QVERIFY(CMirror::mirrorControl(&child));
    QCOMPARE(child.pos(), QPoint(10, 20));

    // A dialog is a window of its own even with a parent widget, so its position is not relative
    // to that parent. Such widgets are refused with false and left where they are.
    QDialog dialog(&parent);
    dialog.move(10, 20);
    const QPoint dialogPos = dialog.pos();
    QVERIFY(!CMirror::mirrorControl(&dialog));
    QCOMPARE(dialog.pos(), dialogPos);
    CDialog skinned("MIRROR_SKINNED", nullptr, &parent);
    skinned.move(30, 40);
    const QPoint skinnedPos = skinned.pos();
    QVERIFY(!CMirror::mirrorControl(&skinned));
    QCOMPARE(skinned.pos(), skinnedPos);
    // Without a parent widget there is no width to mirror in, so the call returns false; a null
    // pointer gets the same answer.
    QVERIFY(!CMirror::mirrorControl(&parent));
    QCOMPARE(parent.pos(), QPoint(0, 0));
    QVERIFY(!CMirror::mirrorControl(nullptr));
}

void TestMirror::mirrorWindow()
{
    QWidget window;
    window.resize(300, 200);
    window.move(7, 7);
    QWidget box(&window);
    // The box sits in the middle: 300 - 100 - 100 = 100, so it does not move. Its child still
    // must, to 100 - 0 - 30 = 70, which shows that the walk goes down through unmoved widgets.
    box.setGeometry(100, 0, 100, 100);
    QWidget inner(&box);
    inner.setGeometry(0, 0, 30, 10);
    QSpinBox spin(&window);
    spin.setGeometry(10, 150, 50, 20);
    QTableWidget table(2, 2, &window);
    table.setGeometry(0, 100, 60, 40);
    CDialog dialog("MIRROR_DIALOG", nullptr, &window);
    dialog.setGeometry(20, 20, 120, 80);
    QWidget inDialog(&dialog);
    inDialog.setGeometry(0, 0, 20, 20);

    // Collects the positions of all descendants, in the same order on each call, so lists taken
    // before and after mirroring can be compared. The inner widgets of spin boxes and tables are
    // laid out by Qt and have to stay put.
    auto innerPositions = [](QWidget *w) {
        QList<QPoint> positions;
        for (QWidget *c : w->findChildren<QWidget *>())
            positions.append(c->pos());
        return positions;
    };
    const QList<QPoint> spinInside = innerPositions(&spin);
    const QList<QPoint> tableInside = innerPositions(&table);
    const QPoint dialogPos = dialog.pos();

    MirrorWindow(&window);
    QCOMPARE(window.pos(), QPoint(7, 7));
    QCOMPARE(box.pos(), QPoint(100, 0));
    QCOMPARE(inner.pos(), QPoint(70, 0));
    QCOMPARE(spin.pos(), QPoint(240, 150));
    QCOMPARE(table.pos(), QPoint(240, 100));
    QCOMPARE(innerPositions(&spin), spinInside);
    QCOMPARE(innerPositions(&table), tableInside);
    QCOMPARE(dialog.pos(), dialogPos);
    // The dialog keeps its place, yet its contents are mirrored within its own width: 120 - 0 - 20
    // = 100.
    QCOMPARE(inDialog.pos(), QPoint(100, 0));
}

// Qt 5 never reports the automatic direction: setting it keeps the current one.
void TestMirror::alignment_data()
{
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::addColumn<bool>("textEdit");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    const int leftV = Qt::AlignLeft | Qt::AlignVCenter;
    const int rightV = Qt::AlignRight | Qt::AlignVCenter;
    for (bool text : {false, true}) {
        const char *kind = text ? "text edit" : "line edit";
        QTest::addRow("%s, rtl, left", kind) << Qt::RightToLeft << text << leftV << rightV;
        QTest::addRow("%s, rtl, right stays", kind) << Qt::RightToLeft << text << rightV << rightV;
        // Centre is given without a vertical flag, so the line edit row also fails if mirroring
        // adds one.
        QTest::addRow("%s, rtl, centre", kind) << Qt::RightToLeft << text << int(Qt::AlignHCenter) << int(Qt::AlignHCenter);
        QTest::addRow("%s, ltr, right", kind) << Qt::LeftToRight << text << rightV << leftV;
        QTest::addRow("%s, ltr, left stays", kind) << Qt::LeftToRight << text << leftV << leftV;
    }
}

void TestMirror::alignment()
{
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(bool, textEdit);
    QFETCH(int, before);
    QFETCH(int, after);
    QWidget window;
    window.resize(300, 100);
    QLineEdit line(&window);
    QTextEdit text(&window);
    line.setAlignment(Qt::Alignment(before));
    text.setAlignment(Qt::Alignment(before));
    // The direction has to be set before the call, since it decides the target side: right-aligned
    // text stays right under right-to-left and turns left under left-to-right.
    QApplication::setLayoutDirection(direction);
    MirrorWindow(&window);
    const Qt::Alignment actual = textEdit ? text.alignment() : line.alignment();
    // A text edit's paragraph alignment has no vertical part.
    const int mask = textEdit ? int(Qt::AlignHorizontal_Mask) : ~0;
    QCOMPARE(int(actual) & mask, after & mask);
}

void TestMirror::mirrorAppTwice_data()
{
    QTest::addColumn<Qt::LayoutDirection>("start");
    QTest::addColumn<Qt::LayoutDirection>("afterOne");
    QTest::addColumn<Qt::LayoutDirection>("afterTwo");
    QTest::newRow("left to right") << Qt::LeftToRight << Qt::RightToLeft << Qt::LeftToRight;
    QTest::newRow("right to left") << Qt::RightToLeft << Qt::LeftToRight << Qt::RightToLeft;
}

void TestMirror::mirrorAppTwice()
{
    QFETCH(Qt::LayoutDirection, start);
    QFETCH(Qt::LayoutDirection, afterOne);
    QFETCH(Qt::LayoutDirection, afterTwo);
    QWidget first, second;
    first.resize(300, 100);
    second.resize(200, 100);
    // Children are declared after their parents, so they are destroyed first; a parent destroyed
    // earlier would try to delete them from the stack.
    QWidget a(&first), b(&second), c(&b);
    a.setGeometry(10, 5, 50, 20);
    b.setGeometry(0, 0, 80, 80);
    c.setGeometry(5, 5, 10, 10);
    QApplication::setLayoutDirection(start);

    QVERIFY(CMirror::mirrorApp());
    QCOMPARE(QApplication::layoutDirection(), afterOne);
    // One call reaches both top-level windows and nested children: 300 - 10 - 50 = 240, 200 - 0 -
    // 80 = 120 and 80 - 5 - 10 = 65.
    QCOMPARE(a.pos(), QPoint(240, 5));
    QCOMPARE(b.pos(), QPoint(120, 0));
    QCOMPARE(c.pos(), QPoint(65, 5));
    QVERIFY(CMirror::mirrorApp());
    QCOMPARE(QApplication::layoutDirection(), afterTwo);
    QCOMPARE(a.pos(), QPoint(10, 5));
    QCOMPARE(b.pos(), QPoint(0, 0));
    QCOMPARE(c.pos(), QPoint(5, 5));
    QCOMPARE(first.pos(), QPoint(0, 0));
}

void TestMirror::skinLoadUnderRightToLeft()
{
    CDataValue module = makeMap({{"PAGE", control("CWidget", makeMap({{"X", 0}, {"Width", 300}}),
                                                   makeMap({{"KID", control("CWidget", makeMap({{"X", 10}, {"Width", 50}}))}}))},
                                 {"KID", control("CWidget", makeMap({{"X", 10}, {"Width", 50}}))}});
    CWidget page("PAGE", &module);
    CWidget kid("KID", &module, &page);
    QCOMPARE(kid.x(), 10);
    QApplication::setLayoutDirection(Qt::RightToLeft);
    // Each of the next three calls must end at 300 - 10 - 50 = 240. Mirroring the current position
    // instead of the skin's X would swing back to 10 on every second call.
    kid.setDataValue(&module);
    QCOMPARE(kid.x(), 240);
    kid.setID("KID");
    QCOMPARE(kid.x(), 240);
    kid.setConfig("KID", &module);
    QCOMPARE(kid.x(), 240);
    // A direct skin load does not mirror.
    QVERIFY(kid.loadSkin());
    QCOMPARE(kid.x(), 10);
    QApplication::setLayoutDirection(Qt::LeftToRight);
    kid.setDataValue(&module);
    QCOMPARE(kid.x(), 10);
}

QTEST_MAIN(TestMirror)
#include "tst_skinkit_mirror.moc"
