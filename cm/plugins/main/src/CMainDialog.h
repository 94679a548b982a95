#ifndef CMAINDIALOG_H
#define CMAINDIALOG_H

#include <CDialog.h>

#include <QtCore/QPointer>
#include <QtWidgets/QSystemTrayIcon>

class CButton;
class CLabel;
class CMMessageBox;
class CMainPanel;
class CPageGroupItem;
class CWidget;
class QAction;
class QMenu;

// The application's main window: a top area with the window buttons, the five-panel navigator and a
// bottom area with the connect button and the status indicators. It owns the tray icon, the
// compact/normal switch and the close confirmation, and provides the window services every page
// plug-in uses to put its pages in and to drive the status line.
class CMainDialog : public CDialog
{
    Q_OBJECT
public:
    static const int kBearerCount = 11;

    Q_INVOKABLE CMainDialog(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CMainDialog(QString strID, CDataValue *pdvModule);
    ~CMainDialog() override;

    void refreshLanguage() override;
    void init() override;
    void reset() override {}
    void closeApp() override;

    void setTrayIcon(QString icon);
    void createTrayMenu();
    // The operator name (translated, trimmed) and the SIM's idle text: "N(I)", "N" or "I".
    QString operatorText() const;

    CMainPanel *mainPanel() const { return m_pMainPanel; }
    QSystemTrayIcon *trayIcon() const { return m_pTrayIcon; }
    CMMessageBox *closeMessage() const { return m_pCloseMessage; }
    QAction *displayAction() const { return m_pDisplayAction; }
    QAction *aboutAction() const { return m_pAboutAction; }
    QAction *exitAction() const { return m_pExitAction; }
    int connectionState() const { return m_nConnectState; }

public slots:
    CDataValue addModuleWidget(CDataValue *data);
    CDataValue addSettingWidget(CDataValue *data);
    CDataValue selectPage(CDataValue *data);
    CDataValue setSignal(CDataValue *data);
    CDataValue setTrayTip(CDataValue *data);
    CDataValue setOperatorName(CDataValue *data);
    CDataValue setUSatIdle(CDataValue *data);
    CDataValue refreshUSatIdle(CDataValue *data);
    CDataValue setSysSrvStatus(CDataValue *data);
    CDataValue showWaitingIcon(CDataValue *data);
    CDataValue setRoamStatus(CDataValue *data);
    void handleMinWhenConnect(CDataValue *notificationData);
    void handleDeviceInit(CDataValue *data);

    void onbtnMin();
    void onbtnMax();
    void onbtnClose();
    void showSmall();
    void exit();
    void onFirstShow();
    void clickTrayIcon(QSystemTrayIcon::ActivationReason reason);
    void clickTrayDisplay();
    void clickTrayAbout();
    void clickBtnConnect();
    void showTrayMenu();
    void resetTray();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void registerServices();
    void refreshOperatorLabel();

    QPointer<CMainPanel> m_pMainPanel;
    QPointer<CLabel> m_pTopWidget;
    QPointer<CWidget> m_pBottomWidget;
    QPointer<CButton> m_pMinButton;
    QPointer<CButton> m_pMaxButton;
    QPointer<CButton> m_pCloseButton;
    QPointer<CButton> m_pConnectButton;
    QPointer<CLabel> m_pSignalLabel;
    QPointer<CLabel> m_pOperatorLabel;
    QPointer<CLabel> m_pConnectStatusLabel;
    QPointer<CLabel> m_pBearerLabels[kBearerCount];
    QPointer<CLabel> m_pWaitingLabel;
    CMMessageBox *m_pCloseMessage = nullptr;
    QAction *m_pDisplayAction = nullptr;
    QAction *m_pAboutAction = nullptr;
    QAction *m_pExitAction = nullptr;
    QSystemTrayIcon *m_pTrayIcon = nullptr;
    QPointer<CPageGroupItem> m_pSettingGroupItem;
    QString m_strOperatorName;
    QString m_strUSatIdle;
    int m_nConnectState = 0;
};

#endif // CMAINDIALOG_H
