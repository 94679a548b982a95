/*
 * Checks the conversion between record structs and CDataValue maps, and the field lists of the
 * records against a catalogue file. The generic checks are templates over the record type; their
 * function pointers are put into a test table with one row per record, and thin test methods call
 * them through it. The catalogue is loaded once before the tests and looked up by the row's tag,
 * which is the record's name. Two local structs and some maps built by hand cover what the table
 * does not: wide values, entries of the wrong kind, and literal keys.
 */
#include "RecordConverter.h"
#include "RecordSamples.h"
#include "records/ConnectionRecords.h"
#include "records/NetworkRecords.h"
#include "records/PhoneBookRecords.h"
#include "records/PinRecords.h"
#include "records/SmsRecords.h"
#include "records/SystemRecords.h"
#include "records/UssdRecords.h"

#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtCore/QTextStream>
#include <QtTest/QtTest>

#include <algorithm>

using RecordCodec::FieldRow;
using RecordCodec::fieldRows;
using RecordCodec::recordEquals;
using RecordCodec::sample;

// A record with one field of every kind, to exercise the generic conversions themselves.
struct TstInner
{
    int nA = 0;
    QString strB;
};
// The order of the fields here is also the order of the rows and of the keys in a written map,
// which roundTrip compares position by position.
CM_DECLARE_RECORD(TstInner, CM_FIELD(nA), CM_FIELD(strB))

struct TstAllTypes
{
    // These initialisers are part of what is tested: a field that gets no usable entry must come
    // back to them.
    int nInt = 0;
    qint64 nInt64 = 0;
    bool blBool = false;
    double dDouble = 0.0;
    QString strText;
    QDate date;
    quintptr addr = 0;
    QStringList lstText;
    QList<int> lstInt;
    QVector<int> vecInt;
    QHash<QString, QString> fields;
    TstInner inner;
    QList<TstInner> lstInner;
};
// The type list in everyFieldKind follows this order, so a field added here has to be added there
// at the same place.
CM_DECLARE_RECORD(TstAllTypes, CM_FIELD(nInt), CM_FIELD(nInt64), CM_FIELD(blBool), CM_FIELD(dDouble),
                  CM_FIELD(strText), CM_FIELD(date), CM_FIELD(addr), CM_FIELD(lstText), CM_FIELD(lstInt),
                  CM_FIELD(vecInt), CM_FIELD(fields), CM_FIELD(inner), CM_FIELD(lstInner))

