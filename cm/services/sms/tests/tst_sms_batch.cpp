// Move, copy, archive, delete and recover: one row per path, each checking the layer's calls in
// order, both tables, the SIM, the per-item reports, both result lists and the code.
#include "SmsFixture.h"

#include "FileSizeLimit.h"

#include <QtTest/QtTest>

#include <algorithm>

namespace {

// Numbers on both sides of the 24-byte field's limit: k23 is a plus and 22 digits, the longest
// that fits with its terminating zero, and k24 is one byte too long. None contains a comma, so
// they survive the splitting of the item texts.
const QString kNumber = QStringLiteral("+4917099");
const QString k23 = QLatin1Char('+') + QString(22, QLatin1Char('7'));
const QString k24 = QLatin1Char('+') + QString(23, QLatin1Char('7'));

// Bits that a row may combine; 3 asks for both boxes at once.
enum Flags { FromDeletedBox = 1, FromArchiveBox = 2 };

// The world every row starts from. SIM: indexes 1, 2, 3 (references 1000001 ...). Box table:
// 1 sent; 2 taken over (7), deleted; 3 taken over (8), deleted and archived. PC inbox: 1 stored;
// 2 status 1, recycled; 3 status 2, recycled; all unread.
void buildWorld(SmsFixture &f)
{
    for (int i = 1; i <= 3; ++i)
        f.at.addSimText(QStringLiteral("+49170%1").arg(i), QStringLiteral("sim %1").arg(i), 1);
    // The rows name references 1, 2 and 3, which come from the order of these calls in an empty
    // store. An entry added or moved here shifts the expected tables and item texts of the rows.
    f.addBox(QStringLiteral("+491711"), 1);
    int two = f.addBox(QStringLiteral("+491712"), 7);
    int three = f.addBox(QStringLiteral("+491713"), 8);
    f.store().ChangeMessageIsDeleted(two, 1);
    f.store().ChangeMessageIsDeleted(three, 1);
    f.store().ChangeMessageIsArchived(three, 1);
    f.addInbox(255, false);
    f.addInbox(1, true);
    f.addInbox(2, true);
    // Both files must exist and match memory before a row starts: a row that changes nothing
    // expects no write, yet still reads both files and compares them with the tables.
    f.store().saveSmsFile();
    f.store().saveSmsInboxFile();
}

// Writes each entry as "nRef:BoxType:blDeleted:blArchived" in table order, so that a comparison
// also notices a changed order. Entry 3 of the starting world, deleted and archived, gives
// "3:8:1:1".
QStringList boxState()
{
    QStringList out;
    const CDataValue &t = PluginSmsBusiness::smsFile().boxTable();
    for (unsigned int i = 0; i < t.arrayCount(); ++i) {
        const CDataValue &e = t.arrayGet(i);
        out << QStringLiteral("%1:%2:%3:%4").arg(e.mapGet("nRef").asInt()).arg(e.mapGet("BoxType").asInt())
                   .arg(e.mapGet("blDeleted").asInt()).arg(e.mapGet("blArchived").asInt());
    }
    return out;
}

// The same for the PC inbox, as "nRef:nBoxType:blRecycle:blUnread". The recycle mark is read as a
// bool and turned into an int to print as 0 or 1; a recycled, unread entry 2 with status 1 gives
// "2:1:1:1".
QStringList inboxState()
{
    QStringList out;
    const CDataValue &t = PluginSmsBusiness::smsFile().inboxTable();
    for (unsigned int i = 0; i < t.arrayCount(); ++i) {
        const CDataValue &e = t.arrayGet(i);
        out << QStringLiteral("%1:%2:%3:%4").arg(e.mapGet("nRef").asInt()).arg(e.mapGet("nBoxType").asInt())
                   .arg(int(e.mapGet("blRecycle").asBool())).arg(e.mapGet("blUnread").asInt());
    }
    return out;
}

// What buildWorld leaves behind, in the forms of boxState and inboxState. The expected tables of
// the rows are derived from these lists, so they have to change together with buildWorld.
const QStringList kBox{"1:1:0:0", "2:7:1:0", "3:8:1:1"};
const QStringList kInbox{"1:255:0:1", "2:1:1:1", "3:2:1:1"};
const QList<int> kSim{1, 2, 3};

// Expected table after one entry changed or was added. The part before the first colon selects the
// entry: with(kBox, "1:1:0:1") replaces the first text in place, while "4:7:0:1" matches none and
// goes to the end, where the store puts a new highest reference.
QStringList with(QStringList list, const QString &changed)
{
    const QString ref = changed.section(QLatin1Char(':'), 0, 0);
    for (QString &s : list)
        if (s.section(QLatin1Char(':'), 0, 0) == ref)
            s = changed;
    // After a replacement the list already contains the text, so it is not added a second time.
    if (!list.contains(changed))
        list << changed;
    return list;
}

// Expected table after an entry left it; the others keep their order, and an unknown reference
// changes nothing.
QStringList without(QStringList list, int ref)
{
    list.erase(std::remove_if(list.begin(), list.end(),
                              [ref](const QString &s) { return s.section(QLatin1Char(':'), 0, 0).toInt() == ref; }),
               list.end());
    return list;
}

// Takes the SIM index, not the reference: message 1000001 sits at index 1, so its move off the SIM
// is simWithout(1).
QList<int> simWithout(int index)
{
    QList<int> s = kSim;
    s.removeAll(index);
    return s;
}

// "ref,location,box,archived,sent[,number]"
BLDeleteItemInfo deleteItem(const QString &entry)
{
    // value() gives an empty text for a part the row leaves out, which then reads as 0 or false.
    // "1000003,1,1,0,1" is reference 1000003 at location 1 in box 1, not archived, sent, with
    // kNumber as its number.
    const QStringList p = entry.split(QLatin1Char(','));
    BLDeleteItemInfo item;
    item.nRef = p.value(0).toInt();
    item.nLocation = p.value(1).toInt();
    item.nBoxType = p.value(2).toInt();
    item.blArchived = p.value(3) == QLatin1String("1");
    item.blSent = p.value(4) == QLatin1String("1");
    item.strNumber = p.size() > 5 ? p.at(5) : kNumber;
    item.strDateTime = QStringLiteral("2011/03/05 09:07:02");
    item.strContent = QStringLiteral("taken over");
    return item;
}

// Turns a row's item texts into the request's data value. The two moves and the archive have
// structures of their own; any other name gets the delete request, which recover shares. The flags
// reach only that last form and are ignored for the others.
CDataValue buildRequest(const QByteArray &name, int flags, const QStringList &items)
{
    CDataValue value;
    if (name == "MESSAGE_FROMUI_SMS_MOVE_INBOX_MESSAGES") {
        BLSmsMoveItems request;
        for (const QString &entry : items) {
            // The parts are reference, copy mark and target: "1000002,1,4" copies SIM message 2 to
            // the PC. at() needs its part to exist, so an item here has to give all three.
            const QStringList p = entry.split(QLatin1Char(','));
            request.lstItems.append({p.at(0).toInt(), p.at(1) == QLatin1String("1"), p.at(2).toInt()});
        }
        GetDataValueFromStruct(request, value);
    } else if (name == "MESSAGE_FROMUI_SMS_MOVE_OUTBOX_MESSAGES") {
        // "ref,target,sent,copy[,number]"
        BLSmsOutMoveItemList request;
        for (const QString &entry : items) {
            const QStringList p = entry.split(QLatin1Char(','));
            BLSmsOutMoveItem item;
            item.nRef = p.at(0).toInt();
            item.nTarget = p.at(1).toInt();
            item.blSent = p.at(2) == QLatin1String("1");
            item.blCopy = p.at(3) == QLatin1String("1");
            // A fifth part replaces the default number, which is how the rows try the 23-byte and
            // 24-byte ones.
            item.strNumber = p.size() > 4 ? p.at(4) : kNumber;
            item.strDateTime = QStringLiteral("2011/03/05 09:07:02");
            item.strContent = QStringLiteral("outgoing");
            request.lstItems.append(item);
        }
        GetDataValueFromStruct(request, value);
    } else if (name == "MESSAGE_FROMUI_SMS_ARCHIVE_MESSAGES") {
        BLArchiveReq request;
        for (const QString &entry : items)
            request.lstItems.append(deleteItem(entry));
        GetDataValueFromStruct(request, value);
    } else {
        BLDeleteSmsReq request;
        request.blFromDeletedBox = flags & FromDeletedBox;
        request.blFromArchiveBox = flags & FromArchiveBox;
        for (const QString &entry : items)
            request.lstItems.append(deleteItem(entry));
        GetDataValueFromStruct(request, value);
    }
    return value;
}

// Done and not-done lists as "a b [c]" texts, and the per-item report's name.
void readResult(const QByteArray &name, const CDataValue &answer, QStringList *done, QStringList *notDone,
                QByteArray *reportName)
{
    // Both moves share this prefix and a result of their own. A finished item reads "new old": "4
    // 1000001" says that SIM message 1 became entry 4.
    if (name.startsWith("MESSAGE_FROMUI_SMS_MOVE")) {
        BLSmsMoveResult r;
        GetStructFromDataValue(answer, r);
        for (const auto &m : r.lstMoved)
            *done << QStringLiteral("%1 %2").arg(m.nNewRef).arg(m.nOldRef);
        for (int ref : r.lstFailed)
            *notDone << QString::number(ref);
        *reportName = QByteArray();
        // The empty report name tells the callers that a move announces no single items.
        return;
    }
    BLDeleteSmsCnf r;
    GetStructFromDataValue(answer, r);
    // A finished item reads "location old new", the same form in which paths() writes the item
    // reports, so the two lists can be compared directly. The location is the one the item was
    // requested with, also when the message has since changed its place.
    for (const auto &s : r.lstSucceeded) {
        *done << QStringLiteral("%1 %2 %3").arg(s.nLocation).arg(s.nOldRef).arg(s.nNewRef);
        // On a failure QVERIFY leaves only this helper: the test is marked as failed, but the
        // caller goes on with a report name that was not set.
        QVERIFY(s.strText.isEmpty());
    }
    for (const auto &s : r.lstFailed)
        *notDone << QStringLiteral("%1 %2").arg(s.nLocation).arg(s.nRef);
    *reportName = name == "MESSAGE_FROMUI_SMS_ARCHIVE_MESSAGES" ? "MESSAGE_FROMUI_SMS_ARCHIVE_MESSAGES_RPT"
        : name == "MESSAGE_FROMUI_SMS_DELETE_PC"              ? "MESSAGE_SMS_DELETE_UI_ITEM"
                                                              : "MESSAGE_SMS_RECOBER_UI_ITEM";
}

// Keeps the four operations that change messages and drops whatever else the layer was asked. The
// outer loop runs over the calls, so their order survives. The space after each name stops a
// longer operation name with the same beginning from matching.
QStringList layerCalls(const FakeAtSublayer &at)
{
    QStringList out;
    for (const QString &call : at.calls())
        for (const char *op : {"SMSDelete ", "SMSMoveSMS ", "SMSWriteSubmitSMS ", "SMSModifyTag "})
            if (call.startsWith(QLatin1String(op)))
                out << call;
    return out;
}

const QByteArray kArchive = "MESSAGE_FROMUI_SMS_ARCHIVE_MESSAGES";
const QByteArray kDelete = "MESSAGE_FROMUI_SMS_DELETE_PC";
const QByteArray kRecover = "MESSAGE_FROMUI_SMS_RECVER_MESSAGES";
const QByteArray kMoveIn = "MESSAGE_FROMUI_SMS_MOVE_INBOX_MESSAGES";
const QByteArray kMoveOut = "MESSAGE_FROMUI_SMS_MOVE_OUTBOX_MESSAGES";

} // namespace

