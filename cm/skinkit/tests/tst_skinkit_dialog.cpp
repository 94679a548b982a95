/*
 * Drives dialogs and title bars through their public interface and checks geometry, masks, window
 * flags, signals and painted pixels. The process-wide look sits in static members of CDialog, so
 * init() resets them before each test and each data row, and what is set before a dialog is
 * constructed decides how it starts. Tests that need attributes wrap them with moduleFor() and
 * declare the tree before the dialog, so that it outlives the dialog. Mouse events go straight to
 * the widget through mouse(), and positions that may change late are polled for.
 */
#include "MessageLog.h"
#include "SkinTestTree.h"

#include <CDialog.h>
#include <CTitleBar.h>
#include <QtGui/QScreen>
#include <QtTest/QtTest>
#include <QtWidgets/QPushButton>

// The skinned dialog, its title bar and the process-wide look, driven with synthetic events.
class TestDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void mask_data();
    void mask();
    void placement_data();
    void placement();
    void escAndAltF4();
    void cornerResize_data();
    void cornerResize();
    void dragPolicy();
    void centerClamps_data();
    void centerClamps();
    void titleBarLayout();
    void maximiseRestore();
    void doubleClickRefused();
    void closeButton();
    void globalLook();
    void globalLookFirstMapAndNull();
    void titleFromGlobalId();
    void operationsKeepFlags();
    void pictureKeepsWindowType();
    void painting_data();
    void painting();
    void titleButtonPictures();

private:
    QTemporaryDir m_dir;
    QString m_holes;  // 4 x 4 red with a fully transparent top-left pixel
};

