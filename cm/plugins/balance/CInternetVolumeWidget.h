/*
 * Declares a page that keeps its radios in an array and a button group under the same index, so
 * that the checked id alone names the volume to buy.
 */
#ifndef CINTERNETVOLUMEWIDGET_H
#define CINTERNETVOLUMEWIDGET_H

#include "CInternetBundlePage.h"

#include <QtCore/QPointer>

class CButton;
class CRadioButton;
class QButtonGroup;

// Wizard page 1: one of six data volumes, once-off or recurring.
class CInternetVolumeWidget : public CInternetBundlePage
{
    Q_OBJECT
public:
    Q_INVOKABLE CInternetVolumeWidget(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);

    void init() override;

public slots:
    void onbtnClickPurchase() override;

private:
    QPointer<CRadioButton> m_pVolumeRadio[kVolumes];
    CPeriodChoice m_period;
    QPointer<CButton> m_pBackButton;
    QPointer<CButton> m_pPurchaseButton;
    // Owned by the widget through its Qt parent, so it is not deleted by hand.
    QButtonGroup *m_pVolumeGroup;
};

#endif // CINTERNETVOLUMEWIDGET_H