// A slot ending in _data fills the rows for the slot of the same name, which Qt Test runs once per
// row. Each run builds its own SmsFixture, so a row can be run alone or moved without changing
// what the others expect.
class TestSmsBatch : public QObject
{
    Q_OBJECT
private slots:
    void paths_data();
    void paths();
    void modemFailureNamesItsReason_data();
    void modemFailureNamesItsReason();
    void fullPcStoreTakesNoMore();
    void stepsLetOthersThrough();
    void fullDiskKeepsEveryMessage_data();
    void fullDiskKeepsEveryMessage();
    void cancelAtSecondOfFour_data();
    void cancelAtSecondOfFour();
    void logLines_data();
    void logLines();
};

void TestSmsBatch::paths_data()
{
    // The column names and types have to match the QFETCH lines in paths(). Items at location 2
    // belong to the box table, at 3 to the PC inbox, and at 0 or 1 to the device.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("failing");      // "Operation=result" for the whole row
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("box");
    QTest::addColumn<QStringList>("inbox");
    QTest::addColumn<QList<int>>("sim");
    QTest::addColumn<QStringList>("done");
    QTest::addColumn<QStringList>("notDone");
    QTest::addColumn<int>("code");

    using L = QStringList;
    // Archive.
    QTest::newRow("archive: box entry") << kArchive << 0 << L{"1,2,1,0,0"} << QString() << L{}
        << with(kBox, "1:1:0:1") << kInbox << kSim << L{"2 1 1"} << L{} << 0;
    // The PC inbox entry stays in its table. SMSDelete 1,1 turns its status from 255 into 1, and
    // SMSModifyTag 1,0 clears the unread mark: "1:255:0:1" becomes "1:1:0:0".
    QTest::newRow("archive: PC inbox entry") << kArchive << 0 << L{"1,3,0,0,0"} << QString()
        << L{"SMSDelete 1,1", "SMSModifyTag 1,0"} << kBox << with(kInbox, "1:1:0:0") << kSim << L{"3 1 1"} << L{} << 0;
    // Three steps in a fixed order: the move brings the message to the PC as entry 4, the next
    // free reference, and only then can the tag and the status of entry 4 be set. The result keeps
    // location 0 and names both references.
    QTest::newRow("archive: received on the device") << kArchive << 0 << L{"1000001,0,0,0,0"} << QString()
        << L{"SMSMoveSMS 1000001,0,4", "SMSModifyTag 4,0", "SMSDelete 4,4"} << kBox << with(kInbox, "4:2:0:0")
        << simWithout(1) << L{"0 1000001 4"} << L{} << 0;
    // The call's arguments are target, sent mark, copy mark and source reference. The new box
    // entry gets type 7 because the item is marked as sent; the next row shows 8 for an unsent
    // one.
    QTest::newRow("archive: outgoing on the device, sent") << kArchive << 0 << L{"1000003,1,1,0,1"} << QString()
        << L{"SMSWriteSubmitSMS 4,1,0,1000003"} << with(kBox, "4:7:0:1") << kInbox << simWithout(3)
        << L{"1 1000003 4"} << L{} << 0;
    QTest::newRow("archive: outgoing on the device, unsent") << kArchive << 0 << L{"1000003,1,1,0,0"} << QString()
        << L{"SMSWriteSubmitSMS 4,0,0,1000003"} << with(kBox, "4:8:0:1") << kInbox << simWithout(3)
        << L{"1 1000003 4"} << L{} << 0;
    QTest::newRow("archive: number of 23 bytes reaches the layer") << kArchive << 0 << L{"1000003,1,1,0,1," + k23}
        << QString() << L{"SMSWriteSubmitSMS 4,1,0,1000003"} << with(kBox, "4:7:0:1") << kInbox << simWithout(3)
        << L{"1 1000003 4"} << L{} << 0;
    // The refusal comes before the layer is asked: no call, the message still on the SIM, the item
    // in the failed list and 4 as the code.
    QTest::newRow("archive: number of 24 bytes refused") << kArchive << 0 << L{"1000003,1,1,0,1," + k24}
        << QString() << L{} << kBox << kInbox << kSim << L{} << L{"1 1000003"} << 4;
    // An item passed over appears in neither list and leaves the code at 0, yet it still counts in
    // the progress.
    QTest::newRow("archive: location 5 passed over") << kArchive << 0 << L{"1,5,0,0,0"} << QString() << L{}
        << kBox << kInbox << kSim << L{} << L{} << 0;
    QTest::newRow("archive: device box 2 passed over") << kArchive << 0 << L{"1000001,0,2,0,0"} << QString()
        << L{} << kBox << kInbox << kSim << L{} << L{} << 0;
    // The two PC items are done and stay done although the third fails. The code is the failing
    // call's own result, 4, and the tag and delete steps for the third item are not reached.
    QTest::newRow("archive: last item fails with 4") << kArchive << 0
        << L{"1,2,1,0,0", "1,3,0,0,0", "1000001,0,0,0,0"} << "SMSMoveSMS=4"
        << L{"SMSDelete 1,1", "SMSModifyTag 1,0", "SMSMoveSMS 1000001,0,4"} << with(kBox, "1:1:0:1")
        << with(kInbox, "1:1:0:0") << kSim << L{"2 1 1", "3 1 1"} << L{"0 1000001"} << 4;

    // Delete from the ordinary boxes.
    QTest::newRow("delete: box entry") << kDelete << 0 << L{"1,2,1,0,0"} << QString() << L{}
        << with(kBox, "1:1:1:0") << kInbox << kSim << L{"2 1 1"} << L{} << 0;
    // Deleting keeps the status at 255 and sets the recycle mark, so that the entry can go back
    // where it was. Archiving the same entry changes the status instead.
    QTest::newRow("delete: PC inbox entry") << kDelete << 0 << L{"1,3,0,0,0"} << QString()
        << L{"SMSDelete 1,2", "SMSModifyTag 1,0"} << kBox << with(kInbox, "1:255:1:0") << kSim << L{"3 1 1"} << L{} << 0;
    // As with archiving, the message first becomes PC entry 4. The last argument is now 3 instead
    // of 4, which leaves status 5 with the recycle mark set.
    QTest::newRow("delete: received on the device") << kDelete << 0 << L{"1000002,1,0,0,0"} << QString()
        << L{"SMSMoveSMS 1000002,0,4", "SMSModifyTag 4,0", "SMSDelete 4,3"} << kBox << with(kInbox, "4:5:1:0")
        << simWithout(2) << L{"1 1000002 4"} << L{} << 0;
    // The item is not marked as sent, so entry 4 has type 8. It carries the deleted mark where an
    // archive would set the archived one.
    QTest::newRow("delete: outgoing on the device") << kDelete << 0 << L{"1000003,0,1,0,0"} << QString()
        << L{"SMSWriteSubmitSMS 4,0,0,1000003"} << with(kBox, "4:8:1:0") << kInbox << simWithout(3)
        << L{"0 1000003 4"} << L{} << 0;
    QTest::newRow("delete: device box 3 passed over") << kDelete << 0 << L{"1000003,0,3,0,0"} << QString() << L{}
        << kBox << kInbox << kSim << L{} << L{} << 0;
    // Delete from the archive.
    QTest::newRow("delete archived: box entry") << kDelete << int(FromArchiveBox) << L{"1,2,1,0,0"} << QString()
        << L{} << with(kBox, "1:1:1:0") << kInbox << kSim << L{"2 1 1"} << L{} << 0;
    // From the archive the unread mark is left alone: there is no SMSModifyTag call, and the last
    // field stays 1.
    QTest::newRow("delete archived: PC inbox entry") << kDelete << int(FromArchiveBox) << L{"1,3,0,0,0"}
        << QString() << L{"SMSDelete 1,2"} << kBox << with(kInbox, "1:255:1:1") << kSim << L{"3 1 1"} << L{} << 0;
    // The layer is asked but does not do it, so the message stays on the SIM, the item counts as
    // failed and the code is 1.
    QTest::newRow("delete archived: on the device") << kDelete << int(FromArchiveBox) << L{"1000001,0,0,0,0"}
        << QString() << L{"SMSDelete 1000001,2"} << kBox << kInbox << kSim << L{} << L{"0 1000001"} << 1;
    // Delete for good from the deleted box; both flags mean the deleted box.
    QTest::newRow("delete for good: box entry") << kDelete << int(FromDeletedBox) << L{"2,2,7,0,0"} << QString()
        << L{} << without(kBox, 2) << kInbox << kSim << L{"2 2 2"} << L{} << 0;
    QTest::newRow("delete for good: both flags") << kDelete << int(FromDeletedBox | FromArchiveBox)
        << L{"2,2,7,0,0"} << QString() << L{} << without(kBox, 2) << kInbox << kSim << L{"2 2 2"} << L{} << 0;
    // A second argument of 0 removes the entry altogether, where 2 only marked it as recycled.
    QTest::newRow("delete for good: PC inbox entry") << kDelete << int(FromDeletedBox) << L{"2,3,0,0,0"}
        << QString() << L{"SMSDelete 2,0"} << kBox << without(kInbox, 2) << kSim << L{"3 2 2"} << L{} << 0;
    // Nothing is taken over to the PC here. As no new entry arises, the old reference is reported
    // as the new one too.
    QTest::newRow("delete for good: on the device") << kDelete << int(FromDeletedBox) << L{"1000002,1,0,0,0"}
        << QString() << L{"SMSDelete 1000002,0"} << kBox << kInbox << simWithout(2) << L{"1 1000002 1000002"}
        << L{} << 0;
    // No entry carries reference 9, so the item fails with code 1 and neither table is touched.
    QTest::newRow("delete for good: unknown reference") << kDelete << int(FromDeletedBox) << L{"9,2,1,0,0"}
        << QString() << L{} << kBox << kInbox << kSim << L{} << L{"2 9"} << 1;

    // Recover from the archive.
    QTest::newRow("recover: received on the PC") << kRecover << 0 << L{"2,3,0,0,0"} << QString()
        << L{"SMSDelete 2,5"} << kBox << with(kInbox, "2:255:0:1") << kSim << L{"3 2 2"} << L{} << 0;
    // Only the archived mark goes. Entry 3 was deleted as well and stays so: "3:8:1:1" becomes
    // "3:8:1:0".
    QTest::newRow("recover: box entry") << kRecover << 0 << L{"3,2,1,0,0"} << QString() << L{}
        << with(kBox, "3:8:1:0") << kInbox << kSim << L{"2 3 3"} << L{} << 0;
    // Box 6 sends the message to the device instead of restoring it on the PC. The SIM holds
    // indexes 1 to 3, so it lands at 4 and gets reference 1000004, while entry 1 leaves the PC
    // inbox.
    QTest::newRow("recover: received, back to the device") << kRecover << 0 << L{"1,3,6,0,0"} << QString()
        << L{"SMSMoveSMS 1,0,1"} << kBox << without(kInbox, 1) << (kSim + QList<int>{4}) << L{"3 1 1000004"}
        << L{} << 0;
    // Box 7 does the same for an outgoing message: it is written to target 1 as sent, and box
    // entry 2 disappears once it is there.
    QTest::newRow("recover: outgoing, back to the device") << kRecover << 0 << L{"2,2,7,0,1"} << QString()
        << L{"SMSWriteSubmitSMS 1,1,0,2"} << without(kBox, 2) << kInbox << (kSim + QList<int>{4})
        << L{"2 2 1000004"} << L{} << 0;
    QTest::newRow("recover: number of 24 bytes refused") << kRecover << 0 << L{"2,2,8,0,0," + k24} << QString()
        << L{} << kBox << kInbox << kSim << L{} << L{"2 2"} << 4;
    // Recover answers 1 when it did nothing, here and for the empty list below, whereas archive
    // and delete answer 0 in the same cases.
    QTest::newRow("recover: box 4 passed over") << kRecover << 0 << L{"1,2,4,0,0"} << QString() << L{}
        << kBox << kInbox << kSim << L{} << L{} << 1;
    QTest::newRow("recover: empty") << kRecover << 0 << L{} << QString() << L{} << kBox << kInbox << kSim
        << L{} << L{} << 1;
    // Recover from the deleted box.
    QTest::newRow("recover deleted: box entry") << kRecover << int(FromDeletedBox) << L{"2,2,2,0,0"} << QString()
        << L{} << with(kBox, "2:7:0:0") << kInbox << kSim << L{"2 2 2"} << L{} << 0;
    // The item is not marked as archived, so box 7 again means a way back to the device. The next
    // row has the same box but the archived mark, and there the entry stays on the PC and loses
    // only its deleted mark.
    QTest::newRow("recover deleted: outgoing, back to the device") << kRecover << int(FromDeletedBox)
        << L{"2,2,7,0,1"} << QString() << L{"SMSWriteSubmitSMS 1,1,0,2"} << without(kBox, 2) << kInbox
        << (kSim + QList<int>{4}) << L{"2 2 1000004"} << L{} << 0;
    QTest::newRow("recover deleted, archived: box entry stays archived") << kRecover << int(FromDeletedBox)
        << L{"3,2,7,1,0"} << QString() << L{} << with(kBox, "3:8:0:1") << kInbox << kSim << L{"2 3 3"} << L{} << 0;
    // The archived mark keeps this entry on the PC too, although box 6 would otherwise send it to
    // the device. SMSDelete 3,6 takes away the recycle mark and leaves status 2, so it is back in
    // the archive.
    QTest::newRow("recover deleted, archived: PC inbox entry") << kRecover << int(FromDeletedBox)
        << L{"3,3,6,1,0"} << QString() << L{"SMSDelete 3,6"} << kBox << with(kInbox, "3:2:0:1") << kSim
        << L{"3 3 3"} << L{} << 0;
    QTest::newRow("empty archive") << kArchive << 0 << L{} << QString() << L{} << kBox << kInbox << kSim
        << L{} << L{} << 0;
    QTest::newRow("empty delete") << kDelete << 0 << L{} << QString() << L{} << kBox << kInbox << kSim
        << L{} << L{} << 0;

    // Move and copy.
    QTest::newRow("move in: second fails") << kMoveIn << 0 << L{"1000001,0,4", "1000009,0,4", "1000002,1,4"}
        << QString() << L{"SMSMoveSMS 1000001,0,4", "SMSModifyTag 4,0", "SMSMoveSMS 1000009,0,4",
                          "SMSMoveSMS 1000002,1,4", "SMSModifyTag 5,0"}
        << kBox << (kInbox + L{"4:255:0:0", "5:255:0:0"}) << simWithout(1) << L{"4 1000001", "5 1000002"}
        << L{"1000009"} << 1;
    // The message takes SIM index 4, the first free one, and the tag is then set under its new
    // reference 1000004, not under 2, which no longer exists in the PC inbox.
    QTest::newRow("move in: PC to the device") << kMoveIn << 0 << L{"2,0,1"} << QString()
        << L{"SMSMoveSMS 2,0,1", "SMSModifyTag 1000004,0"} << kBox << without(kInbox, 2) << (kSim + QList<int>{4})
        << L{"1000004 2"} << L{} << 0;
    QTest::newRow("move in: empty") << kMoveIn << 0 << L{} << QString() << L{} << kBox << kInbox << kSim
        << L{} << L{} << 0;
    // The first item frees SIM index 3, and the third, sent from the box table, takes it again:
    // hence reference 1000003 as a new one and an unchanged list of indexes. The code is 0
    // although the second item failed, so a caller has to look at the failed list.
    QTest::newRow("move out: second fails, third done") << kMoveOut << 0
        << L{"1000003,4,1,0", "1000009,4,1,0", "2,1,0,0"} << QString()
        << L{"SMSWriteSubmitSMS 4,1,0,1000003", "SMSWriteSubmitSMS 4,1,0,1000009", "SMSWriteSubmitSMS 1,0,0,2"}
        << with(without(kBox, 2), "4:1:0:0") << kInbox << kSim << L{"4 1000003", "1000003 2"} << L{"1000009"} << 0;
    // A copy leaves the SIM as it was. The unsent message gets box type 2, where an archive or
    // delete would store 8.
    QTest::newRow("move out: copy to the PC, unsent") << kMoveOut << 0 << L{"1000001,4,0,1"} << QString()
        << L{"SMSWriteSubmitSMS 4,0,1,1000001"} << with(kBox, "4:2:0:0") << kInbox << kSim << L{"4 1000001"}
        << L{} << 0;
    QTest::newRow("move out: number of 23 bytes reaches the layer") << kMoveOut << 0 << L{"1000003,4,1,0," + k23}
        << QString() << L{"SMSWriteSubmitSMS 4,1,0,1000003"} << with(kBox, "4:1:0:0") << kInbox << simWithout(3)
        << L{"4 1000003"} << L{} << 0;
    QTest::newRow("move out: number of 24 bytes refused") << kMoveOut << 0 << L{"1000003,4,1,0," + k24}
        << QString() << L{} << kBox << kInbox << kSim << L{} << L{"1000003"} << 4;
    QTest::newRow("move out: empty") << kMoveOut << 0 << L{} << QString() << L{} << kBox << kInbox << kSim
        << L{} << L{} << 0;
}

