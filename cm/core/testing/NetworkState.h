#ifndef CMCORETESTING_NETWORKSTATE_H
#define CMCORETESTING_NETWORKSTATE_H

// The network page's broadcast, as the pages that send USSD take it: they send requests only while
// it names an operator; an empty name says the modem is gone or off the network.
#include <CDataValue.h>
#include <MessageCenter.h>
#include <records/NetworkRecords.h>

inline void postNetworkState(const QString &operatorName = QStringLiteral("Net One"))
{
    BLNetworkInfo info;
    info.strOperatorName = operatorName;
    CDataValue payload;
    GetDataValueFromStruct(info, payload);
    CDataValue message;
    message.mapSet("IPCMSG_RESPONSE_DATA", payload);
    MessageCenter::defaultCenter()->postModuleMessage("MESSAGE_NETWORK_STATE_CHANGED", &message);
}

#endif // CMCORETESTING_NETWORKSTATE_H
