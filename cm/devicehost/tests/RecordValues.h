#ifndef RECORDVALUES_H
#define RECORDVALUES_H

#include "CDataValue.h"
#include "records/NetworkRecords.h"
#include "records/UssdRecords.h"

// Records to and from the values DeviceHost's requests and replies carry, for its tests.
template<class R>
R read(const CDataValue &value)
{
    R r;
    GetStructFromDataValue(value, r);
    return r;
}

// A "MESSAGE_USSD_SENDCMD" request: action 0 sends, 1 cancels.
inline CDataValue ussd(int action, const QString &text, const QString &owner)
{
    BLUssdSendCmd cmd;
    cmd.nAction = action;
    cmd.strCommand = text;
    cmd.strOwner = owner;
    CDataValue v;
    GetDataValueFromStruct(cmd, v);
    return v;
}

// A "MESSAGE_NETWORK_SET" request selecting the operator by hand, by its numeric name.
inline CDataValue manualSelection(const QString &numeric)
{
    BLNetworkSet set;
    set.nSelectMode = 1;
    set.nOperatorFormat = 2;
    set.strOperatorName = numeric;
    CDataValue v;
    GetDataValueFromStruct(set, v);
    return v;
}

#endif // RECORDVALUES_H