void TestSmsBatch::paths()
{
    QFETCH(QByteArray, request);
    QFETCH(int, flags);
    QFETCH(QStringList, items);
    QFETCH(QString, failing);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, box);
    QFETCH(QStringList, inbox);
    QFETCH(QList<int>, sim);
    QFETCH(QStringList, done);
    QFETCH(QStringList, notDone);
    QFETCH(int, code);

    SmsFixture f;
    buildWorld(f);
    // A text such as "SMSMoveSMS=4" makes the fake layer answer each call of that operation with
    // 4; rows with an empty text use its normal results.
    if (!failing.isEmpty())
        f.at.setResult(failing.section(QLatin1Char('='), 0, 0), failing.section(QLatin1Char('='), 1).toInt());
    // The calls and writes made by buildWorld would otherwise count as the request's own.
    f.at.clearCalls();
    f.writes.clear();

    CDataValue answer;
    QCOMPARE(f.invoke(request, buildRequest(request, flags, items), &answer), code);
    QCOMPARE(layerCalls(f.at), calls);
    QCOMPARE(boxState(), box);
    QCOMPARE(inboxState(), inbox);
    QCOMPARE(f.at.sim.keys(), sim);

    QStringList gotDone;
    QStringList gotNotDone;
    QByteArray reportName;
    readResult(request, answer, &gotDone, &gotNotDone, &reportName);
    QCOMPARE(gotDone, done);
    QCOMPARE(gotNotDone, notDone);

    // One report per item done, then progress after every item; no close without a cancel.
    QStringList reported;
    for (const auto &r : f.reports) {
        if (r.name == "MESSAGE_FROMUI_SMS_CONTROL_PROGRESSBAR")
            continue;
        // A report under another name fails the row, a close report included. For the moves the
        // expected name is empty, so no item report can pass at all.
        QCOMPARE(r.name, reportName);
        BLDeleteSuccessItem item;
        QVERIFY(GetStructFromDataValue(r.data, item));
        reported << QStringLiteral("%1 %2 %3").arg(item.nLocation).arg(item.nOldRef).arg(item.nNewRef);
    }
    // Passed-over and failed items must not be announced, and the order has to be that of the
    // result.
    QCOMPARE(reported, reportName.isEmpty() ? QStringList() : done);
    QList<QPair<int, int>> progress;
    // The position counts from 0 and takes in failed and passed-over items: three items give 0, 1
    // and 2 of 3, so the total itself is not reported.
    for (int i = 0; i < items.size(); ++i)
        progress << qMakePair(i, int(items.size()));
    QCOMPARE(f.progress(), progress);

    // Whatever the request changed is on disk when it answers: a SIM change at once, PC-only
    // changes in steps; a request that changed nothing writes nothing. Saving is back on.
    const int boxWrites = f.writes.value(QStringLiteral("Sms_Table.xml"));
    const int inboxWrites = f.writes.value(QStringLiteral("Sms_Inbox_Table.xml"));
    // At most one write per item and a final one: a batch of three may write each file four times.
    QVERIFY(boxWrites <= items.size() + 1);
    QVERIFY(inboxWrites <= items.size() + 1);
    // The SIM is part of the condition because a row can change it alone, as deleting for good on
    // the device does.
    if (box == kBox && inbox == kInbox && sim == kSim)
        QCOMPARE(boxWrites + inboxWrites, 0);
    QVERIFY(f.store().saveEverytime());
    CDataValue boxFile;
    QVERIFY(boxFile.readFile(f.env.userDataPath() + QStringLiteral("/Sms_Table.xml")));
    // The file is compared with memory as a whole, so a change left unwritten by the request shows
    // up even in a table the row does not mention.
    QCOMPARE(boxFile, f.store().boxTable());
    CDataValue inboxFile;
    QVERIFY(inboxFile.readFile(f.env.userDataPath() + QStringLiteral("/Sms_Inbox_Table.xml")));
    QCOMPARE(inboxFile, f.store().inboxTable());
}

