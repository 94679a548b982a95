// The five panels and their pages: selecting, refusing to leave and replaying, placing and fitting
// pages, and the titles pages get from where they sit.
#include "ShellTestWorld.h"

#include <CButton.h>
#include <CObjectFactory.h>
#include <CZULPageGroup.h>
#include <CSingleButton.h>
#include <CZULFunctionLabel.h>
#include <CZULTitleLabel.h>
#include <CZULWidget.h>
#include <MessageCenter.h>

#include <QtCore/QScopeGuard>
#include <QtTest/QtTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>

#include <memory>

namespace {
// The cast gives null for a control that is not a button, and callers use the result unchecked, so
// pass only the indexes 0 to 4.
QAbstractButton *panelButton(int index)
{
    return ShellTestWorld::control<QAbstractButton>(ShellTestWorld::panelButtonId(index));
}

// Takes the first scroll area found below the panel body. It exists whether or not the shown page
// scrolls, since a page that fits leaves it hidden instead of removed.
QScrollArea *pageArea(int index)
{
    return ShellTestWorld::control(ShellTestWorld::panelBodyId(index))->findChild<QScrollArea *>();
}

// The go-ahead a page gives once it can be left. The value must not be null:
// refusedPanelChangeIsReplayed shows that a null request replays nothing.
void changePage()
{
    ShellTestWorld::invoke("MODULE_MESSAGE_TAB_CHANGEPAGE", CDataValue(1));
}
} // namespace

// The slots run in the order written and share one window, so the shown panel and page carry over
// from test to test. A test that needs a certain page selects it first, and one that makes the
// veto page refuse must end with the refusal lifted, or later tests could not leave that page.
class TestMainWindowNavigation : public QObject
{
    Q_OBJECT
    ShellTestWorld m_world;

