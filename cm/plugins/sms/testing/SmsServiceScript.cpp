/*
 * Scripts a handler for each device request, which decodes the request, reads the public lists and
 * codes when it runs, and fills the reply. Sending and saving append to pcRecords, so a later PC
 * list request returns what they stored, while batch requests work from the references they
 * receive and leave the lists alone. Reports are emitted inside a handler, before it returns its
 * code. The two reference counters are shared between requests, so numbering continues from one to
 * the next. install() comes first; settle() then drives the exchange until it is quiet.
 */
#include "SmsServiceScript.h"

#include <GsmAlphabet.h>
#include <RecordConverter.h>

#include <QtCore/QCoreApplication>

SmsServiceScript::SmsServiceScript(FakeDeviceHost *device) : m_device(device) {}

// Modem index 3 becomes reference 1000003. The returned item lives inside list, so change it at
// once: the next append may move it.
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

// Goes into the same list as the SIM messages, told apart by storage 4 instead of 1, and its
// reference is used as given, without the SIM offset.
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

// The deleted and archived flags start false and can be set through the returned reference, which
// holds only until pcRecords grows again.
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

// The two flags travel as the integers 0 and 1, not as booleans.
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
    // Handling an event can queue a request and a delivery can post an event, so one empty round
    // is not enough. Deliveries of 2, 0 and 0 end the loop after three rounds; any nonzero count
    // starts the idle count again.
    for (int idle = 0; idle < 2;) {
        QCoreApplication::processEvents();
        idle = m_device->deliverAll() == 0 ? idle + 1 : 0;
    }
}