void TestSmsBatch::modemFailureNamesItsReason_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("reason");
    using L = QStringList;
    // Each row makes one layer operation fail with a number and expects the reason in words. Both
    // items fail here with the same result, and the answer carries a single reason.
    QTest::newRow("move to the PC, modem refuses") << kMoveIn << L{"1000001,0,4", "1000002,1,4"} << "SMSMoveSMS=1"
                                                 << "the modem refused";
    QTest::newRow("move to the SIM, modem unplugged") << kMoveIn << L{"2,0,1"} << "SMSMoveSMS=38"
                                                      << "the modem is gone";
    QTest::newRow("move out, SIM full") << kMoveOut << L{"2,1,0,0"} << "SMSWriteSubmitSMS=2322"
                                        << "the SIM card is full";
    QTest::newRow("archive, modem late") << kArchive << L{"1000001,0,0,0,0"} << "SMSMoveSMS=2"
                                         << "the modem did not answer in time";
    // Without a failure the reason has to stay empty, or the page would show an error for a
    // finished move.
    QTest::newRow("all done") << kMoveIn << L{"1000001,0,4"} << QString() << QString();
}

void TestSmsBatch::modemFailureNamesItsReason()
{
    QFETCH(QByteArray, request);
    QFETCH(QStringList, items);
    QFETCH(QString, failing);
    QFETCH(QString, reason);
    SmsFixture f;
    buildWorld(f);
    if (!failing.isEmpty())
        f.at.setResult(failing.section(QLatin1Char('='), 0, 0), failing.section(QLatin1Char('='), 1).toInt());
    CDataValue answer;
    // The code is not looked at, because this test is about the reason carried in the answer.
    f.invoke(request, buildRequest(request, 0, items), &answer);
    QCOMPARE(answer.mapGet("strDeviceError").asQString(), reason);
    // The PC store was not what failed.
    QVERIFY(answer.mapGet("strError").asQString().isEmpty());
}

