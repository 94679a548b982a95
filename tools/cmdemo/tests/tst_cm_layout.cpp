// The layout check over the whole connection manager as it ships: the main window with every page
// plug-in, the default skin and texts, at the window's default size. Every page of every panel and
// the dialogs a user opens from them must come out without a finding.
#include <FakeDeviceHost.h>
#include <LayoutCheck.h>
#include <MessageCenter.h>
#include <PluginTestHost.h>
#include <ScopedCmEnvironment.h>

#include <CCreateObject.h>
#include <CDialog.h>
#include <CMMessageBox.h>
#include <CZULMessageLabel.h>
#include <CZULPageGroup.h>
#include <CZULTitleLabel.h>

#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableView>
#include <QtCore/QProcess>

#include <algorithm>

namespace {
const char *const kPanelNames[5] = {"USAGE", "SELFSERVICE", "DEVICE", "SETUP", "HELP"};
const char *const kNavigationClasses[] = {"CSingleButton", "CChildButton"};

QWidget *control(const QString &id)
{
    return globalControlList()->value(id);
}

// A button of a page's own (a page may use the navigation's button classes too), not of the
// navigation column.
bool insidePage(QWidget *widget)
{
    for (QWidget *p = widget->parentWidget(); p; p = p->parentWidget()) {
        if (p->inherits("CZULPageGroup"))
            return false;
    }
    return true;
}

// The check takes a scroll bar over columns wider than their view as needed; at the default size
// no list or table should make the user scroll sideways all the same.
QStringList sidewaysScrolling(QWidget *window)
{
    QStringList lines;
    for (QAbstractItemView *view : window->findChildren<QAbstractItemView *>()) {
        if (!view->isVisible() || !view->horizontalScrollBar()->isVisible())
            continue;
        auto *table = qobject_cast<QTableView *>(view);
        lines << QStringLiteral("%1 scrolls sideways: view %2 px%3")
                     .arg(view->objectName())
                     .arg(view->viewport()->width())
                     .arg(table ? QStringLiteral(", columns %1 px").arg(table->horizontalHeader()->length()) : QString());
    }
    return lines;
}

// The window's name as the desktop's task list reads it from the X server ("" when unreadable).
QString desktopTitle(QWidget *window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->winId()),
                                          QStringLiteral("_NET_WM_NAME")});
    if (!xprop.waitForFinished(10000) || xprop.exitCode() != 0)
        return QString();
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const int quote = out.indexOf(QLatin1Char('"'));
    return quote < 0 ? QString() : out.mid(quote + 1).chopped(1);
}

// The share of a window's inner pixels that the screen shows as the window draws them: near 1 when
// it is on top, low when another window covers it.
double shareInSight(QWidget *window)
{
    const QImage own = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect place = window->geometry();
    const QImage seen = window->screen()->grabWindow(0, place.x(), place.y(), place.width(), place.height())
                            .toImage().convertToFormat(QImage::Format_RGB32);
    // Inside the rounded corners.
    const QRect inner = QRect(QPoint(), place.size()).adjusted(10, 10, -10, -10);
    if (own.size() != place.size() || seen.size() != place.size() || inner.isEmpty())
        return 0;
    int same = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
        for (int x = inner.left(); x <= inner.right(); ++x)
            same += own.pixel(x, y) == seen.pixel(x, y);
    }
    return double(same) / (inner.width() * inner.height());
}

// The columns the shown page takes in its panel body, right of the navigator: every pixel that is
// not the body's own ground (its panel, its controls). Empty when the page draws nothing.
QPair<int, int> pageColumns(QWidget *body)
{
    const QImage image = body->grab().toImage().convertToFormat(QImage::Format_RGB32);
    auto *navigator = body->findChild<CZULPageGroup *>();
    const int from = navigator ? navigator->geometry().right() + 1 : 0;
    const QRgb ground = image.pixel(image.width() - 1, image.height() - 1);
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = from; x < image.width(); ++x) {
            if (line[x] != ground) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return {left, right};
}

// The title a page shows, empty when it shows none.
QString shownTitle(QWidget *body)
{
    for (CZULTitleLabel *title : body->findChildren<CZULTitleLabel *>()) {
        if (title->isVisible() && insidePage(title))
            return title->text();
    }
    return QString();
}

QString findingsOfShownWindows()
{
    QStringList lines;
    for (QWidget *window : shownTopLevelWindows()) {
        const QList<LayoutFinding> findings = checkLayout(window);
        if (!findings.isEmpty())
            lines << window->objectName() + QStringLiteral(":\n") + describeFindings(findings);
        lines << sidewaysScrolling(window);
    }
    return lines.join(QLatin1Char('\n'));
}
} // namespace