namespace {

// The statics outlive every dialog, so a value left by one test would change the next. The picture
// lists become empty here; setTitleButtonImage() fills them with four entries each.
void resetLook()
{
    for (int i = 0; i < 6; ++i) {
        CDialog::m_lstImage[i].clear();
        CDialog::m_bShowTitleButton[i] = false;
    }
    CDialog::m_bCustomTitle = CDialog::m_bCustomTitleShow = false;
    CDialog::m_ngRadius = 0;
    CDialog::m_strGlobalImage.clear();
    CDialog::m_strGlobalColor.clear();
    CDialog::m_strGlobalIcon.clear();
    CDialog::m_strGlobalTitle.clear();
    CDialog::m_strTitleImage.clear();
    CDialog::m_strTitleColor.clear();
    CDialog::m_bTitleStretch = CDialog::m_bGlobalStretch = false;
}

// Frameless dialogs with the title bar shown, so a dialog's position is its geometry.
void customTitle()
{
    CDialog::m_bCustomTitle = CDialog::m_bCustomTitleShow = true;
    // The index is the title bar's button number: 0 close, 1 maximise, 2 restore, 3 minimise, 4
    // help, 5 skin. Here close, maximise and minimise are on.
    const bool shown[6] = {true, true, false, true, false, false};
    for (int i = 0; i < 6; ++i)
        CDialog::m_bShowTitleButton[i] = shown[i];
}

// Sends one event straight to the widget, with no hit testing and no real pointer movement. (-1,
// -1) for global stands for not given, and the point is then worked out from where the widget is
// now. The move events of a drag pass their own global point, because that is where the distance
// shows.
void mouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held,
           QPoint global = QPoint(-1, -1))
{
    if (global == QPoint(-1, -1))
        global = w->mapToGlobal(pos);
    QMouseEvent event(type, pos, global, button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

CDataValue moduleFor(const char *id, CDataValue attributes)
{
    return makeMap({{id, control("CDialog", attributes)}});
}

} // namespace

void TestDialog::initTestCase()
{
    // The one transparent pixel makes tiling visible: repeated every 4 pixels, it leaves a hole
    // wherever x and y are both multiples of 4.
    QImage holes(4, 4, QImage::Format_ARGB32);
    holes.fill(qRgb(255, 0, 0));
    holes.setPixel(0, 0, qRgba(0, 0, 0, 0));
    m_holes = m_dir.filePath("holes.png");
    QVERIFY(holes.save(m_holes));
}

void TestDialog::init() { resetLook(); }

void TestDialog::mask_data()
{
    QTest::addColumn<CDataValue>("attributes");
    QTest::addColumn<int>("globalRadius");
    QTest::addColumn<QList<QPoint>>("inside");
    QTest::addColumn<QList<QPoint>>("outside");
    const QList<QPoint> body{{100, 60}, {10, 10}, {189, 109}};
    QTest::newRow("own radius") << makeMap({{"Radius", 10}}) << 0 << body << QList<QPoint>{{0, 0}, {199, 119}, {0, 119}};
    // An own radius of 0 beats the global 7 and keeps the corners. QWidget::mask() is an empty
    // region when none is set, so this row needs a real mask over the whole window.
    QTest::newRow("radius 0") << makeMap({{"Radius", 0}}) << 7 << (body + QList<QPoint>{{0, 0}, {199, 119}}) << QList<QPoint>{};
    QTest::newRow("global radius") << makeMap({{"X", 5}}) << 8 << body << QList<QPoint>{{0, 0}, {199, 0}};
    QTest::newRow("explicit -1 is global") << makeMap({{"Radius", -1}}) << 8 << body << QList<QPoint>{{0, 0}};
    // The picture's holes replace the round mask: 1, 0 stays although radius 10 would cut it. 196,
    // 116 is 49 and 29 tiles along, so it falls on the transparent pixel, while 5, 5 maps to
    // picture pixel 1, 1.
    QTest::newRow("tiled picture cuts transparent pixels")
        << makeMap({{"Image", m_holes}, {"Radius", 10}}) << 0 << QList<QPoint>{{1, 0}, {0, 1}, {5, 5}, {3, 3}}
        << QList<QPoint>{{0, 0}, {4, 0}, {4, 4}, {196, 116}};
    // Pixel 4, 4 tells the two masks apart: tiling would cut it, but it is about 8 pixels from the
    // arc's centre at 10, 10 and so within radius 10.
    QTest::newRow("stretched picture keeps the round mask")
        << makeMap({{"Image", m_holes}, {"Stretch", true}, {"Radius", 10}}) << 0 << QList<QPoint>{{4, 4}, {100, 60}}
        << QList<QPoint>{{0, 0}};
}

void TestDialog::mask()
{
    QFETCH(CDataValue, attributes);
    QFETCH(int, globalRadius);
    QFETCH(QList<QPoint>, inside);
    QFETCH(QList<QPoint>, outside);
    CDialog::m_ngRadius = globalRadius;
    CDataValue module = moduleFor("DLG", attributes);
    CDialog dialog("DLG", &module);
    dialog.resize(200, 120);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRegion region = dialog.mask();
    for (const QPoint &p : inside)
        QVERIFY2(region.contains(p), qPrintable(QStringLiteral("%1,%2 cut").arg(p.x()).arg(p.y())));
    for (const QPoint &p : outside)
        QVERIFY2(!region.contains(p), qPrintable(QStringLiteral("%1,%2 kept").arg(p.x()).arg(p.y())));
}

void TestDialog::placement_data()
{
    QTest::addColumn<CDataValue>("attributes");
    QTest::addColumn<bool>("withParent");
    QTest::addColumn<QPoint>("expected");  // (-1,-1): the desktop's centre
    const CDataValue size = makeMap({{"Width", 100}, {"Height", 60}});
    // A parent at 100, 100 of 400 by 300 and a dialog of 100 by 60 give x = 100 + (400 - 100) / 2
    // = 250 and y = 100 + (300 - 60) / 2 = 220.
    QTest::newRow("no position, parent") << size << true << QPoint(250, 220);
    // X and Y both 0 count as no position and centre the dialog; one value other than 0, as in the
    // next row, is enough to keep both.
    QTest::newRow("zero position, parent")
        << makeMap({{"X", 0}, {"Y", 0}, {"Width", 100}, {"Height", 60}}) << true << QPoint(250, 220);
    QTest::newRow("other position stays")
        << makeMap({{"X", 0}, {"Y", 3}, {"Width", 100}, {"Height", 60}}) << true << QPoint(0, 3);
    QTest::newRow("desktop") << size << false << QPoint(-1, -1);
}

void TestDialog::placement()
{
    QFETCH(CDataValue, attributes);
    QFETCH(bool, withParent);
    QFETCH(QPoint, expected);
    QDialog parent;
    parent.setGeometry(100, 100, 400, 300);
    CDataValue module = moduleFor("PLACED", attributes);
    CDialog dialog("PLACED", &module, withParent ? &parent : nullptr);
    if (expected == QPoint(-1, -1)) {
        const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
        expected = QPoint((desktop.width() - 100) / 2, (desktop.height() - 60) / 2);
    }
    QCOMPARE(dialog.pos(), expected);
}

void TestDialog::escAndAltF4()
{
    CDialog dialog("KEYS", nullptr);
    QSignalSpy esc(&dialog, &CDialog::onEsc);
    QSignalSpy altF4(&dialog, &CDialog::onAltF4);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    dialog.closeOnEsc(false);
    // With closing switched off the key emits onEsc and the dialog stays. At the end of this test,
    // with it switched on, Esc rejects the dialog and emits nothing, which is why the count is
    // still 1 there.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(esc.count(), 1);
    QVERIFY(dialog.isVisible());

    dialog.closeOnAltF4(false);
    QTest::keyClick(&dialog, Qt::Key_F4, Qt::AltModifier);
    QCOMPARE(altF4.count(), 1);
    QTest::keyClick(&dialog, Qt::Key_F4, Qt::AltModifier | Qt::ShiftModifier);
    QCOMPARE(altF4.count(), 1);
    QVERIFY(dialog.isVisible());

    // A close request while exactly Alt is held is refused, and only then.
    QTest::keyPress(&dialog, Qt::Key_Alt, Qt::AltModifier);
    // The refusal below depends on the modifier state Qt keeps for the application, so the test
    // first makes sure the simulated key press has reached it.
    QCOMPARE(QGuiApplication::keyboardModifiers(), Qt::KeyboardModifiers(Qt::AltModifier));
    QVERIFY(!dialog.close());
    QVERIFY(dialog.isVisible());
    // Alt is still held here, so it is the switch alone that lets this close through. The key is
    // released afterwards, or the later close with no modifier would still see Alt.
    dialog.closeOnAltF4(true);
    QVERIFY(dialog.close());
    QTest::keyRelease(&dialog, Qt::Key_Alt);

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.closeOnAltF4(false);
    QVERIFY(dialog.close());  // no modifier: closes

    dialog.show();
    dialog.closeOnEsc(true);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(esc.count(), 1);
}

void TestDialog::cornerResize_data()
{
    QTest::addColumn<CDataValue>("attributes");
    QTest::addColumn<QPoint>("grip");
    QTest::addColumn<bool>("maximised");
    QTest::addColumn<bool>("resizes");
    const CDataValue loose = makeMap({{"FixWindow", false}, {"Width", 200}, {"Height", 150}, {"X", 10}, {"Y", 10}});
    // At 200 by 150 the last pixel is 199, 149, so 189, 139 is 10 in on both axes and still in the
    // grip zone. One pixel more on either axis is outside it, whatever the other one says.
    QTest::newRow("10 pixels in") << loose << QPoint(189, 139) << false << true;
    QTest::newRow("11 pixels left") << loose << QPoint(188, 139) << false << false;
    QTest::newRow("11 pixels up") << loose << QPoint(189, 138) << false << false;
    QTest::newRow("fixed window") << makeMap({{"Width", 200}, {"Height", 150}, {"X", 10}, {"Y", 10}})
                                  << QPoint(195, 145) << false << false;
    QTest::newRow("maximised") << loose << QPoint(195, 145) << true << false;
}

void TestDialog::cornerResize()
{
    QFETCH(CDataValue, attributes);
    QFETCH(QPoint, grip);
    QFETCH(bool, maximised);
    QFETCH(bool, resizes);
    customTitle();
    CDataValue module = moduleFor("CORNER", attributes);
    CDialog dialog("CORNER", &module);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (maximised) {
        dialog.titleBar()->showMax();
        QVERIFY(dialog.titleBar()->isMaximize());
        // Maximising changes the size, so the dialog is put back to 200 by 150 to bring the grip
        // point into its corner again while the title bar still counts as maximised.
        dialog.resize(200, 150);
    }
    const QRect before = dialog.geometry();
    // A move with no button held only picks the cursor, which shows whether the point counts as a
    // grip before anything is dragged.
    mouse(&dialog, QEvent::MouseMove, grip, Qt::NoButton, Qt::NoButton);
    QCOMPARE(dialog.cursor().shape(), resizes ? Qt::SizeFDiagCursor : Qt::ArrowCursor);
    // Outwards from the corner to resize; inwards otherwise, since a move into the zone arms it.
    const QPoint delta = resizes ? QPoint(15, 7) : QPoint(-15, -7);
    mouse(&dialog, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    mouse(&dialog, QEvent::MouseMove, grip + delta, Qt::NoButton, Qt::LeftButton,
          dialog.mapToGlobal(grip) + delta);
    mouse(&dialog, QEvent::MouseButtonRelease, grip + delta, Qt::LeftButton, Qt::NoButton);
    if (resizes) {
        QCOMPARE(dialog.geometry(), QRect(before.topLeft(), before.size() + QSize(15, 7)));
    } else {
        QCOMPARE(dialog.size(), before.size());
        if (!maximised)  // the press away from the corner drags instead
            QTRY_COMPARE(dialog.pos(), before.topLeft() + delta);
    }
}

void TestDialog::dragPolicy()
{
    customTitle();
    // DragWindow false stops a drag by the body only; the title bar still moves the dialog until
    // setCanMove(false).
    CDataValue module = moduleFor("DRAG", makeMap({{"DragWindow", false}, {"X", 40}, {"Y", 50}, {"Width", 200}, {"Height", 150}}));
    CDialog dialog("DRAG", &module);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QPoint start = dialog.pos();
    const QPoint body(60, 80);
    mouse(&dialog, QEvent::MouseButtonPress, body, Qt::LeftButton, Qt::LeftButton);
    mouse(&dialog, QEvent::MouseMove, body + QPoint(30, 20), Qt::NoButton, Qt::LeftButton,
          dialog.mapToGlobal(body) + QPoint(30, 20));
    mouse(&dialog, QEvent::MouseButtonRelease, body, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(dialog.pos(), start);

    CTitleBar *bar = dialog.titleBar();
    const QPoint grip(50, 10);
    // Worked out once and reused for all events on the bar, since after the move the same spot on
    // it has another global position.
    const QPoint global = bar->mapToGlobal(grip);
    mouse(bar, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton, global);
    mouse(bar, QEvent::MouseMove, grip + QPoint(30, 20), Qt::NoButton, Qt::LeftButton, global + QPoint(30, 20));
    mouse(bar, QEvent::MouseButtonRelease, grip, Qt::LeftButton, Qt::NoButton, global + QPoint(30, 20));
    QTRY_COMPARE(dialog.pos(), start + QPoint(30, 20));

    bar->setCanMove(false);
    mouse(bar, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton, global);
    mouse(bar, QEvent::MouseMove, grip, Qt::NoButton, Qt::LeftButton, global + QPoint(90, 90));
    QCOMPARE(dialog.pos(), start + QPoint(30, 20));
}

void TestDialog::centerClamps_data()
{
    QTest::addColumn<QRect>("parentGeometry");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("expected");  // "clamped right-bottom", "centred", "desktop"
    QTest::newRow("inside") << QRect(100, 100, 400, 300) << QSize(200, 100) << "centred";
    // With the parent at the requested place, plain centring would put x at 600 to 899 and y at
    // 450 to 649, so this row needs a screen whose available area ends no further than 899 and
    // 649.
    QTest::newRow("past the bottom right") << QRect(700, 500, 100, 100) << QSize(300, 200) << "clamped right-bottom";
    // A dialog that cannot fit is held at the right and bottom edges, so its left and top run off
    // the area; the size is not reduced.
    QTest::newRow("larger than the area") << QRect(0, 0, 100, 100) << QSize(2000, 1500) << "clamped right-bottom";
    // Without a parent, negative positions are allowed: a desktop 800 wide gives x = (800 - 2000)
    // / 2 = -600.
    QTest::newRow("no parent, not clamped") << QRect() << QSize(2000, 1500) << "desktop";
}

void TestDialog::centerClamps()
{
    QFETCH(QRect, parentGeometry);
    QFETCH(QSize, size);
    QFETCH(QString, expected);
    QDialog parent;
    if (!parentGeometry.isNull()) {
        parent.setGeometry(parentGeometry);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
    }
    CDialog dialog("CENTRE", nullptr, parentGeometry.isNull() ? nullptr : &parent);
    dialog.resize(size);
    dialog.center();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The window system may place the shown parent elsewhere, so its real origin is used and not
    // the requested one.
    const QPoint origin = parent.mapToGlobal(QPoint(0, 0));
    if (expected == "centred") {
        QCOMPARE(dialog.pos(), QPoint(origin.x() + (parent.width() - size.width()) / 2,
                                      origin.y() + (parent.height() - size.height()) / 2));
    } else if (expected == "clamped right-bottom") {
        QCOMPARE(dialog.geometry().right(), area.right());
        QCOMPARE(dialog.geometry().bottom(), area.bottom());
        QCOMPARE(dialog.size(), size);
    } else {
        const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
        QCOMPARE(dialog.pos(), QPoint((desktop.width() - size.width()) / 2, (desktop.height() - size.height()) / 2));
    }
}

void TestDialog::titleBarLayout()
{
    QWidget host;
    // bar is declared after host, so it is destroyed first and takes itself out of host's
    // children. In the other order host would delete an object that lives on the stack.
    CTitleBar bar(&host);
    bar.setGeometry(0, 0, 400, 30);
    host.resize(400, 30);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QVERIFY(bar.GetTitleBarButton(2)->isHidden());
    QVERIFY(!bar.GetTitleBarButton(6));
    QVERIFY(!bar.GetTitleBarButton(-1));
    int lastX = -1;
    // The indices are listed from left to right as they should appear, so x has to rise at each
    // step; restore, index 2, is hidden and left out.
    for (int index : {5, 4, 3, 1, 0}) {  // skin, help, minimise, maximise, close
        QPushButton *button = bar.GetTitleBarButton(index);
        QCOMPARE(button->size(), QSize(24, 24));
        const int x = button->mapTo(&bar, QPoint(0, 0)).x();
        QVERIFY2(x > lastX, qPrintable(QString::number(index)));
        lastX = x;
    }
    // x = 23 is the last pixel of a 24 pixel button. At 394 it leaves pixels 395 to 399 free, a
    // right margin of 5.
    QCOMPARE(bar.GetTitleBarButton(0)->mapTo(&bar, QPoint(23, 0)).x(), 400 - 5 - 1);
    QVERIFY(bar.showIcon());
    bar.setIcon(QPixmap());
    QVERIFY(!bar.showIcon());
}

void TestDialog::maximiseRestore()
{
    CDialog dialog("MAX", nullptr);
    dialog.setGeometry(50, 60, 300, 200);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRect normal = dialog.geometry();
    CTitleBar *bar = dialog.titleBar();
    bar->headDoubleClick(nullptr);
    QVERIFY(bar->isMaximize());
    QCOMPARE(dialog.geometry(), QGuiApplication::primaryScreen()->availableGeometry());
    // isHidden() is asked because the title bar itself is hidden without a custom title, which
    // makes isVisible() false for every button in it. click() works on a hidden button too.
    QVERIFY(bar->GetTitleBarButton(1)->isHidden());
    QVERIFY(!bar->GetTitleBarButton(2)->isHidden());
    bar->GetTitleBarButton(2)->click();
    QVERIFY(!bar->isMaximize());
    QCOMPARE(dialog.geometry(), normal);
    QVERIFY(!bar->GetTitleBarButton(1)->isHidden());
    QVERIFY(bar->GetTitleBarButton(2)->isHidden());
}

void TestDialog::doubleClickRefused()
{
    CDialog dialog("REFUSE", nullptr);
    dialog.setGeometry(50, 60, 300, 200);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRect normal = dialog.geometry();
    CTitleBar *bar = dialog.titleBar();
    // Two separate conditions refuse the double click: resizing switched off, and a hidden
    // maximise button. Resizing is switched on again before the second, so that only the hidden
    // button can be the cause.
    bar->setCanResize(false);
    bar->headDoubleClick(nullptr);
    QVERIFY(!bar->isMaximize());
    QCOMPARE(dialog.geometry(), normal);
    bar->setCanResize(true);
    bar->GetTitleBarButton(1)->hide();
    bar->headDoubleClick(nullptr);
    QVERIFY(!bar->isMaximize());
    QCOMPARE(dialog.geometry(), normal);
}

void TestDialog::closeButton()
{
    CDialog dialog("CLOSE", nullptr);
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // In a CDialog the button ends in a rejection, with its signal and result; under the plain
    // QWidget further down it just closes the window.
    dialog.titleBar()->GetTitleBarButton(0)->click();
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());

    QWidget plain;
    CTitleBar bar(&plain);
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    bar.GetTitleBarButton(0)->click();
    QVERIFY(!plain.isVisible());
}

void TestDialog::globalLook()
{
    const QString icon = m_holes;
    CDataValue first = makeMap({{"DialogGlobalParam",
                                 makeMap({{"CustomTitle", true}, {"Radius", 6}, {"ShowHelpButton", true},
                                          {"ShowMaxButton", false}, {"CloseHover", "ch.png"},
                                          {"MinNormal", "mn.png"}, {"MinHover", "mh.png"},
                                          {"GlobalIcon", icon}, {"TitleColor", "123456"}})}});
    CDialog::setTitleButtonImage(first);
    QCOMPARE(CDialog::m_ngRadius, 6);
    // Each list holds the pictures for normal, hover, pressed and disabled in that order. A
    // missing key leaves an empty string in its place, so the positions do not shift.
    QCOMPARE(CDialog::m_lstImage[0], QStringList({"", "ch.png", "", ""}));
    QCOMPARE(CDialog::m_lstImage[3], QStringList({"mn.png", "mh.png", "", ""}));
    const bool shown[6] = {true, false, false, true, true, false};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(CDialog::m_bShowTitleButton[i], shown[i]);

    CDialog dialog("LOOK", nullptr);
    CTitleBar *bar = dialog.titleBar();
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(bar->isHidden());  // CustomTitleShow not given
    QVERIFY(!bar->GetTitleBarButton(0)->isHidden());
    QVERIFY(bar->GetTitleBarButton(1)->isHidden());
    QVERIFY(!bar->GetTitleBarButton(3)->isHidden());
    QVERIFY(bar->GetTitleBarButton(4)->isHidden());  // help always starts hidden
    QVERIFY(bar->GetTitleBarButton(5)->isHidden());
    // Close: no normal picture, so the standard icon stays; minimise takes its pictures.
    QVERIFY(bar->GetTitleBarButton(0)->styleSheet().isEmpty());
    QVERIFY(bar->GetTitleBarButton(3)->styleSheet().contains("url(mn.png)"));
    QVERIFY(bar->showIcon());

    // A second fill without the keys keeps the members of the second table.
    CDataValue second = makeMap({{"DialogGlobalParam", makeMap({{"CustomTitleShow", true}})}});
    CDialog::setTitleButtonImage(second);
    QCOMPARE(CDialog::m_ngRadius, 6);
    QVERIFY(CDialog::m_bCustomTitle);
    QCOMPARE(CDialog::m_strGlobalIcon, icon);
    // The picture lists and button flags are rebuilt on this fill: the minimise pictures are gone,
    // and maximise, off in the first map, is back to on. The radius, the custom title and the icon
    // keep their values.
    QCOMPARE(CDialog::m_lstImage[3], QStringList({"", "", "", ""}));
    QVERIFY(CDialog::m_bShowTitleButton[1]);
    CDialog later("LOOK2", nullptr);
    QVERIFY(!later.titleBar()->isHidden());

    // Without a custom title the title bar hides and the frame comes back.
    CDialog::m_bCustomTitle = false;
    // m_bCustomTitleShow is still true at this point, so m_bCustomTitle being false is enough to
    // hide the bar.
    CDialog framed("FRAMED", nullptr);
    QVERIFY(!(framed.windowFlags() & Qt::FramelessWindowHint));
    QVERIFY(framed.titleBar()->isHidden());
}

void TestDialog::globalLookFirstMapAndNull()
{
    // Depth first in stored order: the nested map comes before the later top-level one.
    CDataValue tree = makeMap({{"Outer", makeMap({{"DialogGlobalParam", makeMap({{"Radius", 3}})}})},
                               {"DialogGlobalParam", makeMap({{"Radius", 9}})}});
    CDialog::setTitleButtonImage(tree);
    QCOMPARE(CDialog::m_ngRadius, 3);
    CDataValue none = makeMap({{"Other", 1}});
    CDialog::setTitleButtonImage(none);
    CDataValue nullTree;
    CDialog::setTitleButtonImage(nullTree);
    // Neither a tree with no DialogGlobalParam nor a null tree resets the look: the radius 3
    // stays, and the list keeps its four entries from the first fill.
    QCOMPARE(CDialog::m_ngRadius, 3);
    QCOMPARE(CDialog::m_lstImage[0].size(), 4);
}

void TestDialog::titleFromGlobalId()
{
    CDialog dialog("TITLED", nullptr);
    dialog.setTitle("Plain", Qt::AlignLeft);
    QCOMPARE(dialog.windowTitle(), QString("Plain"));
    dialog.refreshLanguage();  // no own and no global ID: unchanged
    QCOMPARE(dialog.windowTitle(), QString("Plain"));
    CDialog::m_strGlobalTitle = "IDS_GLOBAL_TITLE";
    dialog.refreshLanguage();
    QCOMPARE(dialog.windowTitle(), QString("IDS_GLOBAL_TITLE"));
    CDialog::m_strGlobalTitle = "IDS_OTHER";
    dialog.refreshLanguage();  // the global ID became its own
    QCOMPARE(dialog.windowTitle(), QString("IDS_GLOBAL_TITLE"));
}

void TestDialog::operationsKeepFlags()
{
    CDialog dialog("OPS", nullptr);
    using Op = void (CDialog::*)();
    using Sig = void (CDialog::*)();
    // Each operation is paired with the signal it has to emit. The spy is made anew for each pair,
    // so the count of 1 belongs to that operation alone.
    const QList<QPair<Op, Sig>> pairs{{&CDialog::okOperation, &CDialog::onOK},
                                      {&CDialog::cancelOperation, &CDialog::onCancel},
                                      {&CDialog::showOperation, &CDialog::onShow},
                                      {&CDialog::hideOperation, &CDialog::onHide},
                                      {&CDialog::closeOperation, &CDialog::onClose},
                                      {&CDialog::resetTrayOperation, &CDialog::onResetTray}};
    dialog.setCancelSuccess(false);
    for (const auto &pair : pairs) {
        QSignalSpy spy(&dialog, pair.second);
        (dialog.*pair.first)();
        QCOMPARE(spy.count(), 1);
    }
    QVERIFY(dialog.isOKSuccess());
    QVERIFY(!dialog.isCancelSuccess());
    QVERIFY(dialog.isShowSuccess());
    QVERIFY(dialog.isHideSuccess());
}

// A picture replaces the window flags once; a parented dialog must stay a window.
void TestDialog::pictureKeepsWindowType()
{
    QDialog parent;
    CDataValue module = moduleFor("PIC", makeMap({{"Image", m_holes}}));
    CDialog child("PIC", &module, &parent);
    QVERIFY(child.isWindow());
    QCOMPARE(child.windowType(), Qt::Dialog);
    QVERIFY(child.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(child.windowFlags() & Qt::WindowSystemMenuHint);

    CDialog alone("PIC", &module);
    QVERIFY(alone.isWindow());
    QCOMPARE(alone.windowFlags() & ~Qt::WindowType_Mask,
             Qt::WindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint));
    // Qt::Window is 1 and Qt::Dialog is 3. Comparing the type bits with their Window bit alone
    // passes for 0 and 1 and fails for 3, so without a parent the dialog type has to be gone.
    QCOMPARE(alone.windowFlags() & Qt::WindowType_Mask, Qt::WindowFlags(Qt::Widget) | (alone.windowFlags() & Qt::Window));
}

void TestDialog::painting_data()
{
    QTest::addColumn<CDataValue>("attributes");
    QTest::addColumn<QString>("globalColour");
    QTest::addColumn<QString>("checks");  // "x,y=RRGGBB ..."; "-" for the palette's own colour
    QTest::newRow("own colour") << makeMap({{"Color", "FF0000"}}) << "00FF00" << "5,40=FF0000 190,110=FF0000";
    QTest::newRow("global colour") << makeMap({{"X", 1}}) << "00FF00" << "5,40=00FF00";
    QTest::newRow("nothing") << makeMap({{"X", 1}}) << "" << "5,40=-";
    // The points avoid the transparent pixel: 1, 40 maps to picture pixel 1, 0 and 101, 41 to 1,
    // 1.
    QTest::newRow("tiled picture") << makeMap({{"Image", m_holes}, {"Color", "0000FF"}}) << ""
                                   << "1,40=FF0000 101,41=FF0000";
    // With Stretch the picture is drawn once at its own 4 by 4 size: 3, 3 is its last pixel, and
    // 5, 5 already shows the palette, not the global colour.
    QTest::newRow("picture once") << makeMap({{"Image", m_holes}, {"Stretch", true}}) << "00FF00"
                                  << "1,1=FF0000 3,3=FF0000 5,5=- 100,60=-";
}

void TestDialog::painting()
{
    QFETCH(CDataValue, attributes);
    QFETCH(QString, globalColour);
    QFETCH(QString, checks);
    CDialog::m_strGlobalColor = globalColour;
    CDataValue module = moduleFor("PAINT", attributes);
    CDialog dialog("PAINT", &module);
    dialog.resize(200, 120);
    // grab() renders the dialog without showing it. The points are used as image pixels, which
    // holds for a device pixel ratio of 1.
    const QImage image = dialog.grab().toImage();
    const QRgb palette = dialog.palette().color(QPalette::Window).rgb() & 0xFFFFFF;
    for (const QString &check : checks.split(' ')) {
        const QStringList parts = check.split('=');
        const QStringList xy = parts.first().split(',');
        const QRgb expected = parts.last() == "-" ? palette : parts.last().toUInt(nullptr, 16);
        QCOMPARE(image.pixel(xy.first().toInt(), xy.last().toInt()) & 0xFFFFFF, expected);
    }
}

void TestDialog::titleButtonPictures()
{
    QImage picture(20, 18, QImage::Format_ARGB32);
    picture.fill(Qt::gray);
    const QString normal = m_dir.filePath("normal.png");
    QVERIFY(picture.save(normal));
    QWidget host;
    CTitleBar bar(&host);
    QPushButton *close = bar.GetTitleBarButton(0);
    // The comparison is on the whole string, so the runs of 33 and 34 spaces count. Four pictures
    // make five rules, because the pressed one also serves the checked state.
    const auto rules = [](const QString &n, const QString &h, const QString &p, const QString &d) {
        return QString(33, ' ') + "QPushButton{border-image:url(" + n + ");}" + QString(34, ' ')
             + "QPushButton:hover:!pressed{border-image:url(" + h + ");}" + QString(34, ' ')
             + "QPushButton:hover:pressed{border-image:url(" + p + ");}" + QString(34, ' ')
             + "QPushButton:checked{border-image:url(" + p + ");}" + QString(34, ' ')
             + "QPushButton:!enabled{border-image:url(" + d + ");}";
    };
    bar.setButtonImage(0, {normal, "h1.png", "p1.png", "d1.png"});
    // A second call adds its rules after the first ones instead of replacing them; with equal
    // selectors the later rule wins in a style sheet.
    bar.setButtonImage(0, {normal, "h2.png", "p2.png", "d2.png"});
    QCOMPARE(close->styleSheet(), rules(normal, "h1.png", "p1.png", "d1.png") + rules(normal, "h2.png", "p2.png", "d2.png"));
    // Of the four names only the normal picture was written to disk, so the size 20 by 18 comes
    // from it. An icon size of 0 keeps any icon from showing over the picture.
    QCOMPARE(close->size(), QSize(20, 18));
    QCOMPARE(close->iconSize(), QSize(0, 0));

    QPushButton *max = bar.GetTitleBarButton(1);
    bar.setButtonImage(1, {"missing.png", "h.png"});  // not four: only sized, by an unreadable picture
    QVERIFY(max->styleSheet().isEmpty());
    QCOMPARE(max->maximumSize(), QSize(0, 0));
    // An index past the last button and an empty list are both ignored; button 3 keeps its plain
    // look and its 24 by 24 size.
    bar.setButtonImage(6, {normal, normal, normal, normal});
    bar.setButtonImage(3, {});
    QVERIFY(bar.GetTitleBarButton(3)->styleSheet().isEmpty());
    QCOMPARE(bar.GetTitleBarButton(3)->size(), QSize(24, 24));
}

QTEST_MAIN(TestDialog)
#include "tst_skinkit_dialog.moc"
