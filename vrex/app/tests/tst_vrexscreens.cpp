// Screenshots of both windows on a real X server, with the notice box's colour checked in the
// pixels of the shot.
#include "AppFixture.h"
#include "BandConfig.h"
#include "DownloadFunction.h"
#include "SingleInstance.h"
#include "UpdateDlg.h"
#include "WizardDlg.h"
#include "packagereader.h"
#include "stringtable.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {
AppFixture *fixture = nullptr;
WinMsgProApp *app = nullptr;

QImage shoot(QWidget *window, const QString &name, int settleMs = 200)
{
    QCoreApplication::processEvents();
    QTest::qWait(settleMs);
    const QRect frame = window->frameGeometry();
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                            .toImage();
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    shot.save(QStringLiteral(SCREENSHOT_DIR "/") + name);
    return shot;
}

// A pixel inside the notice box away from its text, in the shot's coordinates.
QColor noticePixel(UpdateDlg &dlg, const QImage &shot)
{
    QWidget *viewport = dlg.noticeBox()->viewport();
    const QPoint inWindow = viewport->mapTo(&dlg, QPoint(viewport->width() - 4, viewport->height() - 4));
    const QPoint offset = dlg.geometry().topLeft() - dlg.frameGeometry().topLeft();
    return shot.pixelColor(inWindow + offset);
}

double luminance(const QColor &c)
{
    auto channel = [](int v) {
        const double x = v / 255.0;
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// The contrast of the notice's text against its ground, as the shot shows them: the ground is the
// box's colour, the text the pixel inside the box that stands out most from it.
double noticeTextContrast(UpdateDlg &dlg, const QImage &shot)
{
    const double ground = luminance(noticePixel(dlg, shot));
    QWidget *viewport = dlg.noticeBox()->viewport();
    const QPoint offset = dlg.geometry().topLeft() - dlg.frameGeometry().topLeft();
    const QRect box(viewport->mapTo(&dlg, QPoint(0, 0)) + offset, viewport->size());
    double best = 1.0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const double l = luminance(shot.pixelColor(x, y));
            best = std::max(best, (std::max(l, ground) + 0.05) / (std::min(l, ground) + 0.05));
        }
    }
    return best;
}

// The cause line lies inside the window, below the status line, and its text is drawn: its box
// in the shot holds pixels of the cause's dark red.
bool causeDrawn(UpdateDlg &dlg, const QImage &shot)
{
    QLabel *cause = dlg.causeLine();
    const QPoint offset = dlg.geometry().topLeft() - dlg.frameGeometry().topLeft();
    const QRect box(cause->mapTo(&dlg, QPoint(0, 0)) + offset, cause->size());
    const QRect status(dlg.statusLine()->mapTo(&dlg, QPoint(0, 0)) + offset, dlg.statusLine()->size());
    if (!QRect(offset, dlg.size()).contains(box) || box.top() < status.bottom())
        return false;
    int red = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            red += c.red() > 100 && c.green() < 90 && c.blue() < 90;
        }
    return red > 20;
}

// Where the status line's text is drawn in the shot: the first and last column inside the line that
// holds pixels of its blue text.
QPair<int, int> statusTextColumns(UpdateDlg &dlg, const QImage &shot)
{
    QLineEdit *line = dlg.statusLine();
    const QPoint offset = dlg.geometry().topLeft() - dlg.frameGeometry().topLeft();
    const QRect box(line->mapTo(&dlg, QPoint(0, 0)) + offset, line->size());
    int first = -1, last = -1;
    for (int x = box.left() + 2; x <= box.right() - 2; ++x)
        for (int y = box.top() + 2; y <= box.bottom() - 2; ++y) {
            const QColor c = shot.pixelColor(x, y);
            if (c.blue() - qMax(c.red(), c.green()) > 60) {
                if (first < 0)
                    first = x - box.left();
                last = x - box.left();
                break;
            }
        }
    return {first, last};
}