// At the capacity the page shows, a move onto the PC is refused with its reason and the message
// stays on the SIM; an archive still takes a SIM message to its PC box.
void TestSmsBatch::fullPcStoreTakesNoMore()
{
    SmsFixture f;
    buildWorld(f);
    // With saving on, each added entry could write the whole table again, thousands of times. It
    // is switched off for the loop and on again before the one explicit save.
    f.store().setSaveEverytime(false);
    // The store's own count ends the loop, so it does not matter here which of buildWorld's
    // entries it includes.
    while (f.store().GetPCInboxMessageCount() < 3000)
        f.addInbox(255, false);
    f.store().setSaveEverytime(true);
    QVERIFY(f.store().saveSmsInboxFile());
    CDataValue state;
    f.invoke("MESSAGE_SMS_GET_PC_STORAGE_STATE", CDataValue(), &state);
    QCOMPARE(state.mapGet("nPcUsed").asInt(), 3000);
    QCOMPARE(state.mapGet("nPcTotal").asInt(), 3000);

    CDataValue answer;
    // One move and one copy, as both would add an entry to the full store.
    f.invoke(kMoveIn, buildRequest(kMoveIn, 0, {"1000001,0,4", "1000002,1,4"}), &answer);
    BLSmsMoveResult moved;
    GetStructFromDataValue(answer, moved);
    QVERIFY(moved.lstMoved.isEmpty());
    QCOMPARE(moved.lstFailed.size(), 2);
    QCOMPARE(moved.strError, QStringLiteral("the PC message store is full"));
    QCOMPARE(f.at.sim.keys(), kSim);
    QCOMPARE(f.store().GetPCInboxMessageCount(), 3000);

    // The archived message goes into the same inbox table, yet the capacity does not stop it: it
    // leaves the SIM and counts as done.
    f.invoke(kArchive, buildRequest(kArchive, 0, {"1000001,0,0,0,0"}), &answer);
    BLDeleteSmsCnf archived;
    GetStructFromDataValue(answer, archived);
    QCOMPARE(archived.lstSucceeded.size(), 1);
    QCOMPARE(f.at.sim.keys(), simWithout(1));
}