void SmsServiceScript::install()
{
    using Request = FakeDeviceHost::Request;
    // The handlers capture this script and read its codes on each request, so a test may change a
    // code after install(), and the script must live as long as the handlers can be called.
    m_device->script("MESSAGE_SMS_INIT", [this](const Request &, CDataValue &) { return initCode; });
    m_device->script("MESSAGE_SMS_SET_PREFERRED_STORAGE",
                     [this](const Request &, CDataValue &) { return preferredStorageCode; });
    m_device->script("MESSAGE_SMS_SET_PROFILE", 0);
    m_device->script("MESSAGE_FROMUI_SMS_GET_PC_LIST", [this](const Request &r, CDataValue &out) {
        BLSmsGetPcListInfo ask;
        GetStructFromDataValue(r.data, ask);
        out = CDataValue(VALUE_TYPE_ARRAY);
        for (const PcRecord &rec : qAsConst(pcRecords)) {
            // A record without an IMSI belongs to every SIM. Box type 9 asks for all boxes; the
            // deleted and archived flags do not filter here, they only travel with the record.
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
        // The request is kept even when no item matches. Only status 0 turns into 1, so other
        // statuses are left as they are.
        tagChanges.append(req);
        for (BLSmsListItem &item : list) {
            if (item.nIndex == req.nIndex && item.nStatus == 0)
                item.nStatus = 1;
        }
        return 0;
    });
    m_device->script("MESSAGE_SMS_GET_STORAGE_STATE", [this](const Request &, CDataValue &out) {
        // A test's own figures go out unchanged; otherwise the counts follow the lists as they are
        // at this moment.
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
        // Two segments to three numbers make 6 steps, reported as 0 to 5.
        const int total = segments * item.lstNumbers.size();
        SMS_SEND_RESULT_TO_UI result;
        int step = 0;
        for (const QString &number : qAsConst(item.lstNumbers)) {
            // A failing number reports no steps and does not advance the count, although the total
            // includes it. With two numbers of one segment each and the second failing, only step
            // 0 of 2 is reported.
            const bool fails = failingNumbers.contains(number);
            for (int s = 0; s < segments && !fails; ++s, ++step) {
                if (dropLastProgress && step == total - 1)
                    continue;
                CDataValue pos;
                GetDataValueFromStruct(BLSmsProgressBarPos{step, total}, pos);
                m_device->emitReport("MESSAGE_FROMUI_SMS_CONTROL_PROGRESSBAR", pos);
            }
            // Each number gets its own record, in box 2 when it failed and box 1 when sent. The
            // reference is read before the next append can move the record.
            PcRecord &rec = addPcRecord(m_nextRef++, fails ? 2 : 1, number, sendTime, item.strContent, item.strIMSI);
            (fails ? result.lstFailed : result.lstSent).append(BLSmsNumberRefItem{rec.nRef, number});
        }
        result.strTime = sendTime;
        result.strContent = item.strContent;
        result.nProcessed = item.lstNumbers.size();
        GetDataValueFromStruct(result, out);
        // The code stays 0 even when numbers failed; the failures are told only in lstFailed.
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
        // With no numbers nothing is stored, and the code is then 0.
        return saved.lstItems.isEmpty() ? 0 : 1;
    });
    installBatches();
}

// ---- batch requests ----

namespace {
enum BatchKind { DeleteBatch, RecoverBatch, ArchiveBatch };
}

bool SmsServiceScript::skipped(int index, int ref) const
{
    // Indexes start at 0, so cancelAfter 2 lets items 0 and 1 through and fails the rest. A
    // reference in failingRefs fails wherever it stands.
    return (cancelAfter >= 0 && index >= cancelAfter) || failingRefs.contains(ref);
}

void SmsServiceScript::progress(int index, int count)
{
    if (dropLastProgress && index == count - 1)
        return;
    CDataValue pos;
    GetDataValueFromStruct(BLSmsProgressBarPos{index, count}, pos);
    m_device->emitReport("MESSAGE_FROMUI_SMS_CONTROL_PROGRESSBAR", pos);
}

void SmsServiceScript::endItems(int count)
{
    // A cancel after the last item stopped nothing: 3 items with cancelAfter 3 give no close
    // report, with cancelAfter 2 they do.
    if (cancelAfter >= 0 && cancelAfter < count)
        m_device->emitReport("MESSAGE_FROMUI_SMS_CLOSE_PROGRESS_DIALOG");
}

// Shared by delete, recover and archive. Items run in request order, and each one lands in exactly
// one of the two result lists.
BLDeleteSmsCnf SmsServiceScript::runItems(const QVector<BLDeleteItemInfo> &items, const QByteArray &report,
                                          int request, bool fromDeletedBox)
{
    BLDeleteSmsCnf cnf;
    const int n = items.size();
    for (int i = 0; i < n; ++i) {
        const BLDeleteItemInfo &item = items.at(i);
        if (skipped(i, item.nRef)) {
            cnf.lstFailed.append(BLDeleteFailureItem{item.nLocation, item.nRef});
        } else {
            // An item keeps its reference unless it changes store: recovery to the SIM draws from
            // the SIM counter, while deleting or archiving an item at location 1 draws from the PC
            // counter.
            int newRef = item.nRef;
            // Recovered SIM messages go back onto the SIM, unless they only leave the deleted box
            // for the important one.
            const bool simOrigin = item.nBoxType == 6 || item.nBoxType == 7 || item.nBoxType == 8;
            if (request == RecoverBatch && simOrigin && !(fromDeletedBox && item.blArchived))
                newRef = m_nextSimRef++;
            else if (request != RecoverBatch && item.nLocation == 1)
                newRef = m_nextRef++;
            const BLDeleteSuccessItem done{item.nLocation, item.nRef, newRef, QString()};
            cnf.lstSucceeded.append(done);
            // A lost report leaves the item in lstSucceeded, so the final reply is then the one
            // place where its new reference appears.
            if (!droppedReports.contains(item.nRef)) {
                CDataValue value;
                GetDataValueFromStruct(done, value);
                m_device->emitReport(report, value);
            }
        }
        // Comes after the item's own report, and for failed items too, so the steps run through to
        // the end.
        progress(i, n);
    }
    endItems(n);
    return cnf;
}

void SmsServiceScript::installBatches()
{
    using Request = FakeDeviceHost::Request;
    // Builds one handler per request; the report name and kind are captured by value because the
    // handler outlives this function.
    const auto deleteLike = [this](const QByteArray &report, int kind) {
        return [this, report, kind](const Request &r, CDataValue &out) {
            QVector<BLDeleteItemInfo> items;
            BLDeleteSmsReq request;
            BLArchiveReq archive;
            if (kind == ArchiveBatch) {
                GetStructFromDataValue(r.data, archive);
                items = archive.lstItems;
            } else {
                GetStructFromDataValue(r.data, request);
                items = request.lstItems;
            }
            // For an archive request the delete record stays at its defaults, which does no harm
            // since the flag is only read for recovery.
            const BLDeleteSmsCnf cnf = runItems(items, report, kind, request.blFromDeletedBox);
            // The items have already run by now, so their reports are out and the counters have
            // moved; only the result record is withheld.
            if (batchCode != 0)
                return batchCode;
            GetDataValueFromStruct(cnf, out);
            // Code 1 means that some items failed, and the result record is filled in that case as
            // well.
            return cnf.lstFailed.isEmpty() ? 0 : 1;
        };
    };
    m_device->script("MESSAGE_FROMUI_SMS_DELETE_PC", deleteLike("MESSAGE_SMS_DELETE_UI_ITEM", DeleteBatch));
    m_device->script("MESSAGE_FROMUI_SMS_RECVER_MESSAGES", deleteLike("MESSAGE_SMS_RECOBER_UI_ITEM", RecoverBatch));
    m_device->script("MESSAGE_FROMUI_SMS_ARCHIVE_MESSAGES",
                     deleteLike("MESSAGE_FROMUI_SMS_ARCHIVE_MESSAGES_RPT", ArchiveBatch));

    // Moves answer only at the end: the old references with the new ones, or as failed.
    const auto move = [this](const QVector<QPair<int, int>> &refAndTarget, CDataValue &out) {
        BLSmsMoveResult result;
        const int n = refAndTarget.size();
        for (int i = 0; i < n; ++i) {
            const int ref = refAndTarget.at(i).first;
            // Each pair holds the old reference and the target. Target 1 draws from the SIM
            // counter, so two such moves on a new script give 1000900 and 1000901; the result
            // names the new reference before the old one.
            if (skipped(i, ref))
                result.lstFailed.append(ref);
            else
                result.lstMoved.append(
                    BLMoveSucceedRef{refAndTarget.at(i).second == 1 ? m_nextSimRef++ : m_nextRef++, ref});
            progress(i, n);
        }
        endItems(n);
        if (batchCode != 0)
            return batchCode;
        GetDataValueFromStruct(result, out);
        return result.lstFailed.isEmpty() ? 0 : 1;
    };
    m_device->script("MESSAGE_FROMUI_SMS_MOVE_INBOX_MESSAGES", [move](const Request &r, CDataValue &out) {
        BLSmsMoveItems request;
        GetStructFromDataValue(r.data, request);
        // Inbox and outbox requests name their reference field differently, so both are reduced to
        // pairs for the shared code.
        QVector<QPair<int, int>> items;
        for (const BLSmsMoveReq &item : qAsConst(request.lstItems))
            items.append({item.nIndex, item.nTarget});
        return move(items, out);
    });
    m_device->script("MESSAGE_FROMUI_SMS_MOVE_OUTBOX_MESSAGES", [move](const Request &r, CDataValue &out) {
        BLSmsOutMoveItemList request;
        GetStructFromDataValue(r.data, request);
        QVector<QPair<int, int>> items;
        for (const BLSmsOutMoveItem &item : qAsConst(request.lstItems))
            items.append({item.nRef, item.nTarget});
        return move(items, out);
    });
    // DeviceHost answers the cancel itself; the script's items see it through cancelAfter.
    m_device->script("MESSAGE_COMMON_CANCEL", 0);
}

namespace {
// Builds the report only and adds nothing to the lists; a test that expects the message in a later
// list reply must add it there too.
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