// Where the shot has a widget, in the shot's coordinates.
QRect inShot(UpdateDlg &dlg, QWidget *w)
{
    const QPoint offset = dlg.geometry().topLeft() - dlg.frameGeometry().topLeft();
    return QRect(w->mapTo(&dlg, QPoint(0, 0)) + offset, w->size());
}

// Every message a run shows in the status line.
const QList<int> kRunStatusMessages = {19, 20, 21, 22, 23, 24, 25, 26, 27, 29, 30, 31, 32, 36, 37, 38, 39, 40, 41,
                                       42, 43, 44, 45, 51, 57, 58, 60, 61, 64, 65, 66, 67};

// Why the shot does not show a failed run's cause whole (empty when it does): under the final text
// its lines must all be drawn inside the label, above the buttons; in the red notice every line must
// lie inside the box, in a font that stays legible.
QString causeNotWhole(UpdateDlg &dlg, const QImage &shot, const QString &cause)
{
    if (dlg.statusLine()->text() != messageText(61))
        return QStringLiteral("the status line shows ") + dlg.statusLine()->text();
    const auto squeezed = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); };
    QLabel *label = dlg.causeLine();
    if (label->isVisible()) {
        if (squeezed(label->text()) != squeezed(cause))
            return QStringLiteral("the label shows ") + label->text();
        const QFontMetrics metrics(label->font());
        const QStringList lines = label->text().split(QLatin1Char('\n'));
        for (const QString &line : lines)
            if (metrics.horizontalAdvance(line) > label->contentsRect().width())
                return QStringLiteral("a line is wider than the label: ") + line;
        if (lines.size() * metrics.lineSpacing() > label->contentsRect().height())
            return QStringLiteral("%1 lines are taller than the label").arg(lines.size());
        const QRect box = inShot(dlg, label);
        if (dlg.progressBar()->isVisible() || box.bottom() >= inShot(dlg, dlg.startButton()).top())
            return QStringLiteral("the label is covered or runs into the buttons");
        if (dlg.noticeBox()->toPlainText() != messageText(14))
            return QStringLiteral("the notice shows ") + dlg.noticeBox()->toPlainText();
        return causeDrawn(dlg, shot) ? QString() : QStringLiteral("the label is not drawn in the window");
    }
    QTextEdit *notice = dlg.noticeBox();
    if (notice->toPlainText() != cause)
        return QStringLiteral("neither the label nor the notice shows it");
    if (notice->document()->size().height() > notice->viewport()->height() || notice->verticalScrollBar()->isVisible()
        || notice->font().pointSizeF() < 8)
        return QStringLiteral("the notice does not hold it whole at %1 points").arg(notice->font().pointSizeF());
    if (noticePixel(dlg, shot) != QColor(255, 51, 0) || noticeTextContrast(dlg, shot) < 4.5)
        return QStringLiteral("the notice is not black on red");
    // The ink of its last line ends above the box's bottom edge: nothing is cut off there.
    const QRect box = inShot(dlg, notice->viewport());
    if (!QRect(inShot(dlg, dlg.centralWidget())).contains(box))
        return QStringLiteral("the notice lies outside the window");
    int lastInk = -1;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (luminance(shot.pixelColor(x, y)) < 0.05)
                lastInk = y;
    if (lastInk < 0 || lastInk > box.bottom() - 2)
        return QStringLiteral("the notice's text runs to its bottom edge");
    return QString();
}