namespace {

// Whether a written value has the kind its catalogue type promises.
bool storedAs(const CDataValue &v, const QString &type)
{
    if (type == QLatin1String("int"))
        return v.isInt();
    if (type == QLatin1String("int64"))
        return v.isInt64();
    if (type == QLatin1String("bool"))
        return v.isBool();
    if (type == QLatin1String("double"))
        return v.isDouble();
    if (type == QLatin1String("text"))
        return v.isString();
    if (type == QLatin1String("date"))
        return v.isDate();
    if (type == QLatin1String("address"))
        return v.isAddress();
    // The prefix is enough to ask for an array; the kind of the elements is not looked at here.
    if (type.startsWith(QLatin1String("list<")))
        return v.isArray();
    return v.isObject();  // a hash or a nested record
}

// Writes a sample record, reads it back over a filled one, writes it again and finally passes it
// through text, comparing after each step.
template<class R>
void roundTrip()
{
    const R original = sample<R>();
    // If the sample equalled a default record, a conversion that did nothing could pass the checks
    // below.
    QVERIFY(!recordEquals(original, R()));

    // Starts out as a string, to show that writing replaces the old content and does not depend on
    // an empty value.
    CDataValue value(QStringLiteral("replaced by the record"));
    GetDataValueFromStruct(original, value);
    QVERIFY(value.isObject());

    const QList<FieldRow> rows = fieldRows<R>();
    const QVector<QByteArray> keys = value.mapGetKeys();
    // The sizes are compared first, so that the index below is valid in both lists.
    QCOMPARE(keys.size(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(QString::fromUtf8(keys.at(i)), rows.at(i).key);
        QVERIFY2(storedAs(value.mapGet(keys.at(i)), rows.at(i).type), qPrintable(rows.at(i).key));
    }

    // Filled beforehand from another sample, so that a field which reading leaves alone can show
    // up as a stale value.
    R back = sample<R>(1000);
    QVERIFY(GetStructFromDataValue(value, back));
    QVERIFY(recordEquals(back, original));

    // The same record always gives the same map.
    CDataValue again;
    GetDataValueFromStruct(back, again);
    QVERIFY(again == value);

    // And it crosses a process boundary in the message text form unchanged.
    CDataValue received;
    QVERIFY(received.parseToDataValue(value.parseToQString()));
    R fromWire;
    QVERIFY(GetStructFromDataValue(received, fromWire));
    QVERIFY(recordEquals(fromWire, original));
}

// Reading puts the record back to its defaults whatever it held before. An empty map counts as
// success; a value that is no map gives false, but the old content is gone all the same.
template<class R>
void defaultsAndNonMaps()
{
    R r = sample<R>();
    QVERIFY(GetStructFromDataValue(CDataValue(VALUE_TYPE_MAP), r));
    QVERIFY(recordEquals(r, R()));

    const QList<CDataValue> notMaps{CDataValue(), CDataValue(5), CDataValue(QStringLiteral("x")),
                                    CDataValue(VALUE_TYPE_ARRAY)};
    for (const CDataValue &v : notMaps) {
        // Filled again on each round, because the read before has left the defaults and the
        // comparison below would otherwise pass by itself.
        r = sample<R>();
        QVERIFY(!GetStructFromDataValue(v, r));
        QVERIFY(recordEquals(r, R()));
    }
}

// Puts the record's own entries between two foreign keys, one ahead and one behind, so a reader
// that went by position instead of by key would fail.
template<class R>
void unknownKeysIgnored()
{
    const R original = sample<R>();
    CDataValue written;
    GetDataValueFromStruct(original, written);

    CDataValue value;
    value.mapSet("IPCMSG_IS_JUST_LOCAL", CDataValue(true));
    // With false as the last argument an entry is added even if its key is there already, as the
    // second "nInt" in mistypedEntries shows. The entries therefore keep the order in which they
    // were written.
    for (const QByteArray &key : written.mapGetKeys())
        value.mapSet(key, written.mapGet(key), false);
    value.mapSet("zzUnknown", CDataValue(VALUE_TYPE_ARRAY));

    R back;
    QVERIFY(GetStructFromDataValue(value, back));
    QVERIFY(recordEquals(back, original));
}

// The checks for one record type as plain function pointers. This removes the type from the
// signature, so that different records fit into one column of the test table.
struct RecordChecks
{
    void (*roundTrip)() = nullptr;
    void (*defaultsAndNonMaps)() = nullptr;
    void (*unknownKeysIgnored)() = nullptr;
    QList<FieldRow> (*rows)() = nullptr;
};

template<class R>
RecordChecks checksOf()
{
    // Filled by position, in the order of the members. The first three have the same signature, so
    // swapping two of them would still compile.
    return {&roundTrip<R>, &defaultsAndNonMaps<R>, &unknownKeysIgnored<R>, &fieldRows<R>};
}

// The fold over the comma operator adds the rows from left to right. The tag of a row is the
// record's name, and keysMatchCatalogue reads it back to find the entry in the catalogue.
template<class... R>
void addRecordRows()
{
    ((QTest::newRow(RecordFields<R>::name()) << checksOf<R>()), ...);
}

// Shared by the four table-driven tests, so a record listed here goes through all four. It also
// needs rows under the same name in the catalogue, or keysMatchCatalogue fails for it.
void addBuiltRecords()
{
    QTest::addColumn<RecordChecks>("checks");
    addRecordRows<BLEquipmentInfo, BLDiagInfo, BLSmsStorageState, BLPbGetStorageInfoCnf, BLUssdSendCmd,
                  BLUssdReport, SetECMAutoConnect, BLCancelMessage>();
    addRecordRows<BLPinCheckState, BLPINInfo, BLPINVerifyPukInfo, BLPINChangeInfo, BLPINEnableInfo,
                  BLNetworkSet, BLNetworkInfo, BLNetworkListItem, BLNetworkListCnf, BLNetRegState>();
    addRecordRows<BLSmsAddress, BLSmsSetScReq, BLSmsSetProfileReq, BLSmsPlayAlertItem, BLSmsModifyTagReq,
                  BLSmsGetPcListInfo, BLSmsMessageItem, BLSmsNumberRefItem, SMS_SEND_RESULT_TO_UI, BLSmsProgressBarPos,
                  SmsMesageSaveItem, SmsSaveItemRef, smsMessageSaveReturnItem, BLSmsListItem,
                  BLSmsGetListCnf, BLNewSmsReport, BLSmsGetListReq, SmsMessageItem>();
    addRecordRows<BLSmsMoveReq, BLSmsMoveItems, BLSmsOutMoveItem, BLSmsOutMoveItemList, BLMoveSucceedRef,
                  BLSmsMoveResult, BLDeleteItemInfo, BLArchiveReq, BLDeleteSmsReq, BLDeleteSuccessItem,
                  BLDeleteFailureItem, BLDeleteSmsCnf>();
    addRecordRows<BLConnectionDialUp, BLConnectState, BLConnectionStatistics, BLGetStatisticsCnf, BLSetPDPContext,
                  BLGetPDPContext>();
    addRecordRows<BLPbItem, BLPbInitListReq, BLPbInitListCnf, BLPBNewItemReq, BLPbUpdateItemReq, BLPbDeleteItem,
                  BLPbDeleteItemReq, BLPbMoveItemReq, BLPbGetConstraintCnf, BLPbAddItemCnf, BLPbAddSingleItemRes,
                  BLPbDeleteSingleItemRes, BLPbDeleteItemCnf, BLPbMoveSingleItemRes, BLPbMoveItemCnf,
                  PBFindMessageCnf>();
    addRecordRows<PBItemExternal, PBSendListMessageCnf, SmsSaveNumberToPB>();
}

} // namespace

// Lets the test table hold this type in a column. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(RecordChecks)

class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void roundTrip_data() { addBuiltRecords(); }
    void roundTrip();
    void defaultsAndNonMaps_data() { addBuiltRecords(); }
    void defaultsAndNonMaps();
    void unknownKeysIgnored_data() { addBuiltRecords(); }
    void unknownKeysIgnored();
    void keysMatchCatalogue_data() { addBuiltRecords(); }
    void keysMatchCatalogue();

