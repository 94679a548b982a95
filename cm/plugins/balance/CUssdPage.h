#ifndef CUSSDPAGE_H
#define CUSSDPAGE_H

#include "CUssdExchange.h"

#include <CZULWidget.h>

// A self-service page of the panel: a titled page that runs one USSD exchange under its owner tag.
// It carries the slot names the message centre and the page change call.
class CUssdPage : public CZULWidget
{
    Q_OBJECT
public:
    CUssdPage(const CUssdExchange::Config &config, const char *titleId, QString strID, CDataValue *pdvModule,
              QWidget *parent);

    // Subscribes to the echoes, reports and network states and cancels a running exchange when the
    // page is left.
    void init() override;
    void reset() override;

    CUssdExchange &exchange() { return m_exchange; }

public slots:
    void handleUSSDSendCmd(CDataValue *data);
    void handleUSSDReceiveCmd(CDataValue *data);
    void onCancelSend();
    void showWaitingIcon(bool show);
    void onNetWorkChanged(CDataValue *data);

protected:
    CUssdExchange m_exchange;
};

#endif // CUSSDPAGE_H
