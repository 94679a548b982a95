#include "UpdateDlg.h"

#include "SerDevThread.h"
#include "StatusLine.h"
#include "WinMsgProApp.h"
#include "stringtable.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QTextLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
enum Message { MsgNotice = 14, MsgNoDevice = 15, MsgStart = 17, MsgExit = 18, MsgSuccess = 54, MsgFailed = 61 };

constexpr int CauseLines = 2;
// Search passes (one a second) after a restart that a device is given to come back before the
// port field says again that no device is found.
constexpr int RestartPasses = 60;

// Black reads on every notice ground (11:1 on the green, 5.7:1 on the red, 14:1 on the amber);
// white would not.
QPalette noticePalette(const QPalette &base, const QColor &background)
{
    QPalette p = base;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Base, background);
        p.setColor(group, QPalette::Text, Qt::black);
    }
    return p;
}
} // namespace

UpdateDlg::UpdateDlg(WinMsgProApp *app, const QRect &rect) : VrexWindow(app), m_search(new SerDevThread(app, app->devRoot()))
{
    app->languageNames() = m_nameMap;
    setUpWindow();
    setGeometry(rect);
    m_picture = makePicture();

    const QFont textFont(QStringLiteral("wenquanyi"), 10);
    m_notice = new NoticeBox(textFont);
    m_notice->setFixedHeight(105);
    m_red = noticePalette(m_notice->palette(), QColor(255, 51, 0));
    m_green = noticePalette(m_notice->palette(), QColor(153, 204, 0));
    m_amber = noticePalette(m_notice->palette(), QColor(255, 204, 0));
    showNotice(m_red, noticeText());

    QPalette blue = palette();
    QColor blueText(20, 20, 255);
    blueText.setAlpha(200);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        blue.setColor(group, QPalette::Text, blueText);
    auto *fields = new QGridLayout;
    m_port = new QLineEdit;
    for (int i = 0; i < 5; ++i) {
        m_labels[i] = new QLabel(messageText(9 + i));
        QLineEdit *field = i == 0 ? m_port : (m_versions[i - 1] = new QLineEdit);
        field->setPalette(blue);
        field->setEnabled(false);
        fields->addWidget(m_labels[i], i, 0);
        fields->addWidget(field, i, 1);
    }
    m_status = new StatusLine(textFont);
    m_status->setPalette(blue);
    m_status->setEnabled(false);
    m_progress = new QProgressBar;
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    // A failed run's cause takes the place of its empty progress bar where it fits in its lines.
    m_cause = new QLabel;
    m_cause->setObjectName(QStringLiteral("failureCause"));
    m_cause->setFont(QFont(QStringLiteral("wenquanyi"), 9));
    m_cause->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette causePalette = m_cause->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        causePalette.setColor(group, QPalette::WindowText, QColor(170, 0, 0)); // 7:1 on the window's grey
    m_cause->setPalette(causePalette);
    m_cause->setFixedHeight(QFontMetrics(m_cause->font()).lineSpacing() * CauseLines + 2);
    m_cause->hide();
    m_start = new QPushButton(messageText(MsgStart));
    m_exit = new QPushButton(messageText(MsgExit));

    auto *frame = new QFrame;
    auto *column = new QVBoxLayout;
    column->addWidget(m_notice);
    column->addLayout(fields);
    column->addWidget(m_status);
    column->addWidget(m_progress);
    column->addWidget(m_cause);
    auto *top = new QHBoxLayout;
    top->addWidget(m_picture);
    top->addLayout(column);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_start);
    buttons->addWidget(m_exit);
    auto *outer = new QVBoxLayout(frame);
    outer->addLayout(top);
    outer->addWidget(line);
    outer->addLayout(buttons);
    setCentralWidget(frame);
    setFixedSize(500, 375);

    SetVersionInfo(app->versionMap());

    connect(m_start, &QPushButton::clicked, this, &UpdateDlg::UpdateStart);
    connect(m_exit, &QPushButton::clicked, this, &QWidget::close);
    connect(app, &WinMsgProApp::SignalUpdateProgress, this, &UpdateDlg::SetProgressPos);
    connect(m_progress, &QProgressBar::valueChanged, this, &UpdateDlg::SetProgressPos);
    connect(app, &WinMsgProApp::SignalUpdateStatus, this, &UpdateDlg::UpdateProcessStatus);
    connect(app, &WinMsgProApp::SignalMessageBox, this, &UpdateDlg::MessageBox);
    connect(app, &WinMsgProApp::SignalSetColor, this, &UpdateDlg::SetColor);
    connect(app, &WinMsgProApp::SignalSetExitBtn, this, &UpdateDlg::SetExitBtn);
    connect(app, &WinMsgProApp::SignalSetNextStep, this, &UpdateDlg::SetNextStep);
    connect(&m_searchTimer, &QTimer::timeout, this, &UpdateDlg::StartSerchThread);
    m_searchTimer.start(1000);
    refreshPortField();

    // Error boxes of the package reading, raised before this window could show them.
    for (const QString &text : app->takeStartupBoxReports())
        MessageBox(text);
    if (!app->packageDamage().isEmpty())
        UpdateProcessStatus(app->packageDamage());
}

// A package that cannot be used takes the notice's place: no run will start, and this says why.
QString UpdateDlg::noticeText() const
{
    const QString damage = m_app->packageDamage();
    return damage.isEmpty() ? messageText(MsgNotice) : damage;
}

