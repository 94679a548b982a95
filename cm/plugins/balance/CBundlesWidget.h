#ifndef CBUNDLESWIDGET_H
#define CBUNDLESWIDGET_H

#include "CUssdPage.h"

#include <QtCore/QPointer>

class CButton;
class CRadioButton;
class QButtonGroup;

// Switches the operator's bundle on or off; the reply shows in the shared message dialog.
class CBundlesWidget : public CUssdPage
{
    Q_OBJECT
public:
    Q_INVOKABLE CBundlesWidget(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);

    void init() override;

public slots:
    void onbtnClickActive();
    void onbtnClickDeactive();

private:
    QPointer<CButton> m_pActiveButton;
    QPointer<CButton> m_pDeactiveButton;
    QPointer<CRadioButton> m_pSelectRadio;
    QButtonGroup *m_pGroup;
};

#endif // CBUNDLESWIDGET_H