// A cancel raised from another thread during the layer's call for item 2 of 4: item 2 finishes,
// 3 and 4 fail without a call, progress for all four, then one close report; the flag is clear.
void TestSmsBatch::cancelAtSecondOfFour_data()
{
    // Each row has four items and names the operation whose call raises the cancel. That call has
    // to belong to item 2, so the number depends on whether item 1 uses the same operation.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("call");  // the call of the operation that belongs to item 2
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("done");
    QTest::addColumn<QStringList>("notDone");
    QTest::addColumn<QString>("cancelLine");
    // Item 1 is a box entry and needs no layer call, so the first SMSDelete belongs to item 2. Its
    // SMSModifyTag still follows: an item that has begun is completed.
    QTest::newRow("archive") << kArchive << QStringList{"1,2,1,0,0", "1,3,0,0,0", "1000001,0,0,0,0", "1000003,1,1,0,1"}
        << "SMSDelete" << 1 << QStringList{"SMSDelete 1,1", "SMSModifyTag 1,0"} << QStringList{"2 1 1", "3 1 1"}
        << QStringList{"0 1000001", "1 1000003"} << "PluginSmsBusiness::handleSmsArchiveMessageReq::canceled.";
    // The cancel arrives during the move to the PC, and the tag and delete steps still run;
    // without them the message would be on the PC but not in the deleted box. Items 3 and 4 fail
    // only because of the cancel, since item 4 repeats a reference that worked for item 1.
    QTest::newRow("delete") << kDelete << QStringList{"1,2,1,0,0", "1000002,1,0,0,0", "1,3,0,0,0", "1,2,1,0,0"}
        << "SMSMoveSMS" << 1 << QStringList{"SMSMoveSMS 1000002,0,4", "SMSModifyTag 4,0", "SMSDelete 4,3"}
        << QStringList{"2 1 1", "1 1000002 4"} << QStringList{"3 1", "2 1"} << "SMS business cancel delete messages";
    // Item 1 moves a message as well, so the call to wait for is the second. The empty line at the
    // end skips the log check.
    QTest::newRow("move in") << kMoveIn << QStringList{"1000001,0,4", "1000002,0,4", "1000003,0,4", "1,0,1"}
        << "SMSMoveSMS" << 2 << QStringList{"SMSMoveSMS 1000001,0,4", "SMSModifyTag 4,0", "SMSMoveSMS 1000002,0,4",
                                       "SMSModifyTag 5,0"}
        << QStringList{"4 1000001", "5 1000002"} << QStringList{"1000003", "1"} << QString();
}

