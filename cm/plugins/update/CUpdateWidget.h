#ifndef CUPDATEWIDGET_H
#define CUPDATEWIDGET_H

#include <CButton.h>
#include <CRadioButton.h>
#include <CZULWidget.h>

#include <QtCore/QDate>
#include <QtCore/QPointer>

class CMMessageBox;
class MessageCenter;
class QTimer;

// The update page: automatic updates on or off, Update now, the update settings file handed to the
// update application, and the once-a-minute automatic check. Today's date comes from the clock,
// which a test fixes with the dynamic property "today" (a QDate).
class CUpdateWidget : public CZULWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CUpdateWidget(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CUpdateWidget(QString strID, CDataValue *pdvModule);
    ~CUpdateWidget() override;

    void init() override;
    void refreshLanguage() override;
    void resetUpdate();

    static QString settingsFilePath();
    static QString runnerPath();

protected:
    void timerEvent(QTimerEvent *event) override;

private slots:
    void handleDeviceInit(CDataValue *notificationData);
    void handleGetCUREF(CDataValue *notificationData);
    void handleGetEquipmentInfo(CDataValue *notificationData);
    void getCUREF();
    void getEquipMentInfo();
    void onUpdateBtn();
    void onApplyBtn();
    void onAutoRaidoClick();
    // The automatic check of every minute tick.
    void handleAutoUpdate();

private:
    void initUpdateDataValue();
    bool isAutoUpdate();
    bool isNeedAutoUpdate();
    int getAutoUpdatePeriod() const;
    bool isUpdateTestMode() const;
    bool isLogOpen() const;
    void startTimeEvent();
    void stopTimeEvent();
    bool readDocument();
    bool saveDocument();
    // Starts the update application, or tells the user why it could not start. Only a started
    // one moves the date of the last update.
    void startUpdate(bool byUser);
    // Why the program cannot be started (missing, not executable), or empty.
    static QString runnerProblem(const QString &program);
    // One box for the page's news, with the warning sign when something failed.
    void showMessage(const QString &text, bool warning);
    CDataValue &common();
    QDate today() const;
    QString todayText() const;

    QPointer<CRadioButton> m_autoOn;
    QPointer<CRadioButton> m_autoOff;
    QPointer<CButton> m_updateNow;
    QPointer<CButton> m_apply;
    QPointer<CMMessageBox> m_messageBox;
    MessageCenter *m_center;
    CDataValue m_document;
    QString m_path;
    int m_timerId = 0;
    int m_curefTries = 2;
    int m_equipmentTries = 2;
    bool m_autoUpdate = false;
    // The reason the automatic check last told of, until a start succeeds or the page is reset.
    QString m_toldAutomatic;
    QTimer *m_curefRetry;
    QTimer *m_equipmentRetry;
};

#endif // CUPDATEWIDGET_H
