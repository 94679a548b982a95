#ifndef CTABWIDGET_H
#define CTABWIDGET_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtCore/QList>
#include <QtWidgets/QTabWidget>

// Skinned tab widget: tab heads given as string IDs.
class SKINKIT_EXPORT CTabWidget : public QTabWidget, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CTabWidget(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);

    ~CTabWidget() override;

    bool loadSkin() override;

    // The label is a text ID; the tab shows its translation.
    int addTab(QWidget *page, const QString &label);
    int addTab(QWidget *page, const QIcon &icon, const QString &label);
    void refreshHeadLanguage();

private:
    QList<QString> m_lstTextID;
};

#endif // CTABWIDGET_H
