#ifndef CSTARTUPWIDGET_H
#define CSTARTUPWIDGET_H

#include <CZULWidget.h>

#include <QtCore/QPointer>

class CButton;
class CCheckBox;
class CMMessageBox;

// Five yes/no start-up settings of group "General", stored with an Apply button that is enabled
// only while a box differs from the stored value.
class CStartUpWidget : public CZULWidget
{
    Q_OBJECT
public:
    static const int kSettingCount = 5;

    Q_INVOKABLE CStartUpWidget(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    ~CStartUpWidget() override;

    void init() override;
    void applyParam();

public slots:
    void onchkChange(int state);
    void onbtnApply();

private:
    void showSaveFailed(const QString &reason);

    QPointer<CMMessageBox> m_pMessageBox;
    QPointer<CButton> m_pApply;
    QPointer<CCheckBox> m_pBoxes[kSettingCount];
    bool m_bValues[kSettingCount] = {false, false, false, false, false};
    bool m_bEcmMode = false;
};

#endif // CSTARTUPWIDGET_H
