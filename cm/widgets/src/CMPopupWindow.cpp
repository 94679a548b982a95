/*
 * Shows a small message window in the lower right of the screen and hides it after an interval.
 * CMPopupTrayMessage() builds a window, deletes those shown earlier, then shows the new one.
 * showWindow() places the window, records it in a static list and starts its timer; timeOut() only
 * hides it, so the object lives until the list is next cleared or its parent deletes it.
 */
#include "CMPopupWindow.h"

#include <CLabel.h>
#include <CTitleBar.h>

#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>

QList<QPointer<CMPopupWindow>> CMPopupWindow::m_lstWindow;

namespace {

std::function<CMPopupScreen()> &screenProvider()
{
    // An empty function means no provider is set, and calculatePostion() then falls back to
    // primaryScreen().
    static std::function<CMPopupScreen()> provider;
    return provider;
}

int &interval()
{
    static int milliseconds = 10000;
    return milliseconds;
}

CMPopupScreen primaryScreen()
{
    CMPopupScreen screen;
    if (QScreen *primary = QGuiApplication::primaryScreen()) {
        // The width spans all monitors of the virtual desktop, while the available area is the
        // primary screen's, without its reserved parts such as task bars.
        screen.desktopWidth = primary->virtualGeometry().width();
        screen.available = primary->availableGeometry();
    }
    return screen;
}

} // namespace

CMPopupWindow::CMPopupWindow(QWidget *parent) : CDialog(QString(), nullptr, parent), m_pTimer(nullptr)
{
    resize(200, 200);
    CTitleBar *bar = titleBar();
    if (bar) {
        for (int index : {3, 2, 1}) {
            // The title bar may return null for an index, which is skipped.
            if (QPushButton *button = bar->GetTitleBarButton(index))
                button->hide();
        }
        bar->setCanResize(false);
        bar->setCanMove(false);
        bar->setShowIcon(false);
    }
    m_pLabel = new CLabel(QString(), nullptr, this);
    m_pLabel->setAlignment(Qt::AlignCenter);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    if (bar)
        column->addWidget(bar);
    auto *row = new QHBoxLayout;
    row->addItem(new QSpacerItem(10, 5, QSizePolicy::Fixed, QSizePolicy::Minimum));
    row->addWidget(m_pLabel, 0);
    row->addItem(new QSpacerItem(10, 5, QSizePolicy::Fixed, QSizePolicy::Minimum));
    column->addLayout(row);
    setLayout(column);
}

CMPopupWindow::~CMPopupWindow() = default;

void CMPopupWindow::setText(QString text)
{
    m_pLabel->QLabel::setText(text);
}

CLabel *CMPopupWindow::getLabel() const
{
    return m_pLabel;
}

void CMPopupWindow::showWindow()
{
    setVisible(true);
    calculatePostion();
    m_lstWindow.append(this);
    // Showing again restarts the interval: the old timer is dropped so that it cannot hide the
    // window early.
    if (m_pTimer)
        m_pTimer->deleteLater();
    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, &CMPopupWindow::timeOut);
    m_pTimer->start(interval());
}

void CMPopupWindow::calculatePostion()
{
    const CMPopupScreen screen = screenProvider() ? screenProvider()() : primaryScreen();
    // For a desktop 1920 wide, an available area from 0 with height 1040 and a 200 x 200 window,
    // this gives x = 1720 and y = 840.
    const int x = screen.desktopWidth - width();
    // top + height, not bottom(): the pop-up's last row sits on the area's last row.
    const int y = screen.available.top() + screen.available.height() - height();
    setGeometry(x, y, width(), height());
}

void CMPopupWindow::clearWindowList()
{
    // Working on a copy keeps the loop valid if hiding or deleting a window changes the list. A
    // window shown twice is listed twice; its first deletion nulls the second QPointer, which is
    // then skipped.
    const QList<QPointer<CMPopupWindow>> windows = m_lstWindow;
    m_lstWindow.clear();
    for (const QPointer<CMPopupWindow> &window : windows) {
        if (!window)
            continue;
        window->hide();
        delete window.data();
    }
}

void CMPopupWindow::timeOut()
{
    hide();
    // The timer is the sender: it goes once control has left its signal.
    if (m_pTimer) {
        m_pTimer->stop();
        m_pTimer->deleteLater();
        m_pTimer = nullptr;
    }
}

void CMPopupWindow::setScreenProvider(std::function<CMPopupScreen()> provider)
{
    screenProvider() = std::move(provider);
}

void CMPopupWindow::setHideInterval(int milliseconds)
{
    // Read when showWindow() starts a timer, so a running one keeps its old interval.
    interval() = milliseconds;
}

int CMPopupWindow::hideInterval()
{
    return interval();
}

void CMPopupTrayMessage(QString text, QSize size)
{
    auto *window = new CMPopupWindow(nullptr);
    // A default QSize is -1 x -1 and keeps the constructor's 200 x 200. The size must be set
    // before showWindow(), which computes the position from it.
    if (size.width() >= 0 && size.height() >= 0)
        window->resize(size);
    window->setText(text);
    // The new window is not listed until showWindow(), so this deletes only earlier ones.
    window->clearWindowList();
    window->showWindow();
}
