#include "DemoDriver.h"
#include "DemoShot.h"

#include <LayoutCheck.h>

#include <CCreateObject.h>
#include <MessageCenter.h>

#include <QtCore/QDir>
#include <QtCore/QTextStream>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtGui/QKeyEvent>
#include <QtGui/QKeySequence>
#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtNetwork/QLocalSocket>
#include <QtNetwork/QNetworkDatagram>
#include <QtNetwork/QUdpSocket>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QWidget>

// Counts the successful deliveries of one message name.
class DemoCounter : public QObject
{
    Q_OBJECT
public:
    explicit DemoCounter(bool device, QObject *parent) : QObject(parent), m_device(device) {}
    int count = 0;
public slots:
    void received(CDataValue *data)
    {
        if (!m_device || (data && data->mapGet("IPCMSG_ERROR_CODE").asInt() == 0))
            ++count;
    }

private:
    bool m_device;
};

// One key (a QKeySequence of one key) pressed and released on target, as a user's key arrives.
static void pressKey(QWidget *target, const QKeySequence &sequence)
{
    const int key = sequence[0] & ~Qt::KeyboardModifierMask;
    const auto modifiers = Qt::KeyboardModifiers(sequence[0] & Qt::KeyboardModifierMask);
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
}

namespace {

// A right-click on the control, as a user makes it; the menu it opened, if one did.
QMenu *popUpContextMenu(QWidget *control)
{
    auto *area = qobject_cast<QAbstractScrollArea *>(control);
    QWidget *target = area ? area->viewport() : control;
    // The pointer is where the click is: a menu is placed by where the pointer is.
    const QPoint at(1, 1);
    QCursor::setPos(target->mapToGlobal(at));
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QCoreApplication::sendEvent(target, &event);
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) {
            if (auto *menu = qobject_cast<QMenu *>(window))
                return menu;
        }
    }
    return nullptr;
}

// The control that has the keyboard: in the modal window in front if there is one.
QWidget *keyboardTarget()
{
    QWidget *window = QApplication::activeModalWidget();
    if (!window)
        window = QApplication::activeWindow();
    return window && window->focusWidget() ? window->focusWidget() : window;
}

// The message boxes shown as windows of their own over the main window.
QList<QWidget *> shownNotices()
{
    QWidget *main = globalControlList()->value(QStringLiteral("PLUGINMAIN_MAIN"));
    QList<QWidget *> notices;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->inherits("CMMessageBox") && window->isVisible() && main && window->windowHandle()
            && main->windowHandle() && window->windowHandle()->transientParent() == main->windowHandle())
            notices.append(window);
    }
    return notices;
}

// Every message box shown, a page's own box inside its window included.
int shownBoxCount()
{
    int shown = 0;
    for (QWidget *box : QApplication::allWidgets())
        shown += box->inherits("CMMessageBox") && box->isVisible();
    return shown;
}

// True when the screen shows the window as it paints itself: it is there, and nothing covers it.
bool inSight(QWidget *window, const QImage &screen)
{
    const QImage own = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect place(window->mapToGlobal(QPoint(0, 0)), own.size());
    if (own.isNull() || !screen.rect().contains(place))
        return false;
    const QImage there = screen.copy(place).convertToFormat(QImage::Format_RGB32);
    qint64 same = 0;
    for (int y = 0; y < own.height(); ++y) {
        const QRgb *a = reinterpret_cast<const QRgb *>(own.constScanLine(y));
        const QRgb *b = reinterpret_cast<const QRgb *>(there.constScanLine(y));
        for (int x = 0; x < own.width(); ++x)
            same += a[x] == b[x];
    }
    // The rounded corners show what lies behind.
    return same >= qint64(own.width()) * own.height() * 95 / 100;
}

// The properties a window manager reads from a window, as xprop prints them; empty when xprop
// cannot be run.
QString windowProperties(WId id)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-notype"), QStringLiteral("-id"), QString::number(id),
                                          QStringLiteral("_NET_WM_WINDOW_TYPE"), QStringLiteral("WM_TRANSIENT_FOR"),
                                          QStringLiteral("WM_NAME")});
    if (!xprop.waitForFinished(10000) || xprop.exitStatus() != QProcess::NormalExit || xprop.exitCode() != 0)
        return QString();
    return QString::fromUtf8(xprop.readAllStandardOutput());
}

