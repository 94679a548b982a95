#ifndef CAUTOCONNECTIONWIDGET_H
#define CAUTOCONNECTIONWIDGET_H

#include <CZULWidget.h>

#include <QtCore/QPointer>

class CButton;
class CCheckBox;
class CMMessageBox;

// The ECM auto-connect page: the modem's own auto-connect setting as one check box, written after a
// Yes/No confirmation. Its state answers come from the connection page's query.
class CAutoConnectionWidget : public CZULWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CAutoConnectionWidget(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    ~CAutoConnectionWidget() override;

    void init() override;
    void reset() override;
    void showMessageBox(const QString &text, int defaultButton, int style);

    bool storedState() const { return m_bStored; }
    CMMessageBox *messageBox() const { return m_pMessageBox; }

public slots:
    void OnClickAutoConnect();
    void OnClickBtnApply();
    void onMessageBoxOKBtnClicked();
    void handleGetEcmAutoConnect(CDataValue *notificationData);
    void handleSetEcmAutoConnect(CDataValue *notificationData);

private:
    QPointer<CCheckBox> m_pCheckBox;
    QPointer<CButton> m_pApply;
    bool m_bStored = false;
    CMMessageBox *m_pMessageBox = nullptr;
};

#endif // CAUTOCONNECTIONWIDGET_H
