// The tray pop-up: size, placement on an injected screen, the list of shown pop-ups and the hide timer.
#include <CLabel.h>
#include <CMPopupWindow.h>
#include <CTitleBar.h>

#include <QtGui/QScreen>
#include <QtTest/QtTest>
#include <QtWidgets/QPushButton>

namespace {

// Drives the tray pop-up through CMPopupTrayMessage and then inspects the window that the static
// list m_lstWindow holds last. The list, the screen provider and the hide interval are static and
// outlive a test, so init installs a fixed screen before each test and cleanup puts the shared
// state back. Tests fetch the pop-up again after each call, because a new call destroys the
// previous one.
CMPopupWindow *lastShown()
{
    // The list holds guarded pointers, so the result is also null when the last entry's window has
    // been deleted.
    return CMPopupWindow::m_lstWindow.isEmpty() ? nullptr : CMPopupWindow::m_lstWindow.last().data();
}

} // namespace

class TestPopup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(CMPopupWindow::hideInterval(), 10000); }

    void init()
    {
        // The available area starts at 22, not 0, so a placement that ignores its top gives a
        // wrong y.
        CMPopupWindow::setScreenProvider([]() {
            CMPopupScreen screen;
            screen.desktopWidth = 1280;
            screen.available = QRect(0, 22, 1280, 730);
            return screen;
        });
    }

    void cleanup()
    {
        if (CMPopupWindow *shown = lastShown())
            shown->clearWindowList();
        // An empty provider selects the primary screen again, which defaultScreenIsPrimary relies
        // on.
        CMPopupWindow::setScreenProvider({});
        CMPopupWindow::setHideInterval(10000);
    }

    void sizeAndPlacement_data()
    {
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QRect>("geometry");
        // Right edge at the desktop width, bottom at the end of the available area: x = 1280 - 300
        // = 980, y = 22 + 730 - 120 = 632.
        QTest::newRow("given size") << QSize(300, 120) << QRect(980, 632, 300, 120);
        QTest::newRow("invalid size") << QSize() << QRect(1080, 552, 200, 200);
        // One negative side makes the whole QSize invalid, so the width of 300 is dropped too and
        // 200 x 200 is used.
        QTest::newRow("one side negative") << QSize(300, -1) << QRect(1080, 552, 200, 200);
    }

    void sizeAndPlacement()
    {
        QFETCH(QSize, requested);
        QFETCH(QRect, geometry);
        CMPopupTrayMessage(QStringLiteral("New message"), requested);
        CMPopupWindow *popup = lastShown();
        QVERIFY(popup);
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->geometry(), geometry);
        QCOMPARE(popup->getLabel()->text(), QStringLiteral("New message"));
        QCOMPARE(popup->getLabel()->alignment(), Qt::AlignCenter);
    }

    void titleBarHasOnlyClose()
    {
        CMPopupTrayMessage(QStringLiteral("x"), QSize());
        CTitleBar *bar = lastShown()->titleBar();
        QVERIFY(bar);
        for (int index : {1, 2, 3})
            QVERIFY(bar->GetTitleBarButton(index)->isHidden());
        QVERIFY(!bar->canMove());
        QVERIFY(!bar->canResize());
        QVERIFY(!bar->showIcon());
    }

    void secondCallDestroysFirst()
    {
        CMPopupTrayMessage(QStringLiteral("first"), QSize());
        QPointer<CMPopupWindow> first = lastShown();
        CMPopupTrayMessage(QStringLiteral("second"), QSize());
        // No event loop runs between the calls, so the first pop-up must be deleted directly, not
        // through deleteLater.
        QVERIFY(first.isNull());
        QCOMPARE(CMPopupWindow::m_lstWindow.size(), 1);
        QCOMPARE(lastShown()->getLabel()->text(), QStringLiteral("second"));
        QVERIFY(lastShown()->isVisible());
        auto *timer = lastShown()->findChild<QTimer *>();
        QVERIFY(timer);
        QCOMPARE(timer->interval(), 10000);
        QVERIFY(timer->isActive());
    }

    void hiddenAfterTimeoutUntilNextCall()
    {
        // Set before the call so that the new pop-up's timer runs for 20 ms instead of 10 seconds.
        CMPopupWindow::setHideInterval(20);
        CMPopupTrayMessage(QStringLiteral("short"), QSize());
        QPointer<CMPopupWindow> popup = lastShown();
        QPointer<QTimer> timer = popup->findChild<QTimer *>();
        QVERIFY(timer);
        QTRY_VERIFY(!popup->isVisible());
        // The timer goes after its own signal has returned; the pop-up stays listed.
        QTRY_VERIFY(timer.isNull());
        QVERIFY(popup);
        QCOMPARE(CMPopupWindow::m_lstWindow.size(), 1);
        CMPopupTrayMessage(QStringLiteral("next"), QSize());
        QVERIFY(popup.isNull());
    }

    void popupDestroyedElsewhereIsSkipped()
    {
        CMPopupTrayMessage(QStringLiteral("one"), QSize());
        delete lastShown();
        // Deleting the window leaves its entry behind as a null pointer; the next call has to skip
        // it and still end with one entry.
        QCOMPARE(CMPopupWindow::m_lstWindow.size(), 1);
        CMPopupTrayMessage(QStringLiteral("two"), QSize());
        QCOMPARE(CMPopupWindow::m_lstWindow.size(), 1);
        QCOMPARE(lastShown()->getLabel()->text(), QStringLiteral("two"));
    }

    void defaultScreenIsPrimary()
    {
        CMPopupWindow::setScreenProvider({});
        CMPopupTrayMessage(QStringLiteral("x"), QSize(100, 50));
        const QScreen *screen = QGuiApplication::primaryScreen();
        const QRect available = screen->availableGeometry();
        // x comes from the whole virtual desktop, y from the available area. Top plus height is
        // used because QRect::bottom() is one less.
        QCOMPARE(lastShown()->geometry(),
                 QRect(screen->virtualGeometry().width() - 100, available.top() + available.height() - 50, 100, 50));
    }
};

QTEST_MAIN(TestPopup)
#include "tst_skinwidgets_popup.moc"