void TestSmsBatch::cancelAtSecondOfFour()
{
    QFETCH(QByteArray, request);
    QFETCH(QStringList, items);
    QFETCH(QString, operation);
    QFETCH(int, call);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, done);
    QFETCH(QStringList, notDone);
    QFETCH(QString, cancelLine);

    SmsFixture f;
    buildWorld(f);
    f.at.clearCalls();
    // The hook counts from here on, so calls made while the world was built do not shift the
    // number.
    f.cancelDuring(operation, call, request);
    CDataValue answer;
    const int code = f.invoke(request, buildRequest(request, 0, items), &answer);
    // The code is 1 although two items were done; the lists tell how far the batch came.
    QCOMPARE(code, 1);
    QCOMPARE(layerCalls(f.at), calls);
    QStringList gotDone;
    QStringList gotNotDone;
    QByteArray reportName;
    readResult(request, answer, &gotDone, &gotNotDone, &reportName);
    QCOMPARE(gotDone, done);
    QCOMPARE(gotNotDone, notDone);
    QCOMPARE(f.progress(), (QList<QPair<int, int>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}}));
    QCOMPARE(f.reportsNamed("MESSAGE_FROMUI_SMS_CLOSE_PROGRESS_DIALOG").size(), 1);
    QCOMPARE(f.reportNames().last(), QByteArray("MESSAGE_FROMUI_SMS_CLOSE_PROGRESS_DIALOG"));
    // A flag left set would still be there for the next request.
    QVERIFY(!f.plugin.getCancelValue());
    if (!cancelLine.isEmpty())
        QCOMPARE(f.log.linesContaining(cancelLine).size(), 1);
}

// The handlers' own log lines, in order (the layer and the store log nothing here).
void TestSmsBatch::logLines_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("lines");
    // The common beginning of each line, module and function included. The rest is compared letter
    // by letter, spacing too, so a changed log text has to be changed here as well.
    const QString a = QStringLiteral("pluginsmsbusiness handleSmsArchiveMessageReq: PluginSmsBusiness::handleSmsArchiveMessageReq::");
    // One item per path: the box entry and the PC inbox entry log one line each, the two SIM
    // messages two each, one before the layer's first step and one before the last.
    QTest::newRow("archive") << kArchive << 0
        << QStringList{"1,2,1,0,0", "1,3,0,0,0", "1000001,0,0,0,0", "1000003,1,1,0,1"}
        << QStringList{a + "entered.", a + "Store in PCbefore ChangeMessageIsArchived m_isCancel = 0.",
                       a + "Store in PCbefore SMSDelete m_isCancel = 0.",
                       a + "Store in SIM before SMSMoveSMS m_isCancel = 0.",
                       a + "Store in SIM before SMSDelete m_isCancel = 0.",
                       a + "Store in SIMbefore SMSWriteSubmitSMS m_isCancel = 0.",
                       a + "Store in SIMbefore ChangeMessageIsArchived m_isCancel = 0.", a + "exited."};
    const QString d = QStringLiteral("pluginsmsbusiness handleSmsDeleteMessageReq: PluginSmsBusiness::handleSmsDeleteMessageReq::");
    QTest::newRow("delete from the archive") << kDelete << int(FromArchiveBox) << QStringList{"1,2,1,0,0"}
        << QStringList{d + "entered.", d + "blFromArchiveBox is 1.", d + "blFromDeletedBox is 0.",
                       d + "Deleted from archive box.", d + "exited."};
    // An empty list is enough, because the chosen box is logged before any item is handled. With
    // both flags set it is the deleted box.
    QTest::newRow("delete, both flags") << kDelete << int(FromArchiveBox | FromDeletedBox) << QStringList{}
        << QStringList{d + "entered.", d + "blFromArchiveBox is 1.", d + "blFromDeletedBox is 1.",
                       d + "Deleted from deleted box.", d + "exited."};
    QTest::newRow("delete, ordinary") << kDelete << 0 << QStringList{}
        << QStringList{d + "entered.", d + "blFromArchiveBox is 0.", d + "blFromDeletedBox is 0.",
                       d + "Deleted from other box.", d + "exited."};
}

void TestSmsBatch::logLines()
{
    QFETCH(QByteArray, request);
    QFETCH(int, flags);
    QFETCH(QStringList, items);
    QFETCH(QStringList, lines);
    SmsFixture f;
    buildWorld(f);
    // Lines from the fixture's start and from buildWorld must not be counted.
    f.log.clear();
    f.invoke(request, buildRequest(request, flags, items));
    QStringList got;
    for (const QString &line : f.log.lines()) {
        // Cuts off whatever stands before the module name and skips lines that do not contain it.
        const int at = line.indexOf(QLatin1String("pluginsmsbusiness "));
        if (at >= 0)
            got << line.mid(at);
    }
    QCOMPARE(got, lines);
}

// A batch of 250 PC inbox messages: between its steps others may run, and each time the store on
// disk holds every step reported so far.
void TestSmsBatch::stepsLetOthersThrough()
{
    // Without buildWorld the store has no recycled entry, so each mark found later comes from this
    // batch.
    SmsFixture f;
    QStringList items;
    for (int i = 0; i < 250; ++i)
        items << QStringLiteral("%1,3,0,0,0").arg(f.addInbox(1, false));
    // The file has to hold the 250 entries before the batch starts, as the hook reads the file and
    // not the table.
    QVERIFY(f.store().saveSmsInboxFile());
    QList<int> onDiskAtYield;
    QList<int> reportedAtYield;
    f.dispatcher.setYieldHook([&](const QObject *busy) {
        // Inside the hook a failed comparison only ends this call of the hook; the batch itself
        // goes on.
        QCOMPARE(busy, static_cast<const QObject *>(&f.plugin));
        CDataValue file;
        file.readFile(f.env.userDataPath() + QStringLiteral("/Sms_Inbox_Table.xml"));
        int marked = 0;
        // Deleting a PC inbox entry sets its recycle mark, so the marks in the file tell how many
        // items have been written.
        for (unsigned int i = 0; i < file.arrayCount(); ++i)
            marked += file.arrayGet(i).mapGet("blRecycle").asBool() ? 1 : 0;
        onDiskAtYield << marked;
        reportedAtYield << f.reportsNamed("MESSAGE_SMS_DELETE_UI_ITEM").size();
    });
    CDataValue answer;
    QCOMPARE(f.invoke(kDelete, buildRequest(kDelete, 0, items), &answer), 0);
    // The batch yields after each 100 items and once more after the remaining 50, with its changes
    // already written.
    QCOMPARE(onDiskAtYield, (QList<int>{100, 200, 250}));
    // Equal counts mean that no item is announced before it is on disk.
    QCOMPARE(reportedAtYield, onDiskAtYield);
}

