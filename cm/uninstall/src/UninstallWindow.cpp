/*
 * A click leads from actionUninstall through the process signals to endTool and showMessage, and
 * closing the message box emits finished(). A non-null m_process means that a tool is running; it
 * blocks a second start and closing the window.
 */
#include "UninstallWindow.h"

#include "ToolCheck.h"
#include "UninstallTexts.h"

#include <QtGui/QCloseEvent>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <cstdio>

UninstallWindow::UninstallWindow(const QStringList &runner, const QString &toolPath, uint trustedOwner,
                                 const QString &appName, QWidget *parent)
    : QWidget(parent)
    , m_runner(runner)
    , m_toolPath(toolPath)
    , m_trustedOwner(trustedOwner)
    , m_appName(appName)
    , m_button(new QPushButton(UninstallTexts::text(QStringLiteral("IDS_UNINSTALL_BUTTON")), this))
{
    setWindowTitle(appName);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 40, 48, 40);
    layout->addWidget(m_button, 0, Qt::AlignCenter);
    m_button->setMinimumWidth(160);
    setMinimumSize(360, 160);
    connect(m_button, &QPushButton::clicked, this, &UninstallWindow::actionUninstall);
}

UninstallWindow::~UninstallWindow()
{
    // Only reached with a tool running when the whole program goes away; let it finish on its own.
    if (m_process) {
        // Disconnected first, since finished() arrives during the wait and would call a slot of a
        // half-destroyed window. Without the wait, QProcess's destructor would kill the tool.
        m_process->disconnect(this);
        m_process->waitForFinished(-1);
    }
}

const char *UninstallWindow::messageTitle()
{
    return "ZUL Zadizo";
}

void UninstallWindow::actionUninstall()
{
    if (m_process)
        return;
    std::printf("szTool = %s\n", qPrintable(m_toolPath));
    std::fflush(stdout);
    // Checked anew on each press, just before the start.
    const QString refusal = toolRefusal(m_toolPath, m_trustedOwner);
    if (!refusal.isEmpty() || m_runner.isEmpty()) {
        std::fprintf(stderr, "uninstall: not running the removal tool: %s\n", qPrintable(refusal));
        showMessage(UninstallTexts::text(QStringLiteral("IDS_UNINSTALL_FAILD")));
        return;
    }
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &UninstallWindow::onToolFinished);
    connect(m_process, &QProcess::errorOccurred, this, &UninstallWindow::onToolError);
    m_button->setEnabled(false);
    // With the runner {"pkexec"} this runs pkexec with the tool's path as its only argument. The
    // signals are connected beforehand so that an early failure is not missed.
    m_process->start(m_runner.first(), m_runner.mid(1) << m_toolPath);
}

void UninstallWindow::onToolError(QProcess::ProcessError error)
{
    // Other errors are followed by finished().
    if (error != QProcess::FailedToStart)
        return;
    // A process that failed to start sends no finished(), so the clean-up has to happen here.
    endTool();
    showMessage(UninstallTexts::text(QStringLiteral("IDS_UNINSTALL_FAILD")));
}

void UninstallWindow::onToolFinished(int exitCode, QProcess::ExitStatus status)
{
    endTool();
    // A normal exit with 126 brings the button back without a message, 0 reports success, and 127,
    // 1 or a crash report failure.
    if (status == QProcess::NormalExit && exitCode == kDismissed) {
        m_button->setEnabled(true);
        return;
    }
    if (status == QProcess::NormalExit && exitCode == 0)
        showMessage(UninstallTexts::text(QStringLiteral("IDS_UNINSTALL_SUCCUESS")).arg(m_appName));
    else
        showMessage(UninstallTexts::text(QStringLiteral("IDS_UNINSTALL_FAILD")));
}

void UninstallWindow::endTool()
{
    if (!m_process)
        return;
    m_process->disconnect(this);
    // This runs inside a signal of the process itself, so deletion must wait for the event loop.
    m_process->deleteLater();
    m_process = nullptr;
}

void UninstallWindow::showMessage(const QString &text)
{
    std::fprintf(stderr, "strMessage = %s\n", qPrintable(text));
    // m_box turns null by itself when the closed box is deleted.
    m_box = new QMessageBox(QMessageBox::NoIcon, QString::fromLatin1(messageTitle()), text, QMessageBox::Ok, this);
    m_box->setTextFormat(Qt::PlainText);
    m_box->setAttribute(Qt::WA_DeleteOnClose);
    m_box->setWindowModality(Qt::WindowModal);
    connect(m_box, &QMessageBox::finished, this, &UninstallWindow::finished);
    // open() returns at once; the program goes on through the box's finished signal.
    m_box->open();
}

void UninstallWindow::closeEvent(QCloseEvent *event)
{
    if (m_process) {
        // Never leave a removal half done: the window stays until the tool has ended.
        std::fprintf(stderr, "uninstall: the removal is still running\n");
        event->ignore();
        return;
    }
    event->accept();
    // main() turns off quitting on the last closed window, so this signal is what ends the
    // program.
    emit finished();
}
