#ifndef CZULPAGEGROUP_H
#define CZULPAGEGROUP_H

#include "operatorwidgets_global.h"

#include <CWidget.h>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

class QAbstractButton;
class QButtonGroup;
class QPushButton;
class QVBoxLayout;

// A panel's column of navigation entries; all its page buttons share one exclusive group.
class OPERATORWIDGETS_EXPORT CZULPageGroup : public CWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CZULPageGroup(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CZULPageGroup(QString strID, CDataValue *pdvModule);
    ~CZULPageGroup() override;

    // Class-wide icons from the skin's "PageGroupParam" map.
    static void initIcon(CDataValue &map);
    // Object names of the entries in the wanted order; entries not named follow.
    void setOrderList(QStringList order);
    void addItem(QWidget *entry);
    void addButtonGroup(QPushButton *button);
    QButtonGroup *buttonGroup() const;
    QList<QAbstractButton *> buttonList() const;
    void showPage(QString objectName);
    QList<QWidget *> entries() const;

private:
    void build();
    static QVBoxLayout *newColumn();

    // Entries may be destroyed by their owners; a gone entry is skipped.
    QList<QPointer<QWidget>> m_lstEntries;
    QVBoxLayout *m_pLayout;
    QButtonGroup *m_pButtonGroup;
    QStringList m_lstOrder;
};

#endif // CZULPAGEGROUP_H
