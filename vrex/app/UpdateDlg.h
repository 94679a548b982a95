#ifndef VREX_UPDATEDLG_H
#define VREX_UPDATEDLG_H

#include "NoticeBox.h"
#include "StatusLine.h"
#include "VrexWindow.h"

#include <QMap>
#include <QPalette>
#include <QTimer>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class SerDevThread;

// What the port field shows while a device the run restarted is away.
QString deviceRestartingText();

// The window in which the update runs.
class UpdateDlg : public VrexWindow
{
    Q_OBJECT
public:
    UpdateDlg(WinMsgProApp *app, const QRect &rect);
    ~UpdateDlg() override;

    void refreshPortField();
    bool isRunning() const { return m_running; }

    QPushButton *startButton() const { return m_start; }
    QPushButton *exitButton() const { return m_exit; }
    QProgressBar *progressBar() const { return m_progress; }
    NoticeBox *noticeBox() const { return m_notice; }
    QLineEdit *portField() const { return m_port; }
    StatusLine *statusLine() const { return m_status; }
    // Why the last run failed, under its final text, where it fits there; hidden otherwise.
    QLabel *causeLine() const { return m_cause; }
    QLineEdit *versionField(int i) const { return m_versions[i]; }

public slots:
    void UpdateStart();
    void SetProgressPos(int value);
    void SetVersionInfo(QMap<QString, QString> versionInfo);
    void UpdateProcessStatus(QString str);
    void MessageBox(QString str);
    void SetColor(bool bRed);
    void StartSerchThread();
    void SetExitBtn();
    void SetNextStep(QString text);

protected:
    void retranslate() override;
    void closeEvent(QCloseEvent *e) override;

private:
    QString noticeText() const;
    void showNoPort();
    void showCause(const QString &cause);
    void showNotice(const QPalette &palette, const QString &text);

    QLabel *m_picture;
    NoticeBox *m_notice;
    QLabel *m_labels[5];
    QLineEdit *m_port;
    QLineEdit *m_versions[4];
    StatusLine *m_status;
    QLabel *m_cause;
    QString m_lastStatus;
    QProgressBar *m_progress;
    QPushButton *m_start;
    QPushButton *m_exit;
    QPalette m_red;
    QPalette m_green;
    QPalette m_amber;
    QString m_nextStep; // the step the last run left to the user; empty otherwise
    QString m_noticeCause; // the last run's cause where the notice shows it; empty otherwise
    QTimer m_searchTimer;
    SerDevThread *m_search;
    bool m_running = false;
    int m_restartPasses = 0; // search passes since the run restarted the device
    bool m_startHidden = false;
};

#endif