class TestCmLayout : public QObject
{
    Q_OBJECT
    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<FakeDeviceHost> m_device;
    std::unique_ptr<PluginTestHost> m_host;

    QWidget *mainWindow() const { return m_host->mainDialog(); }

    static void selectPage(int panel, const QString &button)
    {
        CDataValue data;
        data.mapSet("Index", CDataValue(panel));
        data.mapSet("ButtonName", CDataValue(button));
        MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_SELECTWIDGET", &data);
    }

    // The navigation entries of a panel, in the order the user sees them.
    static QStringList entriesOf(int panel)
    {
        QStringList names;
        QWidget *body = control(QStringLiteral("PLUGINMAIN_MAIN_MAINPANEL_BODY") + QLatin1String(kPanelNames[panel]));
        if (!body)
            return names;
        QList<QAbstractButton *> buttons = body->findChildren<QAbstractButton *>();
        std::sort(buttons.begin(), buttons.end(), [body](QWidget *a, QWidget *b) {
            return a->mapTo(body, QPoint()).y() < b->mapTo(body, QPoint()).y();
        });
        for (QAbstractButton *button : buttons) {
            for (const char *cls : kNavigationClasses) {
                if (button->inherits(cls) && !button->objectName().isEmpty() && !button->isHidden() && !insidePage(button))
                    names << button->objectName();
            }
        }
        return names;
    }

    // Where the pages open a dialog: centred on the main window (the pages' own placement is
    // checked where they open them, below).
    void centreOnMainWindow(QWidget *dialog) const
    {
        QRect place(QPoint(), dialog->frameGeometry().size());
        place.moveCenter(mainWindow()->frameGeometry().center());
        dialog->move(place.topLeft() + dialog->pos() - dialog->frameGeometry().topLeft());
    }