    void catalogueIsWellFormed();
    void everyFieldKind();
    void mistypedEntries();
    void hashOrderIsStable();
    void literalMaps();

private:
    // record name -> its rows, in file order
    QHash<QString, QList<FieldRow>> m_catalogue;
    QStringList m_recordOrder;
    // The lines below the header split at tabs, without the empty ones but including those with a
    // wrong number of columns.
    QList<QStringList> m_lines;
};

// Runs once before the tests. Each line is kept in raw form for catalogueIsWellFormed to judge,
// and those with three columns are also filed under their record for the lookups.
void TestRecords::initTestCase()
{
    QFile file(QStringLiteral(CM_RECORD_CATALOGUE));
    QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), CM_RECORD_CATALOGUE);
    QTextStream in(&file);
    in.setCodec("UTF-8");
    // This also consumes the header, so that it is not taken for a record called "record".
    QVERIFY(in.readLine() == QLatin1String("record\tkey\ttype"));
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty())
            continue;
        const QStringList cols = line.split(QLatin1Char('\t'));
        m_lines.append(cols);
        // A malformed line does not stop the loading. It stays in m_lines, where
        // catalogueIsWellFormed reports it with its text.
        if (cols.size() != 3)
            continue;
        if (!m_catalogue.contains(cols.at(0)))
            m_recordOrder.append(cols.at(0));
        m_catalogue[cols.at(0)].append({cols.at(1), cols.at(2)});
    }
}

