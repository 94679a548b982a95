/*
 * Declares the first window. It starts a port search from a one-second timer, puts the
 * application's status reports on its status line and, on Next, fills the progress bar, hides
 * itself and opens the update window in its own place. Its destructor waits for the search before
 * deleting it, then removes the host folder.
 */
#ifndef VREX_WIZARDDLG_H
#define VREX_WIZARDDLG_H

#include "NoticeBox.h"
#include "StatusLine.h"
#include "VrexWindow.h"

#include <QTimer>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class SerDevThread;
class UpdateDlg;

// The welcome window; Next opens the update window.
class WizardDlg : public VrexWindow
{
    Q_OBJECT
public:
    explicit WizardDlg(WinMsgProApp *app);
    ~WizardDlg() override;

    UpdateDlg *updateDlg() const { return m_updateDlg; }
    QPushButton *nextButton() const { return m_next; }
    QPushButton *exitButton() const { return m_exit; }
    StatusLine *statusLine() const { return m_status; }
    NoticeBox *textBox() const { return m_text; }

public slots:
    void ShowUpdateDlg();
    void StartSerchThread();
    void UpdateProcessStatus(QString str);

protected:
    void retranslate() override;
    bool event(QEvent *e) override;

private:
    QString welcomeText() const;

    QLabel *m_picture;
    QLabel *m_title;
    NoticeBox *m_text;
    StatusLine *m_status;
    QProgressBar *m_progress;
    QPushButton *m_next;
    QPushButton *m_exit;
    QTimer m_searchTimer;
    SerDevThread *m_search;
    // Null until Next is pressed; the destructor deletes it.
    UpdateDlg *m_updateDlg = nullptr;
};

#endif