// 20 messages and a disk that fills up after a few: the batch stops at the first write that fails,
// every message is still on the SIM or in the store's files, the result counts only what the files
// hold, with the reason, and the page is told of no other item.
void TestSmsBatch::fullDiskKeepsEveryMessage_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("item");      // %1: the SIM index or PC inbox reference
    QTest::addColumn<bool>("onSim");        // the messages start on the SIM
    QTest::addColumn<QString>("table");     // the file that takes them
    QTest::addColumn<int>("room");          // bytes the file may grow (marks alone shrink it)

    QTest::newRow("delete received from the SIM") << kDelete << 0 << QStringLiteral("100000%1,1,0,0,0")
        << true << QStringLiteral("Sms_Inbox_Table.xml") << 500;
    QTest::newRow("archive received from the SIM") << kArchive << 0 << QStringLiteral("100000%1,1,0,0,0")
        << true << QStringLiteral("Sms_Inbox_Table.xml") << 500;
    QTest::newRow("move received to the PC") << kMoveIn << 0 << QStringLiteral("100000%1,0,4") << true
        << QStringLiteral("Sms_Inbox_Table.xml") << 500;
    QTest::newRow("copy received to the PC") << kMoveIn << 0 << QStringLiteral("100000%1,1,4") << true
        << QStringLiteral("Sms_Inbox_Table.xml") << 500;
    QTest::newRow("delete outgoing from the SIM") << kDelete << 0 << QStringLiteral("100000%1,1,1,0,1")
        << true << QStringLiteral("Sms_Table.xml") << 500;
    QTest::newRow("move outgoing to the PC") << kMoveOut << 0 << QStringLiteral("100000%1,4,1,0") << true
        << QStringLiteral("Sms_Table.xml") << 500;
    // No entry is added here, so room to grow would let each write through. The limit is therefore
    // set 200 bytes below the present size to make one fail.
    QTest::newRow("delete from the PC inbox") << kDelete << 0 << QStringLiteral("%1,3,0,0,0") << false
        << QStringLiteral("Sms_Inbox_Table.xml") << -200;
}

void TestSmsBatch::fullDiskKeepsEveryMessage()
{
    QFETCH(QByteArray, request);
    QFETCH(int, flags);
    QFETCH(QString, item);
    QFETCH(bool, onSim);
    QFETCH(QString, table);
    QFETCH(int, room);

    const int n = 9;  // SIM indexes 1..9 keep the references' form 100000<i>
    SmsFixture f;
    QStringList items;
    for (int i = 1; i <= n; ++i) {
        if (onSim)
            f.at.addSimText(QStringLiteral("+49170%1").arg(i), QStringLiteral("sim %1").arg(i), 1);
        else
            f.addInbox(1, false);
        // The PC reference is read back from the entry just added, which is number i - 1 in a
        // table that began empty. For the SIM the index alone completes the text: 1 gives
        // "1000001,...".
        items << item.arg(onSim ? i : f.store().inboxTable().arrayGet(unsigned(i - 1)).mapGet("nRef").asInt());
    }
    // Both files are read at the end, also the one this row does not fill.
    QVERIFY(f.store().saveSmsFile());
    QVERIFY(f.store().saveSmsInboxFile());
    const QString path = f.env.userDataPath() + QLatin1Char('/') + table;
    CDataValue before;
    QVERIFY(before.readFile(path));
    f.at.clearCalls();
    f.reports.clear();

    CDataValue answer;
    {
        // The limit is measured from the saved file, and the inner block ends it right after the
        // request, before the results are read.
        FileSizeLimit limit(rlim_t(QFileInfo(path).size() + room));
        QVERIFY(limit.ok());
        f.invoke(request, buildRequest(request, flags, items), &answer);
    }

    QStringList done, notDone;
    QByteArray reportName;
    readResult(request, answer, &done, &notDone, &reportName);
    // Nothing may be lost between the lists: each of the nine items is either done or not done.
    QCOMPARE(done.size() + notDone.size(), n);

    // What the files hold is what the result says was done, and nothing more.
    CDataValue after;
    QVERIFY(after.readFile(path));
    if (onSim) {
        QCOMPARE(int(after.arrayCount()) - int(before.arrayCount()), done.size());
        // The second part means copy only in a move-in item. In the delete and archive items it is
        // the location, also 1 here, so the request has to be checked too.
        const bool copy = request == kMoveIn && item.section(QLatin1Char(','), 1, 1) == QLatin1String("1");
        // A moved message has left the SIM: with three done, six remain and 6 + 3 is 9. With
        // copies the SIM keeps its nine.
        QCOMPARE(f.at.sim.size() + (copy ? 0 : done.size()), n);
        // The room must let some items through, or the test would not show a batch that stops
        // midway.
        QVERIFY(done.size() > 0);
    } else {
        // Nothing leaves the PC inbox here, so progress shows in the recycle marks while the
        // number of entries stays the same.
        int marked = 0;
        for (unsigned int i = 0; i < after.arrayCount(); ++i)
            marked += after.arrayGet(i).mapGet("blRecycle").asBool() ? 1 : 0;
        QCOMPARE(marked, done.size());
        QCOMPARE(after.arrayCount(), before.arrayCount());
    }
    // At least one write has to fail, otherwise the limit was too generous and the checks below
    // mean nothing; the message then lists what was done.
    QVERIFY2(notDone.size() > 0, qPrintable(done.join(QLatin1Char('|'))));
    QCOMPARE(answer.mapGet("strError").asQString(), QStringLiteral("the disk is full"));
    // The modem refused nothing.
    QCOMPARE(answer.mapGet("strDeviceError").asQString(), QString());
    // Memory agrees with the files: nothing later writes what was refused.
    CDataValue inboxFile;
    QVERIFY(inboxFile.readFile(f.env.userDataPath() + QStringLiteral("/Sms_Inbox_Table.xml")));
    QCOMPARE(inboxFile, f.store().inboxTable());
    CDataValue boxFile;
    QVERIFY(boxFile.readFile(f.env.userDataPath() + QStringLiteral("/Sms_Table.xml")));
    QCOMPARE(boxFile, f.store().boxTable());

    // The batch stopped at the failure: no SIM message was touched after it.
    int moves = 0;
    // Counts the calls that bring a message over, one per item begun.
    for (const QString &call : layerCalls(f.at))
        moves += call.startsWith(QLatin1String("SMSMoveSMS")) || call.startsWith(QLatin1String("SMSWriteSubmitSMS"))
            ? 1 : 0;
    if (onSim)
        QCOMPARE(moves, done.size() + 1);
    int reported = 0;
    for (const auto &r : f.reports)
        reported += r.name == reportName ? 1 : 0;
    // Only finished items may be announced, and for the moves, which have no item report, the
    // count is 0.
    QCOMPARE(reported, reportName.isEmpty() ? 0 : done.size());
    // Saving has to be switched on again on the failing path too, or later changes would stay in
    // memory.
    QVERIFY(f.store().saveEverytime());
}

// Runs the slots without a GUI application. The moc file is included because a class with Q_OBJECT
// is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSmsBatch)
#include "tst_sms_batch.moc"