void TestRecords::roundTrip()
{
    QFETCH(RecordChecks, checks);
    checks.roundTrip();
}

void TestRecords::defaultsAndNonMaps()
{
    QFETCH(RecordChecks, checks);
    checks.defaultsAndNonMaps();
}

void TestRecords::unknownKeysIgnored()
{
    QFETCH(RecordChecks, checks);
    checks.unknownKeysIgnored();
}

// Compares keys, types and their order. A field that was added, renamed, retyped or moved on one
// side only makes the lists differ.
void TestRecords::keysMatchCatalogue()
{
    QFETCH(RecordChecks, checks);
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    QVERIFY2(m_catalogue.contains(name), "record missing from the catalogue");
    const QList<FieldRow> rows = checks.rows();
    const QList<FieldRow> expected = m_catalogue.value(name);
    // Key and type are joined into one string, so that a mismatch is printed as readable text.
    QStringList got, want;
    for (const FieldRow &r : rows)
        got << r.key + QLatin1Char(' ') + r.type;
    for (const FieldRow &r : expected)
        want << r.key + QLatin1Char(' ') + r.type;
    QCOMPARE(got, want);
}

// Judges the catalogue by itself, without the structs: three columns, the rows of a record in one
// block, known types, and no key twice within a record.
void TestRecords::catalogueIsWellFormed()
{
    QVERIFY(!m_lines.isEmpty());
    static const QSet<QString> scalars{"int", "int64", "bool", "double", "text", "date", "address", "hash<text,text>"};
    QString previous;
    QSet<QString> finished;
    for (const QStringList &cols : qAsConst(m_lines)) {
        QVERIFY2(cols.size() == 3, qPrintable(cols.join(QLatin1Char('|'))));
        const QString &record = cols.at(0);
        // A record's rows stand together, in field order.
        if (record != previous) {
            // A record counts as finished when the next name appears. With rows A, A, B, A the
            // change to B files A, and the last row then fails. The first row files just the empty
            // starting name.
            QVERIFY2(!finished.contains(record), qPrintable(record));
            finished.insert(previous);
            previous = record;
        }
        QString type = cols.at(2);
        // Takes out the element type: "list<int>" has 9 characters, so mid(5, 3) gives "int". One
        // level is removed, so a list of lists is not accepted as a type.
        if (type.startsWith(QLatin1String("list<")) && type.endsWith(QLatin1Char('>')))
            type = type.mid(5, type.size() - 6);
        // The whole file has been loaded by now, so a row may name a record that comes further
        // down.
        QVERIFY2(scalars.contains(type) || m_catalogue.contains(type), qPrintable(record + " " + cols.at(2)));
    }
    for (auto it = m_catalogue.cbegin(); it != m_catalogue.cend(); ++it) {
        // A new set for each record, since different records may use the same key.
        QSet<QString> keys;
        for (const FieldRow &row : it.value()) {
            QVERIFY2(!keys.contains(row.key), qPrintable(it.key() + "." + row.key));
            keys.insert(row.key);
        }
    }
}

