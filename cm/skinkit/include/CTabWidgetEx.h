#ifndef CTABWIDGETEX_H
#define CTABWIDGETEX_H

#include "skinkit_global.h"
#include "CCoreBase.h"
#include "CTabMember.h"

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

class QBoxLayout;
class QButtonGroup;

// Skinned tab strip: one page shown at a time, switched by button heads (a click) or label heads
// (a double click) in a row or column beside the pages.
class SKINKIT_EXPORT CTabWidgetEx : public QWidget, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CTabWidgetEx(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    ~CTabWidgetEx() override;

    bool loadSkin() override;

    // images may be null; head may be null, and then the strip makes one.
    void addModule(QString textID, QWidget *page, QStringList *images, QString name,
                   QWidget *head = nullptr);
    void initLayout();
    void clickButton(int index);
    void refreshModuleLanguage();
    void setChildOrder(QStringList order);
    void setModuleCount(int count);
    int moduleCount() const;
    void setAutoHideHead(bool hide);

public slots:
    void selectButtonPanel(bool bChecked);
    void selectLabelPanel(QWidget *pWidget);

private:
    bool isRow() const;
    bool waitingForChildOrder() const;
    void buildLayouts(bool beginSpacer);
    void appendSpacer();

    QList<CTabMember *> m_lstMember;
    QStringList m_lstChildOrder;
    QStringList m_lstHeadImage;
    QButtonGroup *m_pButtonGroup;
    int m_nModuleCount;
    QString m_strType;
    int m_nHeadWidth;
    int m_nHeadHeight;
    int m_nHeadPos;
    QBoxLayout *m_pHeadLayout;
    QBoxLayout *m_pPageLayout;
    bool m_bBeginSpacer;
    bool m_bEndSpacer;
    bool m_bAutoHideHead;
};

#endif // CTABWIDGETEX_H