    // The fixture knows its pages by the id of their button, not by an id of the page.
    QWidget *fixturePage(const char *button) const { return m_world.fixture->page(QString::fromLatin1(button)); }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_world.start(&error), qPrintable(error));
        m_world.dialog()->show();
        // isVisible() is true only when all parents are shown too, so the page checks below need
        // the window on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_world.dialog()));
    }

    // Every hand-over ends on the DEVICE panel, whichever panel received the page.
    void pagesArrivedAndDeviceIsShown()
    {
        // start() has put pages into the panels 0, 1 and 2 by now, and the window still shows
        // panel 2.
        QCOMPARE(ShellTestWorld::shownPanel(), 2);
        QVERIFY(panelButton(2)->isChecked());
        auto *extra = new CSingleButton("PROBE_HELP_BUTTON", nullptr);
        auto *page = new CZULWidget("PROBE_HELP_PAGE", nullptr);
        page->resize(300, 200);
        extra->setWidget(page);
        // Panel 2 is left first; otherwise the return to it after the hand-over would prove
        // nothing.
        ShellTestWorld::selectPage(4, QStringLiteral("PLUGINMAIN_ABOUTBUTTON"));
        QCOMPARE(ShellTestWorld::shownPanel(), 4);
        CDataValue data;
        data.addressMapSet("Index", 4);
        // The button travels as a bare address inside the message, so it has to be alive while the
        // message is handled.
        data.addressMapSet("Button", static_cast<const void *>(extra));
        ShellTestWorld::invoke("MODULE_MESSAGE_MAINPLUGIN_ADDWIDGET", data);
        QCOMPARE(ShellTestWorld::shownPanel(), 2);
        QCOMPARE(page->parentWidget(), ShellTestWorld::control(ShellTestWorld::panelBodyId(4)));
        // A page just handed over sits at x 149, while the page area starts at 148. Selecting a
        // page that fits moves it to the area's own position, as pagesFitOrScroll checks.
        QCOMPARE(page->pos(), QPoint(149, 0));
        // A page handed over under a single button gets the panel's and the button's titles.
        QCOMPARE(page->titleLabel()->text().contains(QStringLiteral("Help")), true);
    }

    // The navigator column and the page area beside it, from the body's own size.
    void panelBodyGeometry()
    {
        for (int i = 0; i < 5; ++i) {
            QWidget *body = ShellTestWorld::control(ShellTestWorld::panelBodyId(i));
            const int w = body->width();
            const int h = body->height();
            // The column starts at x 1 and is 147 wide, so it ends at 148, where the page area
            // begins. It reaches the bottom of the body (12 + h - 12 = h), while the area stops
            // one pixel short of it.
            QCOMPARE(body->findChild<CZULPageGroup *>()->geometry(), QRect(1, 12, 147, h - 12));
            QCOMPARE(pageArea(i)->geometry(), QRect(148, 0, w - 148, h - 1));
        }
    }

    // A panel button reads its own key from the "Attribute" map and has nothing to read without one.
    void panelButtonSkin()
    {
        // Three levels: the button's id, then "Attribute", then the key. The bare button has an
        // entry of its own but no "Attribute" in it. The buttons get the address of this map, so
        // it is declared before them and outlives them.
        CDataValue nodes(VALUE_TYPE_MAP);
        CDataValue entry(VALUE_TYPE_MAP);
        CDataValue attributes(VALUE_TYPE_MAP);
        attributes.mapSet("PanelNameID", CDataValue("IDS_PROBE"));
        entry.mapSet("Attribute", attributes);
        nodes.mapSet("PROBE_PANEL_BUTTON", entry);
        nodes.mapSet("PROBE_BARE_BUTTON", CDataValue(VALUE_TYPE_MAP));
        std::unique_ptr<QObject> skinned(
            CObjectFactory::getInstance()->createObject("CPanelButton", "PROBE_PANEL_BUTTON", &nodes, nullptr));
        std::unique_ptr<QObject> bare(
            CObjectFactory::getInstance()->createObject("CPanelButton", "PROBE_BARE_BUTTON", &nodes, nullptr));
        // createObject() returns a QObject, and loadSkin() belongs to CCoreBase, hence the cast
        // across the two bases.
        QVERIFY(dynamic_cast<CCoreBase *>(skinned.get())->loadSkin());
        QVERIFY(!dynamic_cast<CCoreBase *>(bare.get())->loadSkin());
        auto *button = qobject_cast<QAbstractButton *>(skinned.get());
        QVERIFY(button->isCheckable() && button->autoExclusive() && !button->isChecked());
    }

    void indexesOutsideThePanelsDoNothing()
    {
        // The status page is not the default page of panel 3, so a bad index that merely selected
        // the panel afresh would show up as well.
        ShellTestWorld::selectPage(3, QStringLiteral("PLUGINMAIN_STATUSBUTTON"));
        QCOMPARE(ShellTestWorld::shownPanel(), 3);
        ShellTestWorld::selectPage(7, QStringLiteral("PLUGINMAIN_ABOUTBUTTON"));
        ShellTestWorld::selectPage(-1, QStringLiteral("PLUGINMAIN_ABOUTBUTTON"));
        QCOMPARE(ShellTestWorld::shownPanel(), 3);
        QVERIFY(ShellTestWorld::control("PLUGINMAIN_STATUSPAGE")->isVisible());
        auto *extra = new CSingleButton("PROBE_NOWHERE_BUTTON", nullptr);
        CDataValue data;
        data.addressMapSet("Index", -1);
        data.addressMapSet("Button", static_cast<const void *>(extra));
        ShellTestWorld::invoke("MODULE_MESSAGE_MAINPLUGIN_ADDWIDGET", data);
        // A valid hand-over would have jumped to panel 2; the refused one leaves the panel alone.
        QCOMPARE(ShellTestWorld::shownPanel(), 3);
        QVERIFY(!extra->parentWidget());
        // The window did not take the button, which still has no parent, so the test has to delete
        // it.
        delete extra;
    }

    // Folder tabs: the chosen one on top, the others overlapping towards it.
    void raiseOrder_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QList<int>>("order");
        // Listed from bottom to top. Buttons left of the chosen one rise from left to right, those
        // right of it from right to left, and the chosen one comes last: for 2 that is 0, 1, then
        // 4, 3, then 2.
        QTest::newRow("0") << 0 << QList<int>{4, 3, 2, 1, 0};
        QTest::newRow("2") << 2 << QList<int>{0, 1, 4, 3, 2};
        QTest::newRow("3") << 3 << QList<int>{0, 1, 2, 4, 3};
        QTest::newRow("4") << 4 << QList<int>{0, 1, 2, 3, 4};
    }

    // Qt moves a raised widget to the end of its parent's child list, so the order of children()
    // is the stacking order.
    void raiseOrder()
    {
        QFETCH(int, index);
        QFETCH(QList<int>, order);
        // Each row picks a panel other than the one shown, so the click is a real change and not
        // the second click tested below.
        panelButton(index)->click();
        QCOMPARE(ShellTestWorld::shownPanel(), index);
        const QObjectList stack = panelButton(0)->parentWidget()->children();
        QList<int> raised;
        for (QObject *child : stack) {
            // The parent may have other children; only the five panel buttons count for the order.
            for (int i = 0; i < 5; ++i) {
                if (child == panelButton(i))
                    raised.append(i);
            }
        }
        QCOMPARE(raised, order);
    }

    void secondClickShowsTheDefaultPageAgain()
    {
        ShellTestWorld::selectPage(3, QStringLiteral("PLUGINMAIN_STATUSBUTTON"));
        QVERIFY(ShellTestWorld::control("PLUGINMAIN_STATUSPAGE")->isVisible());
        // Panel 3 is already shown, so this click changes no panel but takes it from the status
        // page back to its default page.
        panelButton(3)->click();
        QVERIFY(ShellTestWorld::control("PLUGINMAIN_STARTUPPAGE")->isVisible());
        QVERIFY(ShellTestWorld::control("PLUGINMAIN_STATUSPAGE")->isHidden());
    }

    // The device panel's default page is none of the fixture's: the entry a page marked by itself
    // (as the SMS page marks its inbox) is the one shown when the panel is selected.
    void panelShowsThePageOfTheEntryItMarks()
    {
        ShellTestWorld::selectPage(2, QStringLiteral("FIXTURE_VETO_BUTTON"));
        panelButton(3)->click();
        // setChecked() marks the entry without the clicked signal a user's click would send, and
        // it happens while the panel is out of view.
        ShellTestWorld::control<QAbstractButton>(QStringLiteral("FIXTURE_PLAIN_BUTTON"))->setChecked(true);
        panelButton(2)->click();
        QCOMPARE(ShellTestWorld::shownPanel(), 2);
        QVERIFY(fixturePage("FIXTURE_PLAIN_BUTTON")->isVisible());
        QVERIFY(fixturePage("FIXTURE_VETO_BUTTON")->isHidden());
    }

    void settingsPageTitleHasThreeParts()
    {
        auto *startUp = ShellTestWorld::control<CZULWidget>("PLUGINMAIN_STARTUPPAGE");
        QCOMPARE(startUp->titleLabel()->text(), QStringLiteral("Setup | General | Start-up"));
        auto *status = ShellTestWorld::control<CZULWidget>("PLUGINMAIN_STATUSPAGE");
        // The status entry has no group title between panel and entry, so its title has two parts.
        QCOMPARE(status->titleLabel()->text(), QStringLiteral("Setup | Status"));
    }

    // The refused click must leave panel, button and page as they were, yet be remembered until
    // the go-ahead arrives.
    void refusedPanelChangeIsReplayed()
    {
        ShellTestWorld::selectPage(2, QStringLiteral("FIXTURE_VETO_BUTTON"));
        QWidget *veto = fixturePage("FIXTURE_VETO_BUTTON");
        QVERIFY(veto->isVisible());
        m_world.fixture->setRefusing(true);
        panelButton(3)->click();
        QCOMPARE(ShellTestWorld::shownPanel(), 2);
        QVERIFY(panelButton(2)->isChecked());
        // The buttons exclude each other, so the click itself had checked button 3; the window has
        // to move the mark back to button 2.
        QVERIFY(!panelButton(3)->isChecked());
        QVERIFY(veto->isVisible());

        // A null request replays nothing; the page's own go-ahead does.
        ShellTestWorld::invokeNull("MODULE_MESSAGE_TAB_CHANGEPAGE");
        QCOMPARE(ShellTestWorld::shownPanel(), 2);
        // The replay leaves the veto page once more, so the refusal must be lifted before the
        // go-ahead.
        m_world.fixture->setRefusing(false);
        changePage();
        QCOMPARE(ShellTestWorld::shownPanel(), 3);
        QVERIFY(panelButton(3)->isChecked());
        QVERIFY(ShellTestWorld::control("PLUGINMAIN_STARTUPPAGE")->isVisible());
    }

    // The same refusal inside one panel: here the navigator's mark, not the panel button, has to
    // return to the page that stays.
    void refusedPageChangeIsReplayed()
    {
        ShellTestWorld::selectPage(2, QStringLiteral("FIXTURE_VETO_BUTTON"));
        QWidget *veto = fixturePage("FIXTURE_VETO_BUTTON");
        QWidget *plain = fixturePage("FIXTURE_PLAIN_BUTTON");
        m_world.fixture->setRefusing(true);
        ShellTestWorld::control<QAbstractButton>("FIXTURE_PLAIN_BUTTON")->click();
        QVERIFY(veto->isVisible());
        QVERIFY(plain->isHidden());
        QVERIFY(ShellTestWorld::control<QAbstractButton>("FIXTURE_VETO_BUTTON")->isChecked());
        m_world.fixture->setRefusing(false);
        // No panel change is pending: every panel replays its pending page.
        changePage();
        QVERIFY(plain->isVisible());
        QVERIFY(veto->isHidden());
        // The pending change was used up by the first go-ahead; a second one must not move
        // anything.
        changePage();
        QVERIFY(plain->isVisible());
    }

    void pagesFitOrScroll_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("scrolled");
        QTest::addColumn<int>("horizontal");
        QTest::addColumn<int>("vertical");
        // The policies of this row are not looked at, because the test returns before it reaches
        // them.
        QTest::newRow("fits") << "FIXTURE_USAGE_BUTTON" << false << 0 << 0;
        // A bar is allowed only in the direction in which the page is larger than the area.
        QTest::newRow("too wide") << "FIXTURE_WIDE_BUTTON" << true << int(Qt::ScrollBarAsNeeded)
                                  << int(Qt::ScrollBarAlwaysOff);
        QTest::newRow("too tall") << "FIXTURE_TALL_BUTTON" << true << int(Qt::ScrollBarAlwaysOff)
                                  << int(Qt::ScrollBarAsNeeded);
        QTest::newRow("too big") << "FIXTURE_BIG_BUTTON" << true << int(Qt::ScrollBarAsNeeded)
                                 << int(Qt::ScrollBarAsNeeded);
    }

    void pagesFitOrScroll()
    {
        QFETCH(QString, button);
        QFETCH(bool, scrolled);
        QFETCH(int, horizontal);
        QFETCH(int, vertical);
        // Only the usage page lives in panel 0; the three oversized ones are in panel 1.
        const int panel = button == QLatin1String("FIXTURE_USAGE_BUTTON") ? 0 : 1;
        ShellTestWorld::selectPage(panel, button);
        QWidget *page = m_world.fixture->page(button);
        QScrollArea *area = pageArea(panel);
        QVERIFY(page->isVisible());
        QCOMPARE(!area->isHidden(), scrolled);
        if (!scrolled) {
            // A page that fits stays a direct child of the body, in the place of the hidden area;
            // an oversized one is moved into the area as its widget.
            QCOMPARE(page->parentWidget(), ShellTestWorld::control(ShellTestWorld::panelBodyId(panel)));
            QCOMPARE(page->pos(), area->pos());
            return;
        }
        QCOMPARE(area->widget(), page);
        QCOMPARE(int(area->horizontalScrollBarPolicy()), horizontal);
        QCOMPARE(int(area->verticalScrollBarPolicy()), vertical);
        // The large scroll-bar look (18 pixels thick) reaches the bars themselves.
        QScrollBar *bar = area->verticalScrollBar();
        QCOMPARE(bar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar), 18);
    }

    // Under the application's style sheet a page keeps the application's look when it scrolls: the
    // scroll-bar look reaches the bars only, never the controls of the page in the area.
    void scrolledPagesKeepTheApplicationLook()
    {
        const QString sheet = qApp->styleSheet();
        // A failed check returns from the slot at once, so the old sheet is put back by a guard
        // and not by a last line.
        auto restore = qScopeGuard([&] { qApp->setStyleSheet(sheet); });
        qApp->setStyleSheet(QStringLiteral("QLabel{color:#123456;}"));
        // Made after the sheet is set and without a parent, so its style is the one the
        // application hands out. The buttons on the pages must have the very same style object.
        QPushButton reference;
        for (const char *id : {"FIXTURE_USAGE_BUTTON", "FIXTURE_BIG_BUTTON"}) {
            QWidget *page = m_world.fixture->page(QString::fromLatin1(id));
            // Added before the page is selected: Qt keeps a child hidden when it is added to a
            // parent already visible.
            auto *button = new QPushButton(QStringLiteral("plain"), page);
            ShellTestWorld::selectPage(QByteArray(id) == "FIXTURE_USAGE_BUTTON" ? 0 : 1, QString::fromLatin1(id));
            // Deletes the probe button at the end of each round, also after a failed check, and so
            // leaves the fixture page unchanged.
            const std::unique_ptr<QPushButton> owned(button);
            QVERIFY(button->isVisible());
            QVERIFY2(button->style() == reference.style(), id);
        }
        QScrollBar *bar = pageArea(1)->verticalScrollBar();
        QCOMPARE(bar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar), 18);
    }
};

// The main() made here creates the application before the test object, which m_world needs for its
// widgets.
QTEST_MAIN(TestMainWindowNavigation)
#include "tst_mainwindow_navigation.moc"
