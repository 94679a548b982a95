// Drives a running VREX for the demo's smoke run. Loaded into the program with LD_PRELOAD, it starts
// with the application object and, on the GUI thread, presses the buttons named in VREX_DEMO_PRESS
// (texts separated by "|", in order, each once it is shown and enabled), then reports the first
// text of VREX_DEMO_END ("|"-separated) that a shown line shows. Every step is a line on standard
// error: "demo: pressed TEXT", "demo: shown TEXT" with the window's title ("demo: title TEXT") and
// the texts of its other shown lines, boxes and buttons ("demo: beside TEXT"), or "demo: timed out
// waiting for TEXT" after VREX_DEMO_TIMEOUT_MS, followed by what each shown window shows.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

QStringList listFromEnvironment(const char *name)
{
    return QString::fromUtf8(qgetenv(name)).split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

QString shownText(const QWidget *w)
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(w))
        return edit->text();
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    if (const auto *box = qobject_cast<const QTextEdit *>(w))
        return box->toPlainText();
    if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text().remove(QLatin1Char('&'));
    return QString();
}

void say(const QString &line)
{
    std::fprintf(stderr, "demo: %s\n", qPrintable(line));
    std::fflush(stderr);
}

class Driver : public QObject
{
public:
    Driver() : QObject(qApp)
    {
        m_presses = listFromEnvironment("VREX_DEMO_PRESS");
        m_ends = listFromEnvironment("VREX_DEMO_END");
        bool ok = false;
        m_timeoutMs = qEnvironmentVariableIntValue("VREX_DEMO_TIMEOUT_MS", &ok);
        if (!ok || m_timeoutMs <= 0)
            m_timeoutMs = 120000;
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, &Driver::step);
        m_timer.start(100);
    }

private:
    void step()
    {
        if (!m_presses.isEmpty()) {
            if (press(m_presses.first()))
                m_presses.removeFirst();
            else if (m_clock.elapsed() > m_timeoutMs)
                giveUp(m_presses.first());
            return;
        }
        if (m_ends.isEmpty() || reportEnd())
            m_timer.stop();
        else if (m_clock.elapsed() > m_timeoutMs)
            giveUp(m_ends.join(QLatin1String(" or ")));
    }

    bool press(const QString &text)
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            // A button of a window not yet on the screen could not be pressed by a user either.
            if (!window->isVisible() || !window->windowHandle() || !window->windowHandle()->isExposed())
                continue;
            for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
                if (button->isVisible() && button->isEnabled() && button->text().remove(QLatin1Char('&')) == text) {
                    say(QStringLiteral("pressed ") + text);
                    button->click();
                    m_clock.restart();
                    return true;
                }
            }
        }
        return false;
    }

    bool reportEnd()
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!window->isVisible())
                continue;
            const QList<QWidget *> lines = window->findChildren<QWidget *>();
            for (QWidget *line : lines) {
                if (!line->isVisible() || !m_ends.contains(shownText(line)))
                    continue;
                say(QStringLiteral("shown ") + shownText(line));
                describe(window, line);
                return true;
            }
        }
        return false;
    }

    void describe(QWidget *window, QWidget *except)
    {
        say(QStringLiteral("title ") + window->windowTitle());
        for (QWidget *other : window->findChildren<QWidget *>())
            if (other != except && other->isVisible() && !shownText(other).isEmpty())
                say(QStringLiteral("beside ") + shownText(other));
    }

    void giveUp(const QString &what)
    {
        say(QStringLiteral("timed out waiting for ") + what);
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->isVisible())
                describe(window, nullptr);
        m_timer.stop();
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    QStringList m_presses;
    QStringList m_ends;
    int m_timeoutMs = 120000;
};

void startDriver()
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        new Driver;
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriver)
