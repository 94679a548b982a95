#ifndef CPAGEGROUPITEM_H
#define CPAGEGROUPITEM_H

#include "operatorwidgets_global.h"

#include <CWidget.h>
#include <QtCore/QList>
#include <QtCore/QStringList>

class CChildButton;
class CCombineButton;
class QButtonGroup;

// Binds a child button of a group item to the page it opens.
struct ZUL_PAGESELECT_STRUCT
{
    CChildButton *pChildButton = nullptr;
    QWidget *pWidget = nullptr;
};

// A navigator entry for a group of pages: a main button that folds and unfolds the group and
// one child button per page below it.
class OPERATORWIDGETS_EXPORT CPageGroupItem : public CWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CPageGroupItem(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CPageGroupItem(QString strID, CDataValue *pdvModule);
    ~CPageGroupItem() override;

    bool loadSkin() override;
    static void setIconPath(QString expandIcon, QString collapseIcon);
    void addChild(ZUL_PAGESELECT_STRUCT record);
    void applyButtonGroup(QButtonGroup *group);
    void fixSize();
    void refreshLayout();
    CCombineButton *mainButton() const;
    QList<ZUL_PAGESELECT_STRUCT> *getChildList();
    bool isUnfolded() const;
    QString textID() const;
    QStringList orderList() const;

    static QString m_strExpandIcon;
    static QString m_strCollapseIcon;

public slots:
    void onbtnClickCombine();

private:
    void build();

    QString m_strTextID;
    CCombineButton *m_pMainButton;
    QList<ZUL_PAGESELECT_STRUCT> m_lstChildren;
    QStringList m_lstOrder;
    bool m_bUnfolded;
};

#endif // CPAGEGROUPITEM_H