    // Lets the shown windows lay out and paint.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_env.isValid());
        m_device.reset(new FakeDeviceHost);
        PluginTestHost::Options options;
        options.mainWindowPlugin = QStringLiteral(SHELL_PANEL_PLUGIN);
        m_host.reset(new PluginTestHost(options));
        const QStringList plugins = QStringLiteral(PAGE_PLUGINS).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        QVERIFY(!plugins.isEmpty());
        for (const QString &plugin : plugins)
            QVERIFY2(m_host->addPluginFile(plugin), qPrintable(plugin));
        QString error;
        QVERIFY2(m_host->start(&error), qPrintable(error));
        QVERIFY(mainWindow());
        mainWindow()->show();
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));
        // Default size on a 1280x800 screen.
        QVERIFY(mainWindow()->frameGeometry().width() <= 1280);
        QVERIFY(mainWindow()->frameGeometry().height() <= 800);
    }

    // Every page of every panel, the settings group's included.
    void pages_data()
    {
        QTest::addColumn<int>("panel");
        QTest::addColumn<QString>("entry");
        int rows = 0;
        for (int panel = 0; panel < 5; ++panel) {
            for (const QString &entry : entriesOf(panel)) {
                QTest::newRow(qPrintable(QStringLiteral("%1/%2").arg(QLatin1String(kPanelNames[panel]), entry))) << panel << entry;
                ++rows;
            }
        }
        QVERIFY(rows >= 20);
    }

    void pages()
    {
        QFETCH(int, panel);
        QFETCH(QString, entry);
        selectPage(panel, entry);
        settle();
        const QString findings = findingsOfShownWindows();
        QVERIFY2(findings.isEmpty(), qPrintable(QLatin1Char('\n') + findings));
    }

    // Each page says where the user is, beginning with the panel's own name, as the others do.
    void pageTitles_data() { pages_data(); }

    void pageTitles()
    {
        QFETCH(int, panel);
        QFETCH(QString, entry);
        selectPage(panel, entry);
        settle();
        const QString name = QLatin1String(kPanelNames[panel]);
        auto *tab = qobject_cast<QAbstractButton *>(control(QStringLiteral("PLUGINMAIN_MAIN_MAINPANEL_BUTTON") + name));
        QVERIFY(tab && !tab->text().isEmpty());
        const QString title = shownTitle(control(QStringLiteral("PLUGINMAIN_MAIN_MAINPANEL_BODY") + name));
        QVERIFY2(title.startsWith(tab->text() + QStringLiteral(" | ")) && title.size() > tab->text().size() + 3,
                 qPrintable(QStringLiteral("title \"%1\"").arg(title)));
    }

    // The lighter panel behind the pages keeps its place and width from page to page, whatever
    // each page holds.
    void pagesShareOnePanel()
    {
        QMap<QPair<int, int>, QStringList> pagesByColumns;
        for (int panel = 0; panel < 5; ++panel) {
            const QString name = QLatin1String(kPanelNames[panel]);
            for (const QString &entry : entriesOf(panel)) {
                selectPage(panel, entry);
                settle();
                pagesByColumns[pageColumns(control(QStringLiteral("PLUGINMAIN_MAIN_MAINPANEL_BODY") + name))]
                    << name + QLatin1Char('/') + entry;
            }
        }
        QStringList lines;
        for (auto it = pagesByColumns.cbegin(); it != pagesByColumns.cend(); ++it)
            lines << QStringLiteral("x %1 to %2: %3").arg(it.key().first).arg(it.key().second).arg(it.value().join(QStringLiteral(", ")));
        QVERIFY(!pagesByColumns.isEmpty());
        QVERIFY2(pagesByColumns.size() == 1, qPrintable(QLatin1Char('\n') + lines.join(QLatin1Char('\n'))));
        QVERIFY2(pagesByColumns.firstKey().first <= pagesByColumns.firstKey().second, "no page draws a panel");
    }

    // The main window in its compact view (the top and bottom areas only), and back.
    void compactView()
    {
        auto *toggle = qobject_cast<QAbstractButton *>(control(QStringLiteral("PLUGINMAIN_MAIN_MAXBUTTON")));
        QVERIFY(toggle);
        const int normalHeight = mainWindow()->height();
        toggle->click();
        settle();
        QVERIFY(mainWindow()->height() < normalHeight);
        const QString findings = findingsOfShownWindows();
        toggle->click();
        settle();
        QCOMPARE(mainWindow()->height(), normalHeight);
        QVERIFY2(findings.isEmpty(), qPrintable(QLatin1Char('\n') + findings));
    }

    // Dialogs opened from a page by its button, each checked over the page and closed again, the
    // first time each is opened.
    void dialogs_data()
    {
        QTest::addColumn<int>("panel");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("button");
        QTest::newRow("compose") << 2 << "SMS_GROUP_CHILD_BUTTON_INBOX" << "SMS_MAIN_BTN_NEW";
        QTest::newRow("contact editor") << 2 << "PHONEBOOK_PBBUTTON" << "PHONEBOOK_MAIN_NEW_BTN";
        QTest::newRow("profile advanced") << 3 << "PLUGINCONNECT_PROFILE_MENU_BUTTON" << "PLUGINCONNECT_PROFILE_ADVANCED_BTN";
        QTest::newRow("bill date") << 0 << "STATISTICS_GROUP_CHILD_BUTTON_MONTHLY" << "STATISTICS_USAGE_TRANSFER_BILL_DATE_BTN";
    }

    void dialogs()
    {
        QFETCH(int, panel);
        QFETCH(QString, entry);
        QFETCH(QString, button);
        selectPage(panel, entry);
        settle();
        auto *opener = qobject_cast<QAbstractButton *>(control(button));
        QVERIFY2(opener, qPrintable(button));
        const QList<QWidget *> before = shownTopLevelWindows();
        // Checked as it first appears too: these run before the skin's dialogs are shown below.
        LayoutWatcher watcher;
        // The dialogs are modal: check them from inside their own event loop.
        QString findings;
        QWidget *dialog = nullptr;
        QTimer::singleShot(0, [&]() {
            for (QWidget *window : shownTopLevelWindows()) {
                if (!before.contains(window))
                    dialog = window;
            }
            if (dialog) {
                if (QTest::qWaitForWindowExposed(dialog)) {
                    settle();
                    findings = findingsOfShownWindows();
                } else {
                    findings = QStringLiteral("the dialog was not shown");
                }
                dialog->close();
            }
        });
        opener->click();
        QTRY_VERIFY(dialog);
        QTRY_VERIFY(!dialog->isVisible());
        if (!watcher.findings().isEmpty())
            findings += QStringLiteral("\nas it first appeared:\n") + watcher.findings().join(QLatin1Char('\n'));
        QVERIFY2(findings.isEmpty(), qPrintable(QLatin1Char('\n') + findings));
    }

    // Every dialog the skin describes, shown over the main window at its own size.
    void skinDialogs_data()
    {
        QTest::addColumn<QString>("id");
        QStringList ids;
        const QHash<QString, QWidget *> *controls = globalControlList();
        for (auto it = controls->cbegin(); it != controls->cend(); ++it) {
            if (it.value() && it.value() != mainWindow() && it.value()->isWindow() && qobject_cast<QDialog *>(it.value()))
                ids << it.key();
        }
        ids.sort();
        for (const QString &id : qAsConst(ids))
            QTest::newRow(qPrintable(id)) << id;
        QVERIFY(ids.size() >= 10);
    }

    void skinDialogs()
    {
        QFETCH(QString, id);
        // Controls of which the page shows one at a time, in the same place.
        static const QHash<QString, QStringList> alternatives = {
            {"USSD_DLG_LOG_ITEM", {"USSD_DLG_LOG_ITEM_TEXT", "USSD_DLG_LOG_ITEM_TAB"}},
            {"PLUGINUSAT_GETINPUT_DIALOG", {"PLUGINUSAT_GETINPUT_LINEEDIT_INPUT", "PLUGINUSAT_GETINPUT_TEXTEDIT_INPUT"}}};
        QWidget *dialog = control(id);
        QVERIFY(dialog);
        const QStringList shown = alternatives.value(id, {QString()});
        for (const QString &one : shown) {
            for (const QString &other : alternatives.value(id)) {
                if (QWidget *w = control(other))
                    w->setVisible(other == one);
            }
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            centreOnMainWindow(dialog);
            settle();
            const QList<LayoutFinding> findings = checkLayout(dialog);
            const QStringList sideways = sidewaysScrolling(dialog);
            dialog->hide();
            settle();
            QVERIFY2(findings.isEmpty() && sideways.isEmpty(),
                     qPrintable(one + QLatin1Char('\n') + describeFindings(findings) + sideways.join(QLatin1Char('\n'))));
        }
    }

    // On a desktop the skinned windows draw their own frame, so the system's must not be added,
    // and the task list names every window after the product.
    void windowsOnTheDesktop()
    {
        QList<QWidget *> windows{mainWindow()};
        const QHash<QString, QWidget *> *controls = globalControlList();
        for (auto it = controls->cbegin(); it != controls->cend(); ++it) {
            if (it.value() && it.value() != mainWindow() && it.value()->isWindow() && qobject_cast<QDialog *>(it.value()))
                windows << it.value();
        }
        CMMessageBox box(QStringLiteral("ZUL Zadizo"), QStringLiteral("A question"), QString(), nullptr);
        windows << &box;
        for (QWidget *window : qAsConst(windows)) {
            const bool shown = window->isVisible();
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            const QString name = window->objectName();
            QVERIFY2(window->windowFlags() & Qt::FramelessWindowHint, qPrintable(name));
            QCOMPARE(desktopTitle(window), QStringLiteral("ZUL Zadizo"));
            if (!shown)
                window->hide();
        }
    }

    // Without a window manager only the program keeps a dialog above the window it belongs to: a
    // box shown again after that window came to the front, and a modal one when the window is
    // brought forward (as a second start of the program does), must be in sight.
    void dialogsStayInSight()
    {
        mainWindow()->raise();
        mainWindow()->activateWindow();
        settle();
        CMMessageBox box(QStringLiteral("ZUL Zadizo"), QStringLiteral("A question"), QString(), nullptr);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTRY_VERIFY(shareInSight(&box) > 0.95);
        QVERIFY(box.windowHandle()->transientParent() == mainWindow()->windowHandle());

        box.hide();
        mainWindow()->raise();
        settle();
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTRY_VERIFY2(shareInSight(&box) > 0.95, "a box shown again stays under the main window");
        QTRY_COMPARE(QGuiApplication::focusWindow(), box.windowHandle());

        box.setModal(true);
        box.hide();
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        mainWindow()->raise();
        settle();
        CDialog::raiseWithDialogs(mainWindow());
        QTRY_VERIFY2(shareInSight(&box) > 0.95, "the modal box stays under the main window brought forward");
        QTRY_COMPARE(QGuiApplication::focusWindow(), box.windowHandle());
        box.hide();
    }

    // The close question, with the shipped texts.
    void messageBox()
    {
        auto *box = mainWindow()->findChild<CMMessageBox *>(QStringLiteral("PLUGINMAIN_MAIN_CLOSEMESSAGE"));
        QVERIFY(box);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        centreOnMainWindow(box);
        settle();
        const QList<LayoutFinding> findings = checkLayout(box);
        box->hide();
        QVERIFY2(findings.isEmpty(), qPrintable(QLatin1Char('\n') + describeFindings(findings)));
    }

};

QTEST_MAIN(TestCmLayout)
#include "tst_cm_layout.moc"
