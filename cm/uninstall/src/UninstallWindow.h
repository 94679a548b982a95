#ifndef UNINSTALLWINDOW_H
#define UNINSTALLWINDOW_H

#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

class QPushButton;

// The uninstaller's window: one button that runs the removal tool as the administrator through the
// runner (pkexec), waits for it and shows the outcome; OK on the outcome ends the program.
class UninstallWindow : public QWidget
{
    Q_OBJECT
public:
    // The tool is run as runner + [tool]; it must belong to trustedOwner (see toolRefusal).
    UninstallWindow(const QStringList &runner, const QString &toolPath, uint trustedOwner, const QString &appName,
                    QWidget *parent = nullptr);
    ~UninstallWindow() override;

    QPushButton *button() const { return m_button; }
    // The outcome shown last; null while none is.
    QMessageBox *messageBox() const { return m_box; }
    bool isToolRunning() const { return m_process != nullptr; }

    static const char *messageTitle();
    // The runner's status when the user dismissed the authentication dialog.
    static constexpr int kDismissed = 126;

signals:
    // The program is to end.
    void finished();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void actionUninstall();
    void onToolFinished(int exitCode, QProcess::ExitStatus status);
    void onToolError(QProcess::ProcessError error);
    void endTool();
    void showMessage(const QString &text);

    QStringList m_runner;
    QString m_toolPath;
    uint m_trustedOwner;
    QString m_appName;
    QPushButton *m_button;
    QProcess *m_process = nullptr;
    QPointer<QMessageBox> m_box;
};

#endif // UNINSTALLWINDOW_H
