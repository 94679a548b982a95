#include "SmsServiceScript.h"

#include <GsmAlphabet.h>
#include <RecordConverter.h>

#include <QtCore/QCoreApplication>

SmsServiceScript::SmsServiceScript(FakeDeviceHost *device) : m_device(device) {}

BLSmsListItem &SmsServiceScript::addSim(int modemIndex, int status, const QString &number, const QString &dateTime,
                                        const QString &text, int kind)
{
    BLSmsListItem item;
    item.nIndex = SimRefBase + modemIndex;
    item.nStorage = 1;
    item.nStatus = status;
    item.nType = kind;
    item.strNumber = number;
    item.strDateTime = dateTime;
    item.strContent = text;
    list.append(item);
    return list.last();
}

BLSmsListItem &SmsServiceScript::addPcInbox(int nRef, int tag, int status, const QString &number,
                                            const QString &dateTime, const QString &text, int kind)
{
    BLSmsListItem item;
    item.nIndex = nRef;
    item.nStorage = 4;
    item.nStatus = status;
    item.nType = kind;
    item.nPcStatus = tag;
    item.strNumber = number;
    item.strDateTime = dateTime;
    item.strContent = text;
    list.append(item);
    return list.last();
}

SmsServiceScript::PcRecord &SmsServiceScript::addPcRecord(int nRef, int boxType, const QString &number,
                                                          const QString &dateTime, const QString &text,
                                                          const QString &imsi)
{
    PcRecord r;
    r.nRef = nRef;
    r.boxType = boxType;
    r.number = number;
    r.dateTime = dateTime;
    r.content = text;
    r.imsi = imsi;
    pcRecords.append(r);
    return pcRecords.last();
}

CDataValue SmsServiceScript::recordMap(const PcRecord &r)
{
    CDataValue m(VALUE_TYPE_MAP);
    m.mapSet("nRef", CDataValue(r.nRef));
    m.mapSet("Number", CDataValue(r.number));
    m.mapSet("DateTime", CDataValue(r.dateTime));
    m.mapSet("Content", CDataValue(r.content));
    m.mapSet("BoxType", CDataValue(r.boxType));
    m.mapSet("IMSI", CDataValue(r.imsi));
    m.mapSet("blDeleted", CDataValue(r.deleted ? 1 : 0));
    m.mapSet("blArchived", CDataValue(r.archived ? 1 : 0));
    return m;
}

void SmsServiceScript::settle()
{
    for (int idle = 0; idle < 2;) {
        QCoreApplication::processEvents();
        idle = m_device->deliverAll() == 0 ? idle + 1 : 0;
    }
}