void TestRecords::everyFieldKind()
{
    QStringList types;
    for (const FieldRow &row : fieldRows<TstAllTypes>())
        types << row.type;
    // QList<int> and QVector<int> share the type "list<int>", which is why it stands here twice.
    // The extra parentheses keep the macro from splitting the list at its commas.
    QCOMPARE(types, (QStringList{"int", "int64", "bool", "double", "text", "date", "address", "list<text>",
                                 "list<int>", "list<int>", "hash<text,text>", "TstInner", "list<TstInner>"}));
    ::roundTrip<TstAllTypes>();
    // A failed check inside the template returns from the template alone, so this test has to ask
    // before it goes on.
    if (QTest::currentTestFailed())
        return;

    // Wide values survive whole: an address above 32 bits and a 64-bit integer.
    TstAllTypes r;
    r.addr = quintptr(0xFFFF000000000001ull);
    r.nInt64 = qint64(1) << 40;
    r.dDouble = 0.1;
    CDataValue v;
    GetDataValueFromStruct(r, v);
    QCOMPARE(v.mapGet("addr").asAddress(), r.addr);
    QCOMPARE(v.mapGet("nInt64").asInt64(), r.nInt64);
    QCOMPARE(v.mapGet("dDouble").asDouble(), 0.1);
    // Empty content is still written: a list without elements gives an array of count 0, and a
    // default nested record gives a map with both its keys.
    QVERIFY(v.mapGet("lstInner").isArray());
    QCOMPARE(v.mapGet("lstInner").arrayCount(), 0u);
    QVERIFY(v.mapGet("inner").isObject());
    QCOMPARE(v.mapGet("inner").mapCount(), 2);
}

// Entries of the wrong kind do not make the read fail. What can be converted is converted, and the
// rest falls back to the default of its field or element.
void TestRecords::mistypedEntries()
{
    CDataValue v(VALUE_TYPE_MAP);
    // The text is read as the number 42, with the blanks around it ignored.
    v.mapSet("nInt", CDataValue(QStringLiteral(" 42 ")));
    v.mapSet("nInt", CDataValue(7), false);  // a second entry of a key is not read
    v.mapSet("nInt64", CDataValue(VALUE_TYPE_ARRAY));
    v.mapSet("blBool", CDataValue(QStringLiteral("TRUE")));
    v.mapSet("strText", CDataValue(12));
    v.mapSet("date", CDataValue(QStringLiteral("2024-03-01")));
    v.mapSet("addr", CDataValue(QStringLiteral("not an address")));
    v.mapSet("lstText", CDataValue(QStringLiteral("not a list")));
    CDataValue ints(VALUE_TYPE_ARRAY);
    ints.arrayAppend(CDataValue(1));
    // A map is no number: this element becomes 0 and keeps its place, so the list is read as 1, 0,
    // 3.
    ints.arrayAppend(CDataValue(VALUE_TYPE_MAP));
    ints.arrayAppend(CDataValue(3));
    v.mapSet("lstInt", ints);
    // An array where a hash is expected leaves the hash empty.
    v.mapSet("fields", ints);
    v.mapSet("inner", CDataValue(QStringLiteral("x")));
    CDataValue inners(VALUE_TYPE_ARRAY);
    CDataValue first(VALUE_TYPE_MAP);
    first.mapSet("nA", CDataValue(1));
    inners.arrayAppend(first);
    inners.arrayAppend(CDataValue(5));
    // Has no "nA", so that a nested record with a missing key is covered too.
    CDataValue third(VALUE_TYPE_MAP);
    third.mapSet("strB", CDataValue(QStringLiteral("c")));
    inners.arrayAppend(third);
    v.mapSet("lstInner", inners);

    // Starts with sample values, so that the defaults checked below must come from the reading.
    TstAllTypes r = sample<TstAllTypes>();
    QVERIFY(GetStructFromDataValue(v, r));
    QCOMPARE(r.nInt, 42);
    QCOMPARE(r.nInt64, qint64(0));
    QCOMPARE(r.blBool, true);
    QCOMPARE(r.strText, QStringLiteral("12"));
    QCOMPARE(r.date, QDate(2024, 3, 1));
    QCOMPARE(r.addr, quintptr(0));
    QCOMPARE(r.lstText, QStringList());
    QCOMPARE(r.lstInt, (QList<int>{1, 0, 3}));
    QVERIFY(r.fields.isEmpty());
    QVERIFY(recordEquals(r.inner, TstInner()));
    // A broken element keeps its place, so positions still line up with the sender's.
    QCOMPARE(r.lstInner.size(), 3);
    QCOMPARE(r.lstInner.at(0).nA, 1);
    QVERIFY(recordEquals(r.lstInner.at(1), TstInner()));
    QCOMPARE(r.lstInner.at(2).strB, QStringLiteral("c"));
    // Fields without an entry are back at their defaults.
    QCOMPARE(r.dDouble, 0.0);
    QVERIFY(r.vecInt.isEmpty());
}