// Every text of the window that does not read as its own words, with where it stands: a message the
// table did not give, an empty caption, or a text its widget does not hold whole. The port field is
// left out: it shows a path, whole in its tool tip.
QString unreadTexts(QMainWindow *window, QLineEdit *portField = nullptr)
{
    QStringList faults;
    const auto say = [&](const QString &where, const QString &text) {
        if (text.trimmed().isEmpty() || text.contains(QLatin1String("Message not defined")))
            faults << where + QStringLiteral(": \"") + text + QLatin1Char('"');
    };
    const auto fits = [&](const QString &where, const QString &text, bool whole) {
        if (!whole)
            faults << where + QStringLiteral(" cuts \"") + text + QLatin1Char('"');
    };
    say(QStringLiteral("title"), window->windowTitle());
    QList<QMenu *> menus;
    for (QAction *action : window->menuBar()->actions())
        if (action->menu())
            menus << action->menu();
    while (!menus.isEmpty()) {
        QMenu *menu = menus.takeFirst();
        say(QStringLiteral("menu"), menu->title());
        for (QAction *action : menu->actions()) {
            if (!action->isVisible() || action->isSeparator())
                continue;
            say(QStringLiteral("menu item"), action->text());
            if (action->menu())
                menus << action->menu();
        }
    }
    for (QLabel *label : window->findChildren<QLabel *>()) {
        // The picture's frame holds no text.
        if (!label->isVisibleTo(window) || label->text().isEmpty())
            continue;
        say(QStringLiteral("label"), label->text());
        const QRect room = label->contentsRect();
        const QFontMetrics metrics(label->font());
        bool whole = true;
        if (label->wordWrap()) {
            whole = label->heightForWidth(room.width()) <= room.height();
        } else {
            // The ink of a line, a large heading's line spacing may be taller than its box.
            const QStringList lines = label->text().split(QLatin1Char('\n'));
            for (const QString &line : lines)
                whole = whole && metrics.horizontalAdvance(line) <= room.width();
            const int height = lines.size() == 1 ? metrics.tightBoundingRect(lines.first()).height()
                                                 : lines.size() * metrics.lineSpacing();
            whole = whole && height <= room.height();
        }
        fits(QStringLiteral("label"), label->text(), whole);
    }
    // A box holds its text whole where it fits it, or else scrolls it.
    for (NoticeBox *box : window->findChildren<NoticeBox *>()) {
        if (!box->isVisibleTo(window))
            continue;
        say(QStringLiteral("box"), box->toPlainText());
        fits(QStringLiteral("box"), box->toPlainText(),
             box->document()->size().height() <= box->viewport()->height()
                 || (box->isEnabled() && box->verticalScrollBar()->isVisible()));
    }
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        if (!button->isVisibleTo(window))
            continue;
        say(QStringLiteral("button"), button->text());
        fits(QStringLiteral("button"), button->text(),
             QFontMetrics(button->font()).horizontalAdvance(button->text()) <= button->width() - 8);
    }
    for (QLineEdit *field : window->findChildren<QLineEdit *>()) {
        if (field == portField || !field->isVisibleTo(window) || field->text().isEmpty())
            continue;
        say(QStringLiteral("field"), field->text());
        const auto *line = qobject_cast<StatusLine *>(field);
        const int room = line ? line->textRoom() : field->contentsRect().width() - 6;
        fits(QStringLiteral("field"), field->text(),
             (!line || line->text() == line->status()) && QFontMetrics(field->font()).horizontalAdvance(field->text()) <= room);
    }
    return faults.join(QLatin1String("; "));
}

bool runToEnd(UpdateDlg &dlg)
{
    QSignalSpy ended(app, &WinMsgProApp::SignalSetExitBtn);
    dlg.startButton()->click();
    return ended.wait(120000) && app->waitForWorker(30000);
}
}

class tst_vrexscreens : public QObject
{
    Q_OBJECT