// What is wrong with the shown windows as a window manager sees them: the main window a normal
// window transient for nothing, each other a dialog transient for the main window or for a
// dialog over it, all named after the main window. Empty when all is right; dialogs counts the
// dialogs read.
QString windowRoleFault(int *dialogs)
{
    *dialogs = 0;
    QWidget *main = globalControlList()->value(QStringLiteral("PLUGINMAIN_MAIN"));
    if (!main || !main->isVisible())
        return QStringLiteral("the main window is not shown");
    QHash<WId, QWidget *> shown;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = window->windowType();
        if (window->isVisible() && window->windowHandle() && type != Qt::Popup && type != Qt::ToolTip)
            shown.insert(window->winId(), window);
    }
    // The first type of the list that the window manager's standard knows (Qt puts a vendor's
    // type for frameless windows before it).
    const QRegularExpression typeRule(QStringLiteral("_NET_WM_WINDOW_TYPE = (?:\\w+, )*?(_NET_WM_WINDOW_TYPE_\\w+)"));
    const QRegularExpression transientRule(QStringLiteral("WM_TRANSIENT_FOR: window id # (0x[0-9a-f]+)"));
    const QRegularExpression nameRule(QStringLiteral("WM_NAME = \"([^\"]*)\""));
    QHash<WId, WId> transientFor;
    for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
        const QString props = windowProperties(it.key());
        const QString what = QStringLiteral("%1 (0x%2)").arg(it.value()->objectName()).arg(it.key(), 0, 16);
        if (props.isEmpty())
            return QStringLiteral("xprop cannot read %1").arg(what);
        const QString type = typeRule.match(props).captured(1);
        const QRegularExpressionMatch transient = transientRule.match(props);
        const QString name = nameRule.match(props).captured(1);
        const bool isMain = it.value() == main;
        if (type != (isMain ? QLatin1String("_NET_WM_WINDOW_TYPE_NORMAL") : QLatin1String("_NET_WM_WINDOW_TYPE_DIALOG")))
            return QStringLiteral("%1 is typed %2").arg(what, type.isEmpty() ? QStringLiteral("as nothing") : type);
        if (isMain == transient.hasMatch())
            return QStringLiteral("%1 is %2transient").arg(what, isMain ? QString() : QStringLiteral("not "));
        if (name != main->windowTitle() || name.isEmpty())
            return QStringLiteral("%1 is named \"%2\", not \"%3\"").arg(what, name, main->windowTitle());
        if (!isMain) {
            transientFor.insert(it.key(), WId(transient.captured(1).toULongLong(nullptr, 16)));
            ++*dialogs;
        }
    }
    for (auto it = transientFor.cbegin(); it != transientFor.cend(); ++it) {
        WId up = it.value();
        for (int depth = 0; up != main->winId() && transientFor.contains(up) && depth < shown.size(); ++depth)
            up = transientFor.value(up);
        if (up != main->winId())
            return QStringLiteral("%1 is transient for 0x%2, not for the main window").arg(shown.value(it.key())->objectName())
                .arg(it.value(), 0, 16);
    }
    return QString();
}

// A steps file holds one step a line: "\\n" in an expected text stands for a line break.
QString expectedText(const QString &written)
{
    QString text = written;
    return text.replace(QLatin1String("\\n"), QLatin1String("\n"));
}

QString noticeText(QWidget *box)
{
    for (QLabel *label : box->findChildren<QLabel *>()) {
        if (label->inherits("CZULMessageLabel"))
            return label->text();
    }
    return QString();
}

} // namespace

DemoDriver::DemoDriver()
{
    m_poll.setInterval(100);
    connect(&m_poll, &QTimer::timeout, this, &DemoDriver::poll);
    m_trafficTick.setInterval(kTrafficTickMs);
    connect(&m_trafficTick, &QTimer::timeout, this, &DemoDriver::sendTraffic);
}

DemoDriver::~DemoDriver() = default;

void DemoDriver::progress(const QString &text)
{
    if (!m_log.isOpen())
        return;
    m_log.write(QStringLiteral("demo: %1\n").arg(text).toUtf8());
    m_log.flush();
}

void DemoDriver::fail(const QString &why)
{
    m_poll.stop();
    m_finished = true;
    progress(QStringLiteral("failed at step %1: %2").arg(m_current + 1).arg(why));
}