// A hash has no fixed order, so the same entries inserted forwards and backwards may be iterated
// differently. The written maps must still be equal, with their keys sorted.
void TestRecords::hashOrderIsStable()
{
    TstAllTypes a, b;
    const QStringList keys{"Name", "Mobile", "Email", "Home", "Office", "Zip", "City"};
    for (const QString &k : keys)
        a.fields.insert(k, k.toLower());
    for (auto it = keys.crbegin(); it != keys.crend(); ++it)
        b.fields.insert(*it, it->toLower());
    // A key outside ASCII checks that the way through UTF-8 and back keeps both its text and its
    // place in the order.
    a.fields.insert(QStringLiteral("\u00c4rger"), QString());
    b.fields.insert(QStringLiteral("\u00c4rger"), QString());

    CDataValue va, vb;
    GetDataValueFromStruct(a, va);
    GetDataValueFromStruct(b, vb);
    QVERIFY(va == vb);

    QStringList stored;
    for (const QByteArray &k : va.mapGet("fields").mapGetKeys())
        stored << QString::fromUtf8(k);
    // Sorted as QString, that is by UTF-16 code units, which is the order the writer has to match.
    QStringList sorted = a.fields.keys();
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(stored, sorted);

    TstAllTypes back;
    QVERIFY(GetStructFromDataValue(va, back));
    // A null QString equals an empty one here, so the last value may come back as either.
    QCOMPARE(back.fields, a.fields);
}

// Spells the keys out as literals, so that a key renamed both in a struct and in the catalogue is
// still noticed.
void TestRecords::literalMaps()
{
    // The USSD request as the status page sends it, built by hand with the catalogue's keys.
    CDataValue ussd(VALUE_TYPE_MAP);
    ussd.mapSet("nAction", CDataValue(0));
    ussd.mapSet("strCommand", CDataValue(QStringLiteral("*131*3#")));
    ussd.mapSet("strOwner", CDataValue(QStringLiteral("SETUP_STATUS")));
    ussd.mapSet("nParameter", CDataValue(40));

    // nAction is not assigned, so its default has to match the 0 in the map above.
    BLUssdSendCmd cmd;
    cmd.strCommand = QStringLiteral("*131*3#");
    cmd.strOwner = QStringLiteral("SETUP_STATUS");
    cmd.nParameter = 40;
    CDataValue written;
    GetDataValueFromStruct(cmd, written);
    QVERIFY(written == ussd);

    CDataValue ecm(VALUE_TYPE_MAP);
    ecm.mapSet("blFlag", CDataValue(true));
    ecm.mapSet("nValue", CDataValue(1));
    SetECMAutoConnect autoConnect;
    QVERIFY(GetStructFromDataValue(ecm, autoConnect));
    QCOMPARE(autoConnect.nValue, 1);
    QCOMPARE(autoConnect.blFlag, true);

    CDataValue state(VALUE_TYPE_MAP);
    state.mapSet("nSimTotal", CDataValue(50));
    state.mapSet("nSimUsed", CDataValue(7));
    state.mapSet("nPcTotal", CDataValue(3000));
    BLSmsStorageState storage;
    QVERIFY(GetStructFromDataValue(state, storage));
    QCOMPARE(storage.nSimTotal, 50);
    QCOMPARE(storage.nSimUsed, 7);
    QCOMPARE(storage.nPcTotal, 3000);
    // The map had no entry for this one, so it must be at its default.
    QCOMPARE(storage.nPcUsed, 0);
}

QTEST_APPLESS_MAIN(TestRecords)
#include "tst_records.moc"