    WizardDlg *m_wizard = nullptr;

private slots:
    void wizard()
    {
        // The wizard lives, hidden, as long as the update windows: its end removes the host files.
        m_wizard = new WizardDlg(app);
        m_wizard->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_wizard));
        const QImage shot = shoot(m_wizard, QStringLiteral("wizard.png"));
        QVERIFY(!shot.isNull());
        QCOMPARE(unreadTexts(m_wizard), QString());
        QVERIFY(shot.width() >= 500 && shot.height() >= 375);
        // The picture from the package's host files shows in the frame on the left.
        const QImage logo(app->hostFile(QStringLiteral("logo.bmp")));
        QVERIFY(!logo.isNull());
        const QRgb centre = logo.pixel(logo.width() / 2, logo.height() / 2);
        bool found = false;
        for (int y = 0; y < shot.height() && !found; ++y)
            for (int x = 0; x < 200 && !found; ++x)
                found = shot.pixel(x, y) == centre;
        QVERIFY(found);
        m_wizard->hide();
    }

    void cleanupTestCase() { delete m_wizard; }

    // A second start: the running window comes to the front, or, where the running VREX does not
    // answer, a box says that it runs.
    void secondStart()
    {
        UpdateDlg dlg(app, QRect(200, 300, 500, 375));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QWidget other;
        other.setGeometry(150, 250, 600, 475);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        other.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &other);
        QVERIFY(SingleInstance::showRunningWindows());
        QTRY_COMPARE(QApplication::activeWindow(), &dlg);
        shoot(&dlg, QStringLiteral("update-shown-for-second-start.png"));
        other.hide();

        std::unique_ptr<QMessageBox> box(SingleInstance::alreadyRunningBox());
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        shoot(box.get(), QStringLiteral("already-running.png"));
        // Its whole text is drawn: the label holds every line of it.
        QLabel *text = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(text);
        QCOMPARE(text->text(), SingleInstance::alreadyRunningText());
        QVERIFY(text->heightForWidth(text->width()) <= text->height());
        QVERIFY(QRect(QPoint(0, 0), box->size()).contains(text->geometry()));
    }

    void updateWindowStates()
    {
        UpdateDlg dlg(app, QRect(200, 300, 500, 375));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        emit fixture->events.portRemoved();
        dlg.refreshPortField();
        QImage shot = shoot(&dlg, QStringLiteral("update-no-device.png"));
        QCOMPARE(noticePixel(dlg, shot), QColor(255, 51, 0));
        emit fixture->events.portArrived();
        dlg.refreshPortField();
        shoot(&dlg, QStringLiteral("update-port.png"));
        QCOMPARE(unreadTexts(&dlg, dlg.portField()), QString());

        // A failing run: the device's flash type does not match the package.
        DiagSim::Identity id = fixture->sim.identity();
        id.flashType = 3;
        fixture->sim.setIdentity(id);
        QVERIFY(runToEnd(dlg));
        QCOMPARE(dlg.statusLine()->text(), messageText(61));
        shot = shoot(&dlg, QStringLiteral("update-failure.png"));
        QCOMPARE(noticePixel(dlg, shot), QColor(255, 51, 0));
        // Its text reads clearly on the red (ordinary text needs 4.5:1).
        QVERIFY2(noticeTextContrast(dlg, shot) >= 4.5, qPrintable(QString::number(noticeTextContrast(dlg, shot))));
        // The cause stays under the final text, drawn in the shot inside the window.
        QVERIFY(dlg.causeLine()->isVisible());
        QCOMPARE(dlg.causeLine()->text(), messageText(23));
        QVERIFY(causeDrawn(dlg, shot));
        QCOMPARE(causeNotWhole(dlg, shot, messageText(23)), QString());

        // The device's own config.xml does not read: the cause, with what to do, is whole after the
        // run, in the notice's place.
        id.flashType = 0;
        fixture->sim.setIdentity(id);
        const QByteArray deviceConfig = fixture->sim.efsFile(false, "kvncfg/config.xml");
        fixture->sim.withEfs(false, [](SimEfsTree &efs) { efs.putFile("kvncfg/config.xml", "<CONTENT"); });
        QTRY_VERIFY(dlg.startButton()->isEnabled());
        QVERIFY(runToEnd(dlg));
        shot = shoot(&dlg, QStringLiteral("update-failure-device-config.png"));
        QCOMPARE(causeNotWhole(dlg, shot, deviceConfigUnreadableText()), QString());
        // It stays in view through a change of language.
        dlg.languageAction(8)->trigger();
        QCOMPARE(causeNotWhole(dlg, shoot(&dlg, QStringLiteral("update-failure-device-config.png")), deviceConfigUnreadableText()),
                 QString());
        fixture->sim.withEfs(false, [&](SimEfsTree &efs) { efs.putFile("kvncfg/config.xml", deviceConfig); });

        // Every cause a run can end with, in every language of the package's table, is whole in
        // the shot after the failure; the longer ones are kept in shots of their own.
        QStringList causes;
        const QString language = StringTable::instance().currentLanguage();
        for (const QString &code : languageCodes()) {
            if (code == QLatin1String("Unable"))
                continue;
            setCurrentLanguage(code);
            for (int message : kRunStatusMessages)
                if (message != 51 && message != 61)
                    causes << messageText(message);
            causes << messageText(46) + QStringLiteral("Firmware_External_Ver");
        }
        setCurrentLanguage(language);
        const auto refused = [](const QString &setting, const QString &value, const QString &why, BandConfig::Field field) {
            return damagedPackageText(QStringLiteral("its config.xml sets the band configuration's \"%1\" to \"%2\"%3, "
                                                     "and a device takes only %4 there")
                                          .arg(setting, value, why, BandConfig::acceptedValues(field)));
        };
        const QStringList builtIn = {
            deviceConfigUnreadableText(),
            deviceStoppedAnsweringText(),
            deviceConfigTooLargeText(4294967295u),
            damagedPackageText(QStringLiteral("the image \"b.vhd\" is empty, and a device of model 4051 takes it as a "
                                              "streamed image")),
            refused(QStringLiteral("Band"), QString(40, QLatin1Char('9')), QString(), BandConfig::Band),
            refused(QStringLiteral("Domain"), QStringLiteral("two"), QStringLiteral(", which is not a number"), BandConfig::Domain),
            damagedPackageText(QStringLiteral("its config.xml sets \"Flash\" to \"0xEC 0xA1\", which is not a number, and a "
                                              "device reports a flash type of 0 to 255 only")),
            untoldStepFailedText(UntoldStep::DeviceFile, "/nv/item_files/modem/mmode/lte_bandpref"),
            untoldStepFailedText(UntoldStep::VendorText),
            untoldStepFailedText(UntoldStep::WebuiFlag),
            untoldStepFailedText(UntoldStep::WebuiConfirm),
        };
        for (int i = 0; i < causes.size() + builtIn.size(); ++i) {
            const bool message = i < causes.size();
            const QString cause = message ? causes[i] : builtIn[i - causes.size()];
            dlg.UpdateProcessStatus(cause);
            dlg.UpdateProcessStatus(messageText(61));
            const QString name = message ? QStringLiteral("update-failure-cause.png")
                                         : QStringLiteral("update-failure-cause-%1.png").arg(i - causes.size() + 1);
            const QString why = causeNotWhole(dlg, shoot(&dlg, name, 20), cause);
            QVERIFY2(why.isEmpty(), qPrintable(cause + QStringLiteral(": ") + why));
        }
        // A value the package quotes may be of any length: beyond the smallest font the notice
        // scrolls, the text whole in it, rather than cut it.
        const QString endless = refused(QStringLiteral("Mode"), QString(1500, QLatin1Char('x')),
                                        QStringLiteral(", which is not a number"), BandConfig::Mode);
        dlg.UpdateProcessStatus(endless);
        dlg.UpdateProcessStatus(messageText(61));
        QCOMPARE(dlg.noticeBox()->toPlainText(), endless);
        QVERIFY(dlg.noticeBox()->isEnabled() && dlg.noticeBox()->verticalScrollBar()->isVisible());
        dlg.noticeBox()->verticalScrollBar()->setValue(dlg.noticeBox()->verticalScrollBar()->maximum());
        shoot(&dlg, QStringLiteral("update-failure-cause-scrolled.png"));
        QVERIFY(dlg.noticeBox()->cursorForPosition(dlg.noticeBox()->viewport()->rect().bottomLeft()).atEnd());

        // A device found in download mode: every image written, the replug left to the user, in
        // amber and without a failure.
        id.flashType = 0;
        fixture->sim.setIdentity(id);
        fixture->sim.setMode(DiagSim::Mode::Download);
        QTRY_VERIFY(dlg.startButton()->isEnabled());
        QVERIFY(runToEnd(dlg));
        QCOMPARE(dlg.statusLine()->text(), replugStatusText());
        QVERIFY(!dlg.causeLine()->isVisible());
        // The notice is back in its own font after the causes it held.
        QCOMPARE(dlg.noticeBox()->toPlainText(), replugToFinishText());
        QCOMPARE(dlg.noticeBox()->font().pointSizeF(), 10.0);
        QCOMPARE(dlg.progressBar()->value(), 100);
        shot = shoot(&dlg, QStringLiteral("update-replug.png"));
        QCOMPARE(noticePixel(dlg, shot), QColor(255, 204, 0));
        QVERIFY2(noticeTextContrast(dlg, shot) >= 4.5, qPrintable(QString::number(noticeTextContrast(dlg, shot))));
        QVERIFY(dlg.startButton()->isVisible() && dlg.startButton()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(fixture->sim.mode(), DiagSim::Mode::Firmware, 10000);
        // The advice that stood in the status line for six seconds of that run, whole from its start:
        // the drawn text is as wide as the text, and lies inside the line.
        dlg.UpdateProcessStatus(messageText(41));
        shot = shoot(&dlg, QStringLiteral("update-replug-advice.png"));
        QCOMPARE(dlg.statusLine()->text(), messageText(41));
        const auto [first, last] = statusTextColumns(dlg, shot);
        const qreal drawn = QFontMetricsF(dlg.statusLine()->font()).horizontalAdvance(messageText(41));
        QVERIFY2(first > 0 && last < dlg.statusLine()->width() - 3 && last - first + 1 >= drawn - 4,
                 qPrintable(QStringLiteral("%1 to %2 of %3").arg(first).arg(last).arg(drawn)));
        // A longer one (a cause) starts at its start and ends in an ellipsis, whole in the tool tip.
        dlg.UpdateProcessStatus(deviceStoppedAnsweringText());
        QVERIFY(dlg.statusLine()->text().startsWith(QLatin1String("ERROR:The device stopped")));
        QVERIFY(dlg.statusLine()->text().endsWith(QChar(0x2026)));
        QCOMPARE(dlg.statusLine()->toolTip(), deviceStoppedAnsweringText());
        const int start = statusTextColumns(dlg, shoot(&dlg, QStringLiteral("update-long-status.png"))).first;
        QVERIFY2(start > 0 && qAbs(start - first) <= 2, qPrintable(QString::number(start)));
        // Every text of the message table that a run shows there fits whole as well.
        for (int id : kRunStatusMessages) {
            dlg.UpdateProcessStatus(messageText(id));
            QCOMPARE(dlg.statusLine()->text(), messageText(id));
            QVERIFY2(QFontMetricsF(dlg.statusLine()->font()).horizontalAdvance(messageText(id)) <= dlg.statusLine()->textRoom(),
                     qPrintable(messageText(id)));
        }
        dlg.UpdateProcessStatus(replugStatusText());

        // A whole run, shot while it runs and after it succeeded.
        fixture->sim.setLatency(3);
        QSignalSpy ended(app, &WinMsgProApp::SignalSetExitBtn);
        QTRY_VERIFY(dlg.startButton()->isEnabled());
        dlg.startButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(dlg.progressBar()->value() >= 10, 60000);
        shoot(&dlg, QStringLiteral("update-running.png"));
        fixture->sim.setLatency(0);
        QVERIFY(ended.count() > 0 || ended.wait(120000));
        QVERIFY(app->waitForWorker(30000));
        QCOMPARE(dlg.statusLine()->text(), messageText(51));
        QVERIFY(!dlg.causeLine()->isVisible());
        // Shot as the user sees it while the restarted device is away.
        emit fixture->events.portRemoved();
        dlg.refreshPortField();
        QCOMPARE(dlg.portField()->text(), deviceRestartingText());
        shot = shoot(&dlg, QStringLiteral("update-success.png"));
        QCOMPARE(noticePixel(dlg, shot), QColor(153, 204, 0));
        QVERIFY2(noticeTextContrast(dlg, shot) >= 4.5, qPrintable(QString::number(noticeTextContrast(dlg, shot))));
    }
};