void SmsServiceScript::install()
{
    using Request = FakeDeviceHost::Request;
    m_device->script("MESSAGE_SMS_INIT", [this](const Request &, CDataValue &) { return initCode; });
    m_device->script("MESSAGE_SMS_SET_PREFERRED_STORAGE",
                     [this](const Request &, CDataValue &) { return preferredStorageCode; });
    m_device->script("MESSAGE_SMS_SET_PROFILE", 0);
    m_device->script("MESSAGE_FROMUI_SMS_GET_PC_LIST", [this](const Request &r, CDataValue &out) {
        BLSmsGetPcListInfo ask;
        GetStructFromDataValue(r.data, ask);
        out = CDataValue(VALUE_TYPE_ARRAY);
        for (const PcRecord &rec : qAsConst(pcRecords)) {
            const bool mine = rec.imsi.isEmpty() || rec.imsi == ask.strIMSI;
            if (mine && (ask.nBoxType == 9 || rec.boxType == ask.nBoxType))
                out.arrayAppend(recordMap(rec));
        }
        return pcListCode;
    });
    m_device->script("MESSAGE_SMS_GET_LIST", [this](const Request &, CDataValue &out) {
        BLSmsGetListCnf cnf;
        cnf.lstItems = list;
        GetDataValueFromStruct(cnf, out);
        return listCode;
    });
    m_device->script("MESSAGE_SMS_MODIFY_TAG", [this](const Request &r, CDataValue &) {
        BLSmsModifyTagReq req;
        GetStructFromDataValue(r.data, req);
        tagChanges.append(req);
        for (BLSmsListItem &item : list) {
            if (item.nIndex == req.nIndex && item.nStatus == 0)
                item.nStatus = 1;
        }
        return 0;
    });
    m_device->script("MESSAGE_SMS_GET_STORAGE_STATE", [this](const Request &, CDataValue &out) {
        if (scriptedStorage) {
            GetDataValueFromStruct(storage, out);
            return 0;
        }
        BLSmsStorageState state;
        state.nPcUsed = pcRecords.size();
        state.nPcTotal = PcTotal;
        state.nSimUsed = list.size();
        state.nSimTotal = 255;
        GetDataValueFromStruct(state, out);
        return 0;
    });
    m_device->script("MESSAGE_FROMUI_SMS_SEND", [this](const Request &r, CDataValue &out) {
        BLSmsMessageItem item;
        GetStructFromDataValue(r.data, item);
        const int segments = GsmAlphabet::countSms(item.strContent).segments;
        const int total = segments * item.lstNumbers.size();
        SMS_SEND_RESULT_TO_UI result;
        int step = 0;
        for (const QString &number : qAsConst(item.lstNumbers)) {
            const bool fails = failingNumbers.contains(number);
            for (int s = 0; s < segments && !fails; ++s, ++step) {
                if (dropLastProgress && step == total - 1)
                    continue;
                CDataValue pos;
                GetDataValueFromStruct(BLSmsProgressBarPos{step, total}, pos);
                m_device->emitReport("MESSAGE_FROMUI_SMS_CONTROL_PROGRESSBAR", pos);
            }
            PcRecord &rec = addPcRecord(m_nextRef++, fails ? 2 : 1, number, sendTime, item.strContent, item.strIMSI);
            (fails ? result.lstFailed : result.lstSent).append(BLSmsNumberRefItem{rec.nRef, number});
        }
        result.strTime = sendTime;
        result.strContent = item.strContent;
        result.nProcessed = item.lstNumbers.size();
        GetDataValueFromStruct(result, out);
        return 0;
    });
    m_device->script("MESSAGE_FROMUI_SMS_SAVE", [this](const Request &r, CDataValue &out) {
        SmsMesageSaveItem item;
        GetStructFromDataValue(r.data, item);
        smsMessageSaveReturnItem saved;
        for (const QString &number : qAsConst(item.lstNumbers)) {
            PcRecord &rec = addPcRecord(m_nextRef++, 3, number, sendTime, item.strContent, item.strIMSI);
            saved.lstItems.append(SmsSaveItemRef{rec.nRef, number});
        }
        saved.strTime = sendTime;
        saved.strContent = item.strContent;
        saved.nBoxType = 3;
        saved.strIMSI = item.strIMSI;
        GetDataValueFromStruct(saved, out);
        return saved.lstItems.isEmpty() ? 0 : 1;
    });
}

namespace {
BLNewSmsReport newMessage(int storage, int nRef, const QString &number, const QString &text, int kind)
{
    BLNewSmsReport r;
    r.nIndex = nRef;
    r.nStorage = storage;
    r.nType = kind;
    r.nHandle = 1;
    r.nShow = 1;
    r.strNumber = number;
    r.strDateTime = QStringLiteral("2026/12/18 09:00:00");
    r.strContent = text;
    return r;
}
} // namespace

BLNewSmsReport SmsServiceScript::newSimMessage(int modemIndex, const QString &number, const QString &text, int kind)
{
    return newMessage(1, SimRefBase + modemIndex, number, text, kind);
}

BLNewSmsReport SmsServiceScript::newPcMessage(int nRef, const QString &number, const QString &text, int kind)
{
    return newMessage(4, nRef, number, text, kind);
}

void SmsServiceScript::reportNewMessage(const BLNewSmsReport &report)
{
    CDataValue data;
    GetDataValueFromStruct(report, data);
    m_device->emitReport("MESSAGE_RPT_RECEIVE_SMS", data);
}
