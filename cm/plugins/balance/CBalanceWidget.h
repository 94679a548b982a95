#ifndef CBALANCEWIDGET_H
#define CBALANCEWIDGET_H

#include "CUssdPage.h"

#include <QtCore/QPointer>

class CButton;
class CTextEdit;

// A query page: one action button sends the page's query, the reply shows in the page's read-only
// content view, and a purchase button opens the internet bundle wizard. The balance and the
// spending-limit pages are this page with their own identifiers, code and button rules.
class CContentQueryWidget : public CUssdPage
{
    Q_OBJECT
public:
    struct Ids {
        const char *titleId;
        const char *owner;
        const char *code;
        const char *initialTextId;
        const char *contentView;
        const char *actionButton;
        const char *purchaseButton;
    };

    CContentQueryWidget(const Ids &ids, QString strID, CDataValue *pdvModule, QWidget *parent);

    void init() override;

public slots:
    void onbtnClickPurchase();

protected:
    void sendQuery();

    Ids m_ids;
    QPointer<CTextEdit> m_pContentView;
    QPointer<CButton> m_pActionButton;
    QPointer<CButton> m_pPurchaseButton;

private:
    virtual void connectActionButton() = 0;
};

class CBalanceWidget : public CContentQueryWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CBalanceWidget(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);

public slots:
    void onbtnClickBalance();

private:
    void connectActionButton() override;
};

class CLimitWidget : public CContentQueryWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CLimitWidget(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);

public slots:
    void onbtnClickCheck();

private:
    void connectActionButton() override;
};

#endif // CBALANCEWIDGET_H
