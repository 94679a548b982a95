/*
 * Plain records for operator selection, network status, search results and registration state,
 * each paired with a field table. The generic converters walk that table, storing each listed
 * member in a map under its own name and reading it back by that name. A member left out of its
 * table still compiles, but is lost in transit and ignored when records are compared.
 */
#ifndef CMCORE_NETWORKRECORDS_H
#define CMCORE_NETWORKRECORDS_H

#include "RecordConverter.h"

// Operator selection: mode 0 automatic, 1 manual with the operator in the given format.
struct BLNetworkSet
{
    int nRequestFlags = 0;
    // A missing entry also reads as 0, so a request without this key means automatic selection.
    int nSelectMode = 0;
    int nOperatorFormat = 0;
    QString strOperatorName;
    int nAccessTech = 0;
};
CM_DECLARE_RECORD(BLNetworkSet, CM_FIELD(nRequestFlags), CM_FIELD(nSelectMode), CM_FIELD(nOperatorFormat),
                  CM_FIELD(strOperatorName), CM_FIELD(nAccessTech))

struct BLNetworkInfo
{
    int nSelectMode = 0;
    int nOperatorFormat = 0;
    QString strOperatorName;
    QString strLongName;
    int nAccessTech = 0;
    int nAltNameFlag = 0;
    QString strAltName;
    int nSignalLevel = 0;
    int nRoamState = 0;
    int nServiceType = 0;
    int nRegState = 0;
};
CM_DECLARE_RECORD(BLNetworkInfo, CM_FIELD(nSelectMode), CM_FIELD(nOperatorFormat), CM_FIELD(strOperatorName),
                  CM_FIELD(strLongName), CM_FIELD(nAccessTech), CM_FIELD(nAltNameFlag), CM_FIELD(strAltName),
                  CM_FIELD(nSignalLevel), CM_FIELD(nRoamState), CM_FIELD(nServiceType), CM_FIELD(nRegState))

// One operator of a network search, in the modem's order.
struct BLNetworkListItem
{
    int nIndex = 0;
    int nStatus = 0;
    QString strLongName;
    QString strShortName;
    QString strNumericName;
    int nReserved = 0;
    int nAccessTech = 0;
};
CM_DECLARE_RECORD(BLNetworkListItem, CM_FIELD(nIndex), CM_FIELD(nStatus), CM_FIELD(strLongName),
                  CM_FIELD(strShortName), CM_FIELD(strNumericName), CM_FIELD(nReserved), CM_FIELD(nAccessTech))

struct BLNetworkListCnf
{
    // Two operators travel as an array of two maps; an element that is not a map keeps its place
    // as a default item.
    QList<BLNetworkListItem> lstItems;
};
CM_DECLARE_RECORD(BLNetworkListCnf, CM_FIELD(lstItems))

struct BLNetRegState
{
    int nRegState = 0;
    QString strLac;
    QString strCellId;
    int nAccessTech = 0;
};
CM_DECLARE_RECORD(BLNetRegState, CM_FIELD(nRegState), CM_FIELD(strLac), CM_FIELD(strCellId), CM_FIELD(nAccessTech))

#endif // CMCORE_NETWORKRECORDS_H