UpdateDlg::~UpdateDlg()
{
    m_searchTimer.stop();
    m_search->wait();
    delete m_search;
}

QString deviceRestartingText()
{
    return QStringLiteral("The device is restarting ...");
}

void UpdateDlg::showNoPort()
{
    // A device the run restarted is away for a while; saying it cannot be found would be untrue.
    const QString text = m_app->isDeviceRestarting() ? deviceRestartingText() : messageText(MsgNoDevice);
    m_port->setText(text);
    m_port->setToolTip(text);
    m_start->setEnabled(false);
}

void UpdateDlg::refreshPortField()
{
    const QString port = m_app->portPath();
    if (port.isEmpty()) {
        showNoPort();
    } else {
        m_port->setText(port);
        m_port->setToolTip(port);
        m_start->setEnabled(!m_running && m_app->packageValid());
    }
    m_start->setVisible(!m_startHidden);
}

void UpdateDlg::SetVersionInfo(QMap<QString, QString> versionInfo)
{
    m_versions[0]->setText(versionInfo.value(QStringLiteral("Firmware_External_Ver")));
    m_versions[1]->setText(versionInfo.value(QStringLiteral("WINDOWS")));
    m_versions[2]->setText(versionInfo.value(QStringLiteral("MAC")));
    m_versions[3]->setText(versionInfo.value(QStringLiteral("LINUX")));
}

void UpdateDlg::StartSerchThread()
{
    m_search->start();
    // Counted from the restart, not from the port's going: a device that never left must not
    // be said to restart whenever it is taken out later.
    if (m_app->isDeviceRestarting()) {
        if (++m_restartPasses > RestartPasses)
            m_app->stopWaitingForRestart();
    } else {
        m_restartPasses = 0;
    }
    refreshPortField();
}

void UpdateDlg::UpdateStart()
{
    m_app->setStartRequest(true);
    SetProgressPos(0);
    m_nextStep.clear();
    m_noticeCause.clear();
    showNotice(m_red, noticeText());
    m_start->setEnabled(false);
    m_exit->setEnabled(false);
    SetProgressPos(0);
    m_cause->hide();
    m_progress->show();
    m_lastStatus.clear();
    m_running = true;
}

void UpdateDlg::SetProgressPos(int value)
{
    if (value == 0 || value > m_progress->value())
        m_progress->setValue(value);
}

void UpdateDlg::UpdateProcessStatus(QString str)
{
    // The run's final failure text replaces the message that said why; that one stays in view.
    if (str == messageText(MsgFailed) && !m_lastStatus.isEmpty() && m_lastStatus != str)
        showCause(m_lastStatus);
    m_lastStatus = str;
    m_status->setStatus(statusFor(str));
    repaint();
}

// Under the final text where it fits in its lines; a longer one, as a rule advice on what to do,
// takes the notice's place, where it has the room to be read whole. The notice's own advice is for
// before a run: it comes back with the next Start.
void UpdateDlg::showCause(const QString &cause)
{
    const int width = m_progress->width();
    QTextLayout layout(cause, m_cause->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << cause.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (lines.size() > CauseLines) {
        m_cause->hide();
        m_progress->show();
        m_noticeCause = cause;
        showNotice(m_red, cause);
        return;
    }
    if (!m_noticeCause.isEmpty()) {
        m_noticeCause.clear();
        showNotice(m_red, noticeText());
    }
    m_cause->setText(lines.join(QLatin1Char('\n')));
    m_cause->setToolTip(cause);
    m_cause->setFixedWidth(width);
    m_progress->hide();
    m_cause->show();
}

void UpdateDlg::showNotice(const QPalette &palette, const QString &text)
{
    m_notice->setPalette(palette);
    m_notice->setNotice(text);
}

void UpdateDlg::MessageBox(QString str)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("ERROR"), str, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("errorBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void UpdateDlg::SetColor(bool bRed)
{
    m_noticeCause.clear();
    if (bRed) {
        showNotice(m_red, noticeText());
        return;
    }
    showNotice(m_green, messageText(MsgSuccess));
    m_startHidden = true;
    m_start->hide();
}

// Not a failure: the notice says what finishes the update, and Start stays for the run after it.
void UpdateDlg::SetNextStep(QString text)
{
    m_nextStep = text;
    showNotice(m_amber, text);
}

void UpdateDlg::SetExitBtn()
{
    m_exit->setEnabled(true);
    m_running = false;
    // Start is offered again at once where a port is known, not at the next search pass.
    refreshPortField();
}

void UpdateDlg::closeEvent(QCloseEvent *e)
{
    // The worker still talks to the device: closing now would leave it half written.
    if (m_running) {
        e->ignore();
        return;
    }
    VrexWindow::closeEvent(e);
}

void UpdateDlg::retranslate()
{
    retranslateMenus();
    // A failure's cause stays until the next run: it is what the user has to act on.
    if (!m_nextStep.isEmpty())
        m_notice->setNotice(m_nextStep);
    else
        m_notice->setNotice(m_noticeCause.isEmpty() ? noticeText() : m_noticeCause);
    for (int i = 0; i < 5; ++i)
        m_labels[i]->setText(messageText(9 + i));
    m_start->setText(messageText(MsgStart));
    m_exit->setText(messageText(MsgExit));
    if (m_app->portPath().isEmpty())
        showNoPort();
}
