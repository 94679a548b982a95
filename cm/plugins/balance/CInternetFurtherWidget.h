#ifndef CINTERNETFURTHERWIDGET_H
#define CINTERNETFURTHERWIDGET_H

#include "CInternetBundlePage.h"

#include <QtCore/QPointer>

class CButton;
class CDialog;
class CLabel;
class CRadioButton;
class CTextEdit;
class CZULDialog;
class QButtonGroup;

// Wizard page 4, the advisor: shows the user's average monthly use and, for the usage level the
// user picks, two volume bundles side by side, each with a summary and a detail view and a
// purchase dialog for once-off or recurring. It never turns the average into a suggestion.
class CInternetFurtherWidget : public CInternetBundlePage
{
    Q_OBJECT
public:
    Q_INVOKABLE CInternetFurtherWidget(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CInternetFurtherWidget(QString strID, CDataValue *pdvModule);

    void init() override;
    void refreshLanguage() override;

    void refreshViewButtonLayout();

public slots:
    void onbtnClickLevel();
    void onbtnClickLeftView();
    void onbtnClickLeftBack();
    void onbtnClickRightView();
    void onbtnClickRightBack();
    void onbtnClickLeftPurchase();
    void onbtnClickRightPurchase();
    void onbtnClickCancel();
    void onbtnClickPurchase() override;
    void refreshParam();

private:
    // One of the four flip buttons: a button with an icon label and a caption label on it.
    struct FlipButton {
        QPointer<CButton> button;
        QPointer<CLabel> icon;
        QPointer<CLabel> caption;
        bool iconFirst;
    };
    void layoutFlipButton(FlipButton &flip);
    void layoutAverage();
    void showSide(bool left, bool detail);
    void openPurchase(bool left);

    QPointer<CLabel> m_pBackgroundLabel;
    QPointer<CLabel> m_pAverageLabel;
    QPointer<CLabel> m_pAverageValueLabel;
    QPointer<CButton> m_pLevelButton[3];  // low, medium, high
    QPointer<CLabel> m_pLeftViewLabel;
    QPointer<CLabel> m_pLeftSizeLabel;
    QPointer<CLabel> m_pLeftAfterLabel;
    QPointer<CLabel> m_pRightViewLabel;
    QPointer<CLabel> m_pRightSizeLabel;
    QPointer<CLabel> m_pRightAfterLabel;
    QPointer<CTextEdit> m_pLeftText;
    QPointer<CTextEdit> m_pRightText;
    FlipButton m_leftView;
    FlipButton m_rightView;
    FlipButton m_leftBack;
    FlipButton m_rightBack;
    QPointer<CButton> m_pLeftPurchaseButton;
    QPointer<CButton> m_pRightPurchaseButton;
    QPointer<CButton> m_pBackButton;
    QButtonGroup *m_pLevelGroup;
    QPointer<CZULDialog> m_pPurchaseDialog;
    QPointer<CLabel> m_pBundleLabel;  // in the purchase dialog: the bundle it buys
    CPeriodChoice m_period;
    QPointer<CButton> m_pCancelButton;
    QPointer<CButton> m_pPurchaseButton;
    bool m_bLeft = true;  // the purchase dialog was opened for the left bundle
};

#endif // CINTERNETFURTHERWIDGET_H