bool DemoDriver::readSteps(QString *error)
{
    QFile file(qEnvironmentVariable("CM_DEMO_STEPS"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read the steps file");
        return false;
    }
    QTextStream in(&file);
    in.setCodec("UTF-8");  // steps name non-Latin texts too, whatever the locale
    int line = 0;
    while (!in.atEnd()) {
        ++line;
        const QString text = in.readLine().trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
            continue;
        QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        Step step;
        step.line = line;
        step.verb = words.takeFirst();
        step.args = words;
        static const QHash<QString, int> arity = {{"wait-reply", 1}, {"wait-message", 1}, {"select", 2},
                                                   {"expect-text", 2}, {"expect-cell", 4}, {"sleep", 1},
                                                   {"shot", 1}, {"type", 2}, {"click", 1},
                                                   {"expect-enabled", 1}, {"modem", 1}, {"select-row", 2},
                                                   {"expect-hidden", 1}, {"accept-box", 0}, {"close", 1},
                                                   {"dismiss", 0}, {"traffic", 2}, {"answer-box", 1},
                                                   {"expect-rows", 2}, {"press", 1}, {"click-cell", 3},
                                                   {"expect-boxes", 1}, {"key", 2}, {"damage", 2}, {"place", 2},
                                                   {"notice", 1}, {"expect-notices", 1},
                                                   {"expect-window-roles", 0}, {"expect-disabled", 1},
                                                   {"menu", 2}, {"notice-key", 2}, {"user-click", 1},
                                                   {"expect-box", 1}, {"open-menu", 1}, {"close-menu", 0},
                                                   {"type-focused", 1}, {"select-rows", 2},
                                                   {"keys", 1}, {"expect-keyboard", 1}, {"tray", 1},
                                                   {"mouse-click", 1}};
        if (!arity.contains(step.verb) || step.args.size() < arity.value(step.verb)) {
            *error = QStringLiteral("line %1: unknown step or missing arguments").arg(line);
            return false;
        }
        // The last argument of a text check may hold blanks.
        const int fixed = arity.value(step.verb);
        if (step.args.size() > fixed) {
            const QString rest = QStringList(step.args.mid(fixed - 1)).join(QLatin1Char(' '));
            step.args = step.args.mid(0, fixed - 1) << rest;
        }
        m_steps.append(step);
    }
    return true;
}

void DemoDriver::init()
{
    m_log.setFileName(qEnvironmentVariable("CM_DEMO_LOG"));
    if (!m_log.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    m_shots = qEnvironmentVariable("CM_DEMO_SHOTS");
    QString error;
    if (!readSteps(&error)) {
        fail(error);
        return;
    }
    // Subscribe now, before the host's first device request, so that no reply is missed.
    MessageCenter *center = MessageCenter::defaultCenter();
    for (const Step &step : qAsConst(m_steps)) {
        const QString name = step.args.value(0);
        if (step.verb == QLatin1String("wait-reply") && !m_replies.contains(name)) {
            auto *counter = new DemoCounter(true, this);
            center->registerDeviceMessage(name.toUtf8().constData(), "received", counter);
            m_replies.insert(name, counter);
        } else if (step.verb == QLatin1String("wait-message") && !m_messages.contains(name)) {
            auto *counter = new DemoCounter(false, this);
            center->registerModuleMessage(name.toUtf8().constData(), "received", counter);
            m_messages.insert(name, counter);
        }
    }
    progress(QStringLiteral("%1 steps").arg(m_steps.size()));
    // Every window is checked as it first appears too, dialogs the steps never shoot included.
    m_watcher = new LayoutWatcher;
    m_watcher->setParent(this);
}

void DemoDriver::combine()
{
    if (!m_log.isOpen() || m_finished)
        return;
    QTimer::singleShot(0, this, &DemoDriver::startStep);
}

void DemoDriver::startStep()
{
    ++m_current;
    if (m_current >= m_steps.size()) {
        m_finished = true;
        logAppearedLayout(QStringLiteral("end"));
        progress(QStringLiteral("done"));
        return;
    }
    m_stepClock.start();
    m_lastMismatch.clear();
    m_poll.start();
    poll();
}

void DemoDriver::poll()
{
    if (m_finished || m_current < 0 || m_current >= m_steps.size())
        return;
    const Step &step = m_steps.at(m_current);
    QString why;
    if (tryStep(step, &why)) {
        m_poll.stop();
        // Events count from the end of the last action on. A wait starts its own counter again
        // and leaves the others alone: what came while it waited counts for the waits after it,
        // even when it came in the same turn as the event waited for.
        if (DemoCounter *waited = counterOf(step)) {
            m_baseline[waited] = waited->count;
        } else if (!step.verb.startsWith(QLatin1String("expect-")) && step.verb != QLatin1String("sleep")
                   && step.verb != QLatin1String("shot") && step.verb != QLatin1String("damage")
                   && step.verb != QLatin1String("place")) {
            for (DemoCounter *counter : m_replies)
                m_baseline[counter] = counter->count;
            for (DemoCounter *counter : m_messages)
                m_baseline[counter] = counter->count;
        }
        progress(QStringLiteral("step %1 ok: %2").arg(m_current + 1).arg(step.verb));
        QTimer::singleShot(0, this, &DemoDriver::startStep);
        return;
    }
    if (!why.isEmpty()) {
        fail(why);
        return;
    }
    if (m_stepClock.elapsed() > kStepTimeoutMs)
        fail(QStringLiteral("%1 timed out%2").arg(step.verb, m_lastMismatch.isEmpty() ? QString() : ": " + m_lastMismatch));
}

void DemoDriver::checkShownLayout(const QString &shot)
{
    // What the shot shows is checked as it stands; the run goes on, so that one run lists every
    // finding, and the script fails on any "layout:" line.
    const QList<QWidget *> windows = shownTopLevelWindows();
    for (QWidget *window : windows) {
        const QList<LayoutFinding> findings = checkLayout(window);
        for (const LayoutFinding &finding : findings) {
            if (m_log.isOpen())
                m_log.write(QStringLiteral("layout: %1: %2: %3\n").arg(shot, window->objectName(), finding.toString()).toUtf8());
        }
    }
    m_log.flush();
}

void DemoDriver::logAppearedLayout(const QString &shot)
{
    if (!m_watcher)
        return;
    for (const QString &line : m_watcher->findings()) {
        if (m_log.isOpen())
            m_log.write(QStringLiteral("layout: %1: as it appeared: %2\n").arg(shot, line).toUtf8());
    }
    m_watcher->clear();
    m_log.flush();
}

DemoCounter *DemoDriver::counterOf(const Step &step) const
{
    if (step.verb == QLatin1String("wait-reply"))
        return m_replies.value(step.args[0]);
    if (step.verb == QLatin1String("wait-message"))
        return m_messages.value(step.args[0]);
    return nullptr;
}

bool DemoDriver::startTraffic(int kbitPerSecond, int durationMs)
{
    if (!m_trafficSink) {
        m_trafficSink = new QUdpSocket(this);
        m_trafficSource = new QUdpSocket(this);
        if (!m_trafficSink->bind(QHostAddress(QHostAddress::LocalHost), 0))
            return false;
        // What arrives is read and dropped, so that the sink's buffer never refuses a datagram.
        connect(m_trafficSink, &QUdpSocket::readyRead, this, [this] {
            while (m_trafficSink->hasPendingDatagrams())
                m_trafficSink->receiveDatagram();
        });
    }
    // Each datagram crosses lo once, counted as sent and as received; 28 bytes of IP and UDP
    // header go with it.
    const int bytesPerTick = kbitPerSecond * 1000 / 8 * kTrafficTickMs / 1000;
    m_trafficPayload = QByteArray(qBound(0, bytesPerTick - 28, 65000), 'x');
    m_trafficDurationMs = durationMs;
    m_trafficClock.start();
    m_trafficTick.start();
    return true;
}

void DemoDriver::sendTraffic()
{
    if (m_trafficClock.elapsed() >= m_trafficDurationMs || m_trafficPayload.isEmpty()) {
        m_trafficTick.stop();
        progress(QStringLiteral("traffic ended: %1 bytes sent").arg(m_trafficSent));
        return;
    }
    if (m_trafficSource->writeDatagram(m_trafficPayload, QHostAddress::LocalHost, m_trafficSink->localPort()) > 0)
        m_trafficSent += m_trafficPayload.size();
}

bool DemoDriver::tryKeyboardStep(const Step &step, QString *why, bool *known)
{
    const QString &verb = step.verb;
    *known = true;
    // The window the window system gives the keys to, as Qt heard it, when it is one in sight.
    QWindow *focusWindow = QGuiApplication::focusWindow();
    QWidget *focus = QApplication::focusWidget();
    const bool keyboardHere = focusWindow && focusWindow->isVisible() && focus && focus->isVisible()
                              && focus->window()->windowHandle() == focusWindow;
    if (verb == QLatin1String("keys")) {
        // Text typed where the keyboard is, without choosing a control first: it waits while no
        // window in sight has the keyboard, and fails when none gets it in time.
        m_lastMismatch = QStringLiteral("no window in sight has the keyboard");
        if (!keyboardHere)
            return false;
        for (const QChar c : step.args[0]) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(focus, &press);
            QCoreApplication::sendEvent(focus, &release);
        }
        progress(QStringLiteral("keys went to %1").arg(focus->objectName()));
        return true;
    }
    if (verb == QLatin1String("expect-keyboard")) {
        QWidget *control = globalControlList()->value(step.args[0]);
        m_lastMismatch = !control ? QStringLiteral("no such control")
                         : keyboardHere ? QStringLiteral("the keyboard is in %1").arg(focus->objectName())
                                        : QStringLiteral("no window in sight has the keyboard");
        return control && keyboardHere && focus == control;
    }
    if (verb == QLatin1String("mouse-click")) {
        // A click as the mouse gives it: a button that takes the focus on a click takes the
        // keyboard from where it was, then it is clicked.
        auto *button = qobject_cast<QAbstractButton *>(globalControlList()->value(step.args[0]));
        m_lastMismatch = button ? QStringLiteral("the button is not enabled") : QStringLiteral("no such button");
        if (!button || !button->isVisible() || !button->isEnabled() || !button->window()->isEnabled())
            return false;
        if (button->focusPolicy() & Qt::ClickFocus)
            button->setFocus(Qt::MouseFocusReason);
        button->click();
        return true;
    }
    if (verb == QLatin1String("tray")) {
        // A click on the tray icon ("click", "double-click", "middle-click"), as the desktop's tray
        // reports it: a bare display has no tray to click.
        static const QHash<QString, QSystemTrayIcon::ActivationReason> reasons = {
            {QStringLiteral("click"), QSystemTrayIcon::Trigger},
            {QStringLiteral("double-click"), QSystemTrayIcon::DoubleClick},
            {QStringLiteral("middle-click"), QSystemTrayIcon::MiddleClick}};
        QWidget *main = globalControlList()->value(QStringLiteral("PLUGINMAIN_MAIN"));
        auto *tray = main ? main->findChild<QSystemTrayIcon *>(QStringLiteral("PLUGINMAIN_MAIN_SYSTRAY")) : nullptr;
        if (!reasons.contains(step.args[0]))
            *why = QStringLiteral("no such tray click: %1").arg(step.args[0]);
        m_lastMismatch = QStringLiteral("no tray icon");
        if (!why->isEmpty() || !tray)
            return false;
        emit tray->activated(reasons.value(step.args[0]));
        return true;
    }
    *known = false;
    return false;
}

bool DemoDriver::tryStep(const Step &step, QString *why)
{
    const QString &verb = step.verb;
    bool known = false;
    const bool done = tryKeyboardStep(step, why, &known);
    if (known)
        return done;
    if (verb == QLatin1String("wait-reply") || verb == QLatin1String("wait-message")) {
        DemoCounter *counter = counterOf(step);
        return counter && counter->count > m_baseline.value(counter, 0);
    }
    if (verb == QLatin1String("select")) {
        CDataValue data(VALUE_TYPE_MAP);
        data.mapSet("Index", CDataValue(step.args[0].toInt()));
        data.mapSet("ButtonName", CDataValue(step.args[1]));
        MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_SELECTWIDGET", &data);
        return true;
    }
    if (verb == QLatin1String("expect-text")) {
        QWidget *control = globalControlList()->value(step.args[0]);
        // Labels, edits and buttons have a text; multi-line views their plain text.
        QVariant text = control ? control->property("text") : QVariant();
        if (control && !text.isValid())
            text = control->property("plainText");
        const QString shown = text.toString();
        m_lastMismatch = control ? QStringLiteral("the text differs") : QStringLiteral("no such control");
        return control && shown == expectedText(step.args[1]);
    }
    if (verb == QLatin1String("expect-cell")) {
        // The row "*" stands for any row: the list holds that text in that column somewhere.
        auto *table = qobject_cast<QTableWidget *>(globalControlList()->value(step.args[0]));
        m_lastMismatch = table ? QStringLiteral("the cell differs") : QStringLiteral("no such table");
        const bool anyRow = step.args[1] == QLatin1String("*");
        for (int row = anyRow ? 0 : step.args[1].toInt(); table && row < (anyRow ? table->rowCount() : step.args[1].toInt() + 1); ++row) {
            const QTableWidgetItem *item = table->item(row, step.args[2].toInt());
            if (item && item->text() == step.args[3])
                return true;
        }
        return false;
    }
    if (verb == QLatin1String("type")) {
        // Key events, so that the edit reports the text as typed by a user. The progress line
        // names the verb only: what is typed may be a code.
        QWidget *edit = globalControlList()->value(step.args[0]);
        if (!qobject_cast<QLineEdit *>(edit) && !qobject_cast<QTextEdit *>(edit))
            edit = nullptr;
        m_lastMismatch = edit ? QStringLiteral("the edit is not usable") : QStringLiteral("no such edit");
        if (!edit || !edit->isVisible() || !edit->isEnabled() || !edit->window()->isEnabled())
            return false;
        edit->setFocus();
        for (const QChar c : step.args[1]) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(edit, &press);
            QCoreApplication::sendEvent(edit, &release);
        }
        return true;
    }
    if (verb == QLatin1String("key")) {
        // A key (named as QKeySequence names it: Return, Escape, Tab) pressed while the control
        // has the keyboard; for a window, where the keyboard is in it. What the control leaves
        // goes on to its parents, as a user's key does.
        QWidget *control = globalControlList()->value(step.args[0]);
        const QKeySequence sequence(step.args[1]);
        if (sequence.isEmpty() || sequence.count() != 1) {
            *why = QStringLiteral("not one key: %1").arg(step.args[1]);
            return false;
        }
        m_lastMismatch = control ? QStringLiteral("the control is not usable") : QStringLiteral("no such control");
        if (!control || !control->isVisible() || !control->isEnabled() || !control->window()->isEnabled())
            return false;
        QWidget *target = control;
        if (control->isWindow() && control->focusWidget())
            target = control->focusWidget();
        else if (!control->isWindow())
            control->setFocus();
        pressKey(target, sequence);
        return true;
    }
    if (verb == QLatin1String("click") || verb == QLatin1String("expect-enabled")) {
        QWidget *control = globalControlList()->value(step.args[0]);
        auto *button = qobject_cast<QAbstractButton *>(control);
        // A navigator group is clicked on its main button, the first button it holds.
        if (!button && control && control->inherits("CPageGroupItem"))
            button = control->findChild<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly);
        m_lastMismatch = button ? QStringLiteral("the button is not enabled") : QStringLiteral("no such button");
        if (!button || !button->isVisible() || !button->isEnabled() || !button->window()->isEnabled())
            return false;
        if (verb == QLatin1String("click"))
            button->click();
        return true;
    }
    if (verb == QLatin1String("expect-disabled")) {
        // A button in sight that the user cannot click.
        auto *button = qobject_cast<QAbstractButton *>(globalControlList()->value(step.args[0]));
        m_lastMismatch = button ? QStringLiteral("the button is enabled or not shown") : QStringLiteral("no such button");
        return button && button->isVisible() && !button->isEnabled();
    }
    if (verb == QLatin1String("menu")) {
        // A right-click on the control, then the entries of the menu it opens, "Move to > Computer",
        // chosen in turn as a user chooses them.
        QWidget *control = globalControlList()->value(step.args[0]);
        QWidget *modal = QApplication::activeModalWidget();
        m_lastMismatch = control ? QStringLiteral("the control cannot be clicked") : QStringLiteral("no such control");
        if (!control || !control->isVisible() || !control->isEnabled() || (modal && modal != control->window()))
            return false;
        QMenu *menu = popUpContextMenu(control);
        if (!menu) {
            *why = QStringLiteral("no menu opened on %1").arg(step.args[0]);
            return false;
        }
        QMenu *opened = menu;
        const QStringList path = step.args[1].split(QStringLiteral(" > "));
        for (int i = 0; i < path.size(); ++i) {
            QAction *found = nullptr;
            for (QAction *action : menu ? menu->actions() : QList<QAction *>()) {
                if (action->isVisible() && QString(action->text()).remove(QLatin1Char('&')) == path.at(i))
                    found = action;
            }
            const bool last = i == path.size() - 1;
            if (!found || !found->isEnabled() || last == bool(found->menu())) {
                opened->hide();
                *why = QStringLiteral("the menu has no usable entry %1").arg(path.at(i));
                return false;
            }
            if (last) {
                opened->hide();
                found->trigger();
            }
            menu = found->menu();
        }
        return true;
    }
    if (verb == QLatin1String("select-row")) {
        // The row becomes the list's current one, as a click on it makes it; a combo box's row
        // becomes its current one, as a user's choice makes it.
        if (auto *combo = qobject_cast<QComboBox *>(globalControlList()->value(step.args[0]))) {
            const int row = step.args[1].toInt();
            m_lastMismatch = QStringLiteral("the combo box is not usable");
            if (!combo->isVisible() || !combo->isEnabled() || row < 0 || row >= combo->count())
                return false;
            combo->setCurrentIndex(row);
            return true;
        }
        auto *view = qobject_cast<QAbstractItemView *>(globalControlList()->value(step.args[0]));
        const int row = step.args[1].toInt();
        m_lastMismatch = view ? QStringLiteral("the row is not there") : QStringLiteral("no such list");
        if (!view || !view->model() || !view->isVisible() || row < 0 || row >= view->model()->rowCount())
            return false;
        if (auto *table = qobject_cast<QTableView *>(view))
            table->selectRow(row);
        else
            view->setCurrentIndex(view->model()->index(row, 0));
        return true;
    }
    if (verb == QLatin1String("expect-rows")) {
        auto *view = qobject_cast<QAbstractItemView *>(globalControlList()->value(step.args[0]));
        m_lastMismatch = view ? QStringLiteral("the row count differs") : QStringLiteral("no such list");
        return view && view->model() && view->model()->rowCount() == step.args[1].toInt();
    }
    if (verb == QLatin1String("expect-hidden")) {
        QWidget *control = globalControlList()->value(step.args[0]);
        m_lastMismatch = control ? QStringLiteral("the control is shown") : QStringLiteral("no such control");
        return control && !control->isVisible();
    }
    if (verb == QLatin1String("accept-box")) {
        // The modal box on top (a notice) is closed as its OK button closes it.
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        m_lastMismatch = QStringLiteral("no modal box is shown");
        if (!box)
            return false;
        box->accept();
        return true;
    }
    if (verb == QLatin1String("modem")) {
        // A runtime command to the simulated modem on its control socket; it answers one line.
        QLocalSocket socket;
        socket.connectToServer(qEnvironmentVariable("CM_DEMO_MODEM_CONTROL"));
        if (!socket.waitForConnected(2000)) {
            *why = QStringLiteral("no control socket of the simulated modem");
            return false;
        }
        socket.write(step.args[0].toUtf8() + '\n');
        while (!socket.canReadLine() && socket.waitForReadyRead(5000)) {
        }
        const QByteArray answer = socket.readLine().trimmed();
        if (!answer.startsWith("OK"))
            *why = QStringLiteral("the modem answered: %1").arg(QString::fromUtf8(answer));
        return why->isEmpty();
    }
    if (verb == QLatin1String("close")) {
        // A dialog the user leaves with its close button.
        QWidget *window = globalControlList()->value(step.args[0]);
        m_lastMismatch = window ? QStringLiteral("not shown") : QStringLiteral("no such window");
        if (!window || !window->isVisible())
            return false;
        if (auto *dialog = qobject_cast<QDialog *>(window))
            dialog->reject();
        else
            window->close();
        return true;
    }
    if (verb == QLatin1String("dismiss")) {
        // The message box (or other modal dialog) in front, answered with its close button.
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!dialog && window->isVisible() && window->inherits("CMMessageBox"))
                dialog = qobject_cast<QDialog *>(window);
        }
        m_lastMismatch = QStringLiteral("no dialog in front");
        if (!dialog)
            return false;
        dialog->reject();
        return true;
    }
    if (verb == QLatin1String("traffic")) {
        bool rateOk = false, timeOk = false;
        const int rate = step.args[0].toInt(&rateOk);
        const int duration = step.args[1].toInt(&timeOk);
        if (!rateOk || !timeOk || rate < 0 || duration < 0)
            *why = QStringLiteral("traffic takes a rate in kbit/s and a time in ms");
        else if (!startTraffic(rate, duration))
            *why = QStringLiteral("no loopback socket for the traffic");
        return why->isEmpty();
    }
    if (verb == QLatin1String("answer-box")) {
        // A shown message box answered with the button of this text, as a user clicks it; boxes
        // that a page shows inside its window are found as well as top-level ones.
        m_lastMismatch = QStringLiteral("no shown message box has that button");
        const QList<QWidget *> widgets = QApplication::allWidgets();
        for (QWidget *box : widgets) {
            if (!box->inherits("CMMessageBox") || !box->isVisible())
                continue;
            for (QAbstractButton *button : box->findChildren<QAbstractButton *>()) {
                if (button->isVisible() && button->isEnabled() && button->text() == step.args[0]) {
                    button->click();
                    return true;
                }
            }
        }
        return false;
    }
    if (verb == QLatin1String("press")) {
        // A key (by its name: "Escape", "Return") pressed by the user: it goes to the window that
        // has the keyboard, the modal one in front if there is one, to its focused control.
        const QKeySequence sequence(step.args[0]);
        QWidget *window = QApplication::activeModalWidget();
        if (!window)
            window = QApplication::activeWindow();
        QWidget *target = window && window->focusWidget() ? window->focusWidget() : window;
        m_lastMismatch = QStringLiteral("no window has the keyboard");
        if (sequence.isEmpty()) {
            *why = QStringLiteral("no such key");
            return false;
        }
        if (!target || !target->isVisible())
            return false;
        pressKey(target, sequence);
        return true;
    }
    if (verb == QLatin1String("click-cell")) {
        // A mouse click on a cell of a list, as a user makes it; a modal dialog over the list's
        // window keeps the click from it, as it keeps the user's.
        auto *view = qobject_cast<QAbstractItemView *>(globalControlList()->value(step.args[0]));
        const QModelIndex index = view && view->model()
                                      ? view->model()->index(step.args[1].toInt(), step.args[2].toInt())
                                      : QModelIndex();
        QWidget *modal = QApplication::activeModalWidget();
        m_lastMismatch = view ? QStringLiteral("the cell cannot be clicked") : QStringLiteral("no such list");
        if (!view || !index.isValid() || !view->isVisible() || !view->isEnabled() || (modal && modal != view->window()))
            return false;
        const QPoint at = view->visualRect(index).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &press);
        QCoreApplication::sendEvent(view->viewport(), &release);
        return true;
    }
    if (verb == QLatin1String("expect-boxes")) {
        // The number of message boxes shown, top-level or inside a page's window.
        const int shown = shownBoxCount();
        m_lastMismatch = QStringLiteral("%1 message boxes are shown").arg(shown);
        return shown == step.args[0].toInt();
    }
    if (verb == QLatin1String("damage"))
        return true;  // done by the run before the start
    if (verb == QLatin1String("place"))
        return true;  // laid by the run before the start
    if (verb == QLatin1String("expect-window-roles")) {
        // Read once: the windows do not change their roles while the step waits.
        int dialogs = 0;
        const QString fault = windowRoleFault(&dialogs);
        if (!fault.isEmpty())
            *why = fault;
        else
            progress(QStringLiteral("window roles: the main window normal, %1 dialog(s) over it, all named after it")
                         .arg(dialogs));
        return fault.isEmpty();
    }
    if (verb == QLatin1String("expect-notices")) {
        m_lastMismatch = QStringLiteral("%1 notice(s) shown").arg(shownNotices().size());
        return shownNotices().size() == step.args[0].toInt();
    }
    if (verb == QLatin1String("notice") || verb == QLatin1String("notice-key")) {
        // The notice in front, as the user sees it over the main window, alone (a box stacked on
        // another hides it, and a page's own box beside it asks a second answer): shot, named in
        // the progress file and answered with its one button, or with notice-key by a key pressed
        // where the keyboard is, which must be with the notice.
        const QImage screen = grabShownScreen();
        const QList<QWidget *> notices = shownNotices();
        QWidget *box = nullptr;
        for (QWidget *notice : notices) {
            if (inSight(notice, screen))
                box = notice;
        }
        const int boxes = shownBoxCount();
        m_lastMismatch = notices.size() > 1 ? QStringLiteral("%1 notices shown at once").arg(notices.size())
                         : boxes > 1        ? QStringLiteral("%1 message boxes shown at once").arg(boxes)
                                            : QStringLiteral("no notice is in sight over the main window");
        if (!box || boxes > 1)
            return false;
        QList<QAbstractButton *> answers;
        for (QAbstractButton *button : box->findChildren<QAbstractButton *>()) {
            if (button->isVisible() && button->isEnabled() && !button->text().isEmpty())
                answers.append(button);
        }
        const QString path = QDir(m_shots).filePath(QStringLiteral("demo-%1.png").arg(step.args[0]));
        const bool byKey = verb == QLatin1String("notice-key");
        const QKeySequence key(byKey ? step.args[1] : QString());
        QWidget *keyboard = QApplication::activeModalWidget();
        if (byKey && (key.count() != 1 || key.isEmpty()))
            *why = QStringLiteral("not one key: %1").arg(step.args[1]);
        else if (byKey && keyboard != box)
            *why = QStringLiteral("the notice does not hold the keyboard");
        else if (answers.size() != 1)
            *why = QStringLiteral("the notice has %1 buttons, not one").arg(answers.size());
        else if (!QDir().mkpath(m_shots) || !screen.save(path, "PNG"))
            *why = QStringLiteral("cannot write %1").arg(path);
        if (!why->isEmpty())
            return false;
        checkShownLayout(step.args[0]);
        logAppearedLayout(step.args[0]);
        progress(QStringLiteral("notice %1: %2").arg(step.args[0], noticeText(box).replace(QLatin1Char('\n'), QLatin1String(" | "))));
        if (!byKey) {
            answers.first()->click();
            return true;
        }
        pressKey(box->focusWidget() ? box->focusWidget() : box, key);
        if (box->isVisible())
            *why = QStringLiteral("%1 left the notice unanswered").arg(step.args[1]);
        return why->isEmpty();
    }
    if (verb == QLatin1String("user-click")) {
        // A click of the mouse on the control, through its window as a user's click comes: a
        // modal dialog over that window keeps it from the control.
        QWidget *control = globalControlList()->value(step.args[0]);
        QWindow *window = control && control->window() ? control->window()->windowHandle() : nullptr;
        m_lastMismatch = control ? QStringLiteral("the control is not shown") : QStringLiteral("no such control");
        if (!control || !window || !control->isVisible())
            return false;
        const QPoint local = control->window()->mapFromGlobal(control->mapToGlobal(control->rect().center()));
        const QPoint global = control->mapToGlobal(control->rect().center());
        QMouseEvent press(QEvent::MouseButtonPress, local, local, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier, Qt::MouseEventSynthesizedByApplication);
        QMouseEvent release(QEvent::MouseButtonRelease, local, local, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier, Qt::MouseEventSynthesizedByApplication);
        QCoreApplication::sendEvent(window, &press);
        QCoreApplication::sendEvent(window, &release);
        return true;
    }
    if (verb == QLatin1String("expect-box")) {
        // A shown message box says this, its lines joined by " | ".
        m_lastMismatch = QStringLiteral("no shown message box says that");
        for (QWidget *box : QApplication::allWidgets()) {
            if (box->inherits("CMMessageBox") && box->isVisible()
                && noticeText(box).replace(QLatin1Char('\n'), QLatin1String(" | ")) == step.args[0])
                return true;
        }
        return false;
    }
    if (verb == QLatin1String("open-menu")) {
        // The menu a right-click opens, left open for a shot; close-menu closes it.
        QWidget *control = globalControlList()->value(step.args[0]);
        QWidget *modal = QApplication::activeModalWidget();
        m_lastMismatch = control ? QStringLiteral("the control cannot be clicked") : QStringLiteral("no such control");
        if (!control || !control->isVisible() || !control->isEnabled() || (modal && modal != control->window()))
            return false;
        if (!popUpContextMenu(control))
            *why = QStringLiteral("no menu opened on %1").arg(step.args[0]);
        return why->isEmpty();
    }
    if (verb == QLatin1String("close-menu")) {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMenu *>(window) && window->isVisible())
                window->hide();
        }
        return true;
    }
    if (verb == QLatin1String("type-focused")) {
        // Typed as a user types, into whatever has the keyboard; each key goes where the one
        // before left the keyboard. The progress line names the verb only.
        m_lastMismatch = QStringLiteral("no window has the keyboard");
        QWidget *target = keyboardTarget();
        if (!target || !target->isVisible())
            return false;
        for (const QChar c : step.args[0]) {
            target = keyboardTarget();
            if (!target)
                break;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(target, &press);
            QCoreApplication::sendEvent(target, &release);
        }
        return true;
    }
    if (verb == QLatin1String("select-rows")) {
        // Several rows chosen as Ctrl+clicks choose them ("0 2"); the first becomes the current one.
        auto *view = qobject_cast<QAbstractItemView *>(globalControlList()->value(step.args[0]));
        const QStringList rows = step.args[1].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        m_lastMismatch = view ? QStringLiteral("a row is not there") : QStringLiteral("no such list");
        if (!view || !view->model() || !view->selectionModel() || !view->isVisible() || rows.isEmpty())
            return false;
        for (const QString &row : rows) {
            bool ok = false;
            const int r = row.toInt(&ok);
            if (!ok || r < 0 || r >= view->model()->rowCount())
                return false;
        }
        view->clearSelection();
        for (int i = 0; i < rows.size(); ++i) {
            const QModelIndex index = view->model()->index(rows.at(i).toInt(), 0);
            if (i == 0)
                view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        return true;
    }
    if (verb == QLatin1String("sleep"))
        return m_stepClock.elapsed() >= step.args[0].toInt();
    if (verb == QLatin1String("shot")) {
        const QString path = QDir(m_shots).filePath(QStringLiteral("demo-%1.png").arg(step.args[0]));
        const QImage screen = grabShownScreen();
        if (screen.isNull() || !QDir().mkpath(m_shots) || !screen.save(path, "PNG"))
            *why = QStringLiteral("cannot write %1").arg(path);
        else
            checkShownLayout(step.args[0]);
        logAppearedLayout(step.args[0]);
        return why->isEmpty();
    }
    *why = QStringLiteral("unknown step");
    return false;
}

#include "DemoDriver.moc"
