#include "WizardDlg.h"

#include "SerDevThread.h"
#include "StatusLine.h"
#include "Sleeper.h"
#include "UpdateDlg.h"
#include "WinMsgProApp.h"
#include "stringtable.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTextDocument>
#include <QPushButton>
#include <QVBoxLayout>

#include <ctime>

namespace {
enum Message { MsgWelcome = 1, MsgWelcomeText = 2, MsgNext = 16, MsgExit = 18 };

QColor alpha(int r, int g, int b)
{
    QColor c(r, g, b);
    c.setAlpha(200);
    return c;
}

void setTextColor(QWidget *w, QPalette::ColorRole role, const QColor &color)
{
    QPalette p = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, role, color);
    w->setPalette(p);
}
} // namespace

WizardDlg::WizardDlg(WinMsgProApp *app) : VrexWindow(app), m_search(new SerDevThread(app, app->devRoot()))
{
    m_picture = makePicture();
    setUpWindow();
    setGeometry(200, 300, 500, 375);

    m_title = new QLabel(messageText(MsgWelcome));
    m_title->setFixedHeight(48);
    setTextColor(m_title, QPalette::WindowText, alpha(100, 100, 100));
    m_title->setFont(QFont(QStringLiteral("Times"), 25, QFont::Bold));
    // A box that reads as a label and holds its text whole: a package's damage may name more than
    // its height takes, in a smaller font or, past that, scrolled.
    m_text = new NoticeBox(QFont(QStringLiteral("wenquanyi"), 10));
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->document()->setDocumentMargin(0);
    QPalette textPalette = m_text->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        textPalette.setColor(group, QPalette::Base, palette().color(QPalette::Active, QPalette::Window));
        textPalette.setColor(group, QPalette::Text, palette().color(QPalette::Active, QPalette::WindowText));
    }
    m_text->setPalette(textPalette);
    m_text->setFixedHeight(150);
    m_text->setNotice(welcomeText());
    m_status = new StatusLine(font());
    m_status->setEnabled(false);
    // In the blue it takes at Next from the start: a disabled line's grey does not read, and what
    // it says before Next (a package that cannot be used, no device) matters.
    setTextColor(m_status, QPalette::Text, alpha(20, 20, 255));
    m_progress = new QProgressBar;
    m_progress->setValue(0);
    m_next = new QPushButton(messageText(MsgNext));
    m_exit = new QPushButton(messageText(MsgExit));

    auto *frame = new QFrame;
    auto *column = new QVBoxLayout;
    column->addWidget(m_title);
    column->addWidget(m_text);
    column->addStretch();
    column->addWidget(m_status);
    column->addWidget(m_progress);
    auto *top = new QHBoxLayout;
    top->addWidget(m_picture);
    top->addLayout(column);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_next);
    buttons->addWidget(m_exit);
    auto *outer = new QVBoxLayout(frame);
    outer->addLayout(top);
    outer->addWidget(line);
    outer->addLayout(buttons);
    setCentralWidget(frame);
    setFixedSize(500, 375);

    connect(m_exit, &QPushButton::clicked, this, &QWidget::close);
    connect(m_next, &QPushButton::clicked, this, &WizardDlg::ShowUpdateDlg);
    connect(app, &WinMsgProApp::SignalUpdateStatus, this, &WizardDlg::UpdateProcessStatus);
    connect(&m_searchTimer, &QTimer::timeout, this, &WizardDlg::StartSerchThread);
    m_searchTimer.start(1000);

    // The package reading reported before any window was listening; its own numbered report,
    // where it made one, stays last.
    if (!app->packageDamage().isEmpty())
        UpdateProcessStatus(app->packageDamage());
    for (const QString &text : app->startupStatusReports())
        UpdateProcessStatus(text);
}

// A package that cannot be used is explained in the welcome text's place, in the program's own
// words: its message table may be the damaged part.
QString WizardDlg::welcomeText() const
{
    const QString damage = m_app->packageDamage();
    return damage.isEmpty() ? messageText(MsgWelcomeText) : damage;
}

WizardDlg::~WizardDlg()
{
    m_searchTimer.stop();
    m_search->wait();
    delete m_search;
    delete m_updateDlg;
    m_app->removeHostFolder();
    m_app->restartDeviceListener();
}

bool WizardDlg::event(QEvent *e)
{
    static bool logged = false;
    const bool result = VrexWindow::event(e);
    if (!logged && e->type() == QEvent::Paint && isVisible()) {
        logged = true;
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        qInfo("first window exposed at monotonic %lld ms", static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
    }
    return result;
}

void WizardDlg::ShowUpdateDlg()
{
    m_next->setEnabled(false);
    for (int i = 0; i < 100; ++i) {
        m_app->sleeper()->sleep(5);
        m_progress->setValue(i);
        int message = 7;
        if (i <= 29)
            message = 3;
        else if (i <= 59)
            message = 4;
        else if (i <= 79)
            message = 5;
        else if (i <= 89)
            message = 6;
        m_status->setStatus(messageText(message));
        m_progress->repaint();
    }
    hide();
    m_updateDlg = new UpdateDlg(m_app, geometry());
    m_updateDlg->show();
}

void WizardDlg::StartSerchThread()
{
    m_search->start();
}

void WizardDlg::UpdateProcessStatus(QString str)
{
    m_status->setStatus(statusFor(str));
    repaint();
}

void WizardDlg::retranslate()
{
    m_next->setText(messageText(MsgNext));
    m_exit->setText(messageText(MsgExit));
    m_title->setText(messageText(MsgWelcome));
    m_text->setNotice(welcomeText());
    retranslateMenus();
}