// A package that cannot be used: both windows say why whole, in the program's own words, every
// caption reads (in the program's own English where the package's table went with the damage), and
// Start is not offered.
class tst_vrexscreens_damaged : public QObject
{
    Q_OBJECT

public:
    explicit tst_vrexscreens_damaged(const QString &name) : m_name(name) {}

private slots:
    void damagedPackage()
    {
        WizardDlg wizard(app);
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        QVERIFY(!shoot(&wizard, QStringLiteral("wizard-%1.png").arg(m_name)).isNull());
        QVERIFY(!app->packageDamage().isEmpty());
        QCOMPARE(wizard.textBox()->toPlainText(), app->packageDamage());
        QCOMPARE(unreadTexts(&wizard), QString());
        QCOMPARE(wizard.windowTitle(), QStringLiteral("VREX"));
        QCOMPARE(wizard.exitButton()->text(), QStringLiteral("Exit"));
        QCOMPARE(wizard.statusLine()->text(), unusablePackageStatusText());
        QCOMPARE(wizard.languageMenu()->menuAction()->isVisible(), !languageCodes().isEmpty());
        // Exit leaves.
        wizard.exitButton()->click();
        QVERIFY(!wizard.isVisible());

        UpdateDlg dlg(app, QRect(200, 300, 500, 375));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.refreshPortField();
        const QImage shot = shoot(&dlg, QStringLiteral("update-%1.png").arg(m_name));
        QCOMPARE(noticePixel(dlg, shot), QColor(255, 51, 0));
        QCOMPARE(dlg.noticeBox()->toPlainText(), app->packageDamage());
        QCOMPARE(unreadTexts(&dlg, dlg.portField()), QString());
        QCOMPARE(dlg.exitButton()->text(), QStringLiteral("Exit"));
        QCOMPARE(dlg.portField()->text(), fixture->port());
        QVERIFY(!dlg.startButton()->isEnabled());
    }

private:
    QString m_name;
};

int main(int argc, char *argv[])
{
    int result = 0;
    {
        AppFixture f;
        fixture = &f;
        app = new WinMsgProApp(argc, argv, f.executable(), f.services);
        tst_vrexscreens test;
        result |= QTest::qExec(&test, argc, argv);
        delete app;
    }
    const struct {
        PackageRecipe::Damage damage;
        const char *name;
    } damaged[] = {
        {PackageRecipe::Damage::CutShort, "damaged"}, // no message table read
        {PackageRecipe::Damage::FirstNameBitFlipped, "damaged-directory"}, // the longest reason
    };
    for (const auto &d : damaged) {
        // The first package's table must not stand in for one the damage took.
        StringTable::instance().clear();
        AppFixture f(d.damage);
        fixture = &f;
        app = new WinMsgProApp(argc, argv, f.executable(), f.services);
        tst_vrexscreens_damaged test(QLatin1String(d.name));
        result |= QTest::qExec(&test, argc, argv);
        delete app;
    }
    return result;
}

#include "tst_vrexscreens.moc"
