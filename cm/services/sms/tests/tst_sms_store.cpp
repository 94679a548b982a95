// The PC message store: references, IMSI selection, status codes, the file form and what happens
// to unreadable files, failed writes and tables out of order.
#include "SmsFixture.h"

#include <FileSizeLimit.h>
#include <WrongShapeFiles.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtTest/QtTest>

namespace {

// An unopenable file and an empty one both come back as an empty array, so a caller that relies on
// the content has to check for emptiness first, as failedWriteKeepsOldFile does.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole file and counts a short write as failure. The file is closed when f goes out
// of scope, so the bytes are in place before the caller goes on to LoadFile.
bool writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Reads the references from disk, not from the store's memory, and keeps the order of the file, so
// a table that had been sorted on saving would show.
QList<int> refsInFile(const QString &path)
{
    CDataValue table;
    table.readFile(path);
    QList<int> out;
    for (unsigned int i = 0; i < table.arrayCount(); ++i)
        out << table.arrayGet(i).mapGet("nRef").asInt();
    return out;
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". Every test builds its own SmsFixture, which is why the expected references can
// start at 1.
class TestSmsStore : public QObject
{
    Q_OBJECT
private slots:
    void loadCreatesEmptyFiles();
    void references_data();
    void references();
    void imsiSelection();
    void statusCodes_data();
    void statusCodes();
    void goldenFiles();
    void unreadableFileKeptAside();
    void wrongShapeFileKeptAside_data();
    void wrongShapeFileKeptAside();
    void failedWriteKeepsOldFile();
    void unorderedTable();
};

void TestSmsStore::loadCreatesEmptyFiles()
{
    SmsFixture f(false);
    f.store().LoadFile();
    for (const char *name : {"Sms_Table.xml", "Sms_Inbox_Table.xml"}) {
        CDataValue table;
        // Reading the files back from disk shows that LoadFile wrote them itself, since nothing
        // here calls a save.
        QVERIFY2(table.readFile(f.env.userDataPath() + QLatin1Char('/') + QLatin1String(name)), name);
        QVERIFY(table.isArray());
        QCOMPARE(table.arrayCount(), 0u);
    }
    QVERIFY(f.store().boxTable().isArray());
    QVERIFY(f.store().inboxTable().isArray());
}

// Each table numbers itself: last + 1, 1 when empty; the last reference comes back after removal.
void TestSmsStore::references_data()
{
    QTest::addColumn<bool>("inbox");
    QTest::addColumn<int>("removed");
    QTest::addColumn<bool>("removedOk");
    QTest::addColumn<int>("next");
    for (bool inbox : {false, true}) {
        const char *t = inbox ? "inbox" : "box";
        // References 1, 2 and 3 exist before the removal. Without 3 the last one is 2, so 3 is
        // given out again; without 2 the last is still 3, so 4 follows; 7 matches nothing and
        // leaves the table as it was.
        QTest::addRow("%s: remove last, reused", t) << inbox << 3 << true << 3;
        QTest::addRow("%s: remove middle", t) << inbox << 2 << true << 4;
        QTest::addRow("%s: remove unknown", t) << inbox << 7 << false << 4;
    }
}

void TestSmsStore::references()
{
    QFETCH(bool, inbox);
    QFETCH(int, removed);
    QFETCH(bool, removedOk);
    QFETCH(int, next);
    SmsFixture f;
    auto add = [&] { return inbox ? f.addInbox(255, false) : f.addBox(QStringLiteral("+1"), 3); };
    QCOMPARE(add(), 1);
    QCOMPARE(add(), 2);
    QCOMPARE(add(), 3);
    const QStringList before = inbox ? f.inboxRefs() : f.boxRefs();
    const bool ok = inbox ? f.store().DeleteSmsInbox(removed) : f.store().DeleteSms(removed);
    QCOMPARE(ok, removedOk);
    // Only the row with the unknown reference gets here: a refused removal must leave the list of
    // references untouched.
    if (!ok)
        QCOMPARE(inbox ? f.inboxRefs() : f.boxRefs(), before);
    QCOMPARE(add(), next);
}

void TestSmsStore::imsiSelection()
{
    SmsFixture f;
    const QString a = QStringLiteral("262011111111111");
    const QString b = QStringLiteral("262022222222222");
    f.addBox(QStringLiteral("+1"), 1, a);
    f.addBox(QStringLiteral("+2"), 3, a);
    f.addBox(QStringLiteral("+3"), 3, QString());
    f.addBox(QStringLiteral("+4"), 3, b);
    f.addInbox(255, false, a);
    f.addInbox(255, false, QString());
    f.addInbox(255, false, b);

    // Lists the numbers in table order, so the comparisons below check the order of the result as
    // well as its members.
    auto numbers = [](const CDataValue &v) {
        QStringList out;
        for (unsigned int i = 0; i < v.arrayCount(); ++i)
            out << v.arrayGet(i).mapGet("Number").asQString();
        return out;
    };
    QString imsi = a;
    int box = 9;
    // 9 selects every box type: "+1" has type 1 and the others 3. "+3" has no IMSI and is still
    // included, while "+4" belongs to the other SIM and is left out.
    QCOMPARE(numbers(f.store().GetSMSItemsInDataValue(imsi, box)), QStringList({"+1", "+2", "+3"}));
    box = 3;
    QCOMPARE(numbers(f.store().GetSMSItemsInDataValue(imsi, box)), QStringList({"+2", "+3"}));
    box = 2;
    // No match yields a null value, not an empty array.
    QVERIFY(f.store().GetSMSItemsInDataValue(imsi, box).isNull());

    // Both tables are counted: 4 box entries and 3 inbox entries make 7. For the first IMSI,
    // entries without one count too: 3 and 2 make 5.
    QCOMPARE(f.store().GetPCInboxMessageCount(), 7);
    QCOMPARE(f.store().GetPCInboxMessageCountByIMSI(a), 5);

    // The box-table list needs the IMSI itself.
    QVector<SMS_TABLE_INFO> infos;
    box = 3;
    f.store().GetSmsInfoList(infos, imsi, box);
    // "+3", which GetSMSItemsInDataValue returned for the same IMSI and box type, is missing here
    // because it has no IMSI.
    QCOMPARE(infos.size(), 1);
    QCOMPARE(infos.at(0).Number, QStringLiteral("+2"));
    QCOMPARE(infos.at(0).IMSI, a);

    // The PC inbox list also holds what arrived before any IMSI was known; another SIM's stays out.
    QVector<tagSmsInboxTableInfo> inbox;
    f.store().GetSmsInboxInfoList(inbox, a);
    QCOMPARE(inbox.size(), 2);
    QCOMPARE(inbox.at(0).nRef, 1);
    QCOMPARE(inbox.at(1).nRef, 2);
}

void TestSmsStore::statusCodes_data()
{
    QTest::addColumn<int>("boxType");
    QTest::addColumn<bool>("recycle");
    QTest::addColumn<int>("reported");
    QTest::newRow("stored") << 255 << false << 255;
    // Recycling changes the reported code depending on the stored type: 255 becomes 3, 1 becomes 4
    // and 2 becomes 6, while 5 stays 5. Without the recycle flag the stored type is reported as it
    // is.
    QTest::newRow("stored, recycled") << 255 << true << 3;
    QTest::newRow("1 recycled") << 1 << true << 4;
    QTest::newRow("2 recycled") << 2 << true << 6;
    QTest::newRow("5 recycled") << 5 << true << 5;
    QTest::newRow("2") << 2 << false << 2;
}

void TestSmsStore::statusCodes()
{
    QFETCH(int, boxType);
    QFETCH(bool, recycle);
    QFETCH(int, reported);
    SmsFixture f;
    const int ref = f.addInbox(boxType, recycle);
    QCOMPARE(f.store().getDelOp(ref), reported);
    // The table holds a single entry, so the next reference is unknown and reports 0.
    QCOMPARE(f.store().getDelOp(ref + 1), 0);
}

// A fixed history leaves both files exactly as the golden copies: key order and value types.
void TestSmsStore::goldenFiles()
{
    SmsFixture f;
    const QString imsi = QStringLiteral("262017654321098");
    f.addBox(QStringLiteral("+491701234567"), 2, imsi);
    const int second = f.addBox(QStringLiteral("+491709876543"), 3, QString());
    SMS_TABLE_INFO sent;
    // The first addBox call got reference 1, so this update moves that message from box type 2 to
    // 1.
    sent.nRef = 1;
    sent.BoxType = 1;
    sent.DateTime = QStringLiteral("2011/03/05 10:00:00");
    QVERIFY(f.store().ModifySmsBoxType(sent));
    int ref = second;
    QVERIFY(f.store().ChangeMessageIsArchived(ref, 1));
    f.addInbox(255, false, imsi);
    int inboxRef = f.addInbox(255, false, imsi);
    QVERIFY(f.store().ChangeSmsInboxIsRecycle(inboxRef, true));
    QVERIFY(f.store().ModifyTagSmsInbox(0, inboxRef));
    QVERIFY(f.store().saveSmsFile());

    for (const char *name : {"Sms_Table.xml", "Sms_Inbox_Table.xml"}) {
        const QString path = f.env.userDataPath() + QLatin1Char('/') + QLatin1String(name);
        // The comparison is byte for byte, so a change in whitespace or key order fails it just as
        // a changed value does.
        QCOMPARE(readAll(path), readAll(QStringLiteral(SMS_GOLDEN_DIR "/") + QLatin1String(name)));
        QProcess xmllint;
        xmllint.start(QStringLiteral("xmllint"),
                      {QStringLiteral("--noout"), QStringLiteral("--schema"),
                       QStringLiteral(DATAVALUE_SCHEMA), path});
        // This also fails when xmllint cannot be started, so the tool has to be installed where
        // the test runs.
        QVERIFY(xmllint.waitForFinished(60000));
        QVERIFY2(xmllint.exitCode() == 0, xmllint.readAllStandardError().constData());
    }
}

// A file the store cannot read is not overwritten: it is kept beside the fresh empty table.
void TestSmsStore::unreadableFileKeptAside()
{
    SmsFixture f(false);
    const QString path = f.env.userDataPath() + QStringLiteral("/Sms_Table.xml");
    // Both elements are opened and never closed, so the parser reaches the end of the input too
    // early.
    const QByteArray truncated = "<?xml version=\"1.0\"?>\n<value type=\"array\"><value type=\"map\">";
    QVERIFY(writeAll(path, truncated));
    f.store().LoadFile();

    QVERIFY(f.log.contains(QStringLiteral("smshandlefile LoadFile: cannot read ") + path));
    QVERIFY(f.store().boxTable().isArray());
    QCOMPARE(f.store().boxTable().arrayCount(), 0u);
    CDataValue fresh;
    QVERIFY(fresh.readFile(path));
    QVERIFY(fresh.isArray());
    const QStringList aside = QDir(f.env.userDataPath())
        .entryList({QStringLiteral("Sms_Table.xml.unreadable-*")}, QDir::Files);
    // Checked before first() is used below, which must not be called on an empty list; a failed
    // QCOMPARE leaves the test function.
    QCOMPARE(aside.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^Sms_Table\\.xml\\.unreadable-\\d{8}-\\d{6}$"))
                .match(aside.first()).hasMatch());
    QCOMPARE(readAll(f.env.userDataPath() + QLatin1Char('/') + aside.first()), truncated);
    // The other table loaded normally.
    QVERIFY(f.store().inboxTable().isArray());
}

void TestSmsStore::wrongShapeFileKeptAside_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<CDataValue>("tree");
    for (const char *file : {"Sms_Table.xml", "Sms_Inbox_Table.xml"}) {
        for (const WrongShapeFiles::Shape &shape : WrongShapeFiles::notARecordList())
            QTest::addRow("%s, %s", file, shape.name) << QString::fromLatin1(file) << shape.tree;
    }
}

// A file that parses but is no table is kept beside the fresh table as an unreadable one is.
void TestSmsStore::wrongShapeFileKeptAside()
{
    QFETCH(QString, file);
    QFETCH(CDataValue, tree);
    SmsFixture f(false);
    const QString path = f.env.userDataPath() + QLatin1Char('/') + file;
    const QByteArray original = WrongShapeFiles::write(path, tree);
    QVERIFY(!original.isEmpty());
    f.store().LoadFile();
    QCOMPARE(f.store().boxTable().arrayCount(), 0u);
    QCOMPARE(f.store().inboxTable().arrayCount(), 0u);
    // The table is saved once more after loading, so the copy set aside has to survive a later
    // save too.
    QVERIFY(file == QLatin1String("Sms_Table.xml") ? f.store().saveSmsFile() : f.store().saveSmsInboxFile());
    // keptAside returns a description of what is wrong, and an empty string means the original was
    // kept.
    const QString kept = WrongShapeFiles::keptAside(path, original, f.log.lines());
    QVERIFY2(kept.isEmpty(), qPrintable(kept));
}

// A write that fails (file size limit) reports false, keeps the change in memory and the old file.
void TestSmsStore::failedWriteKeepsOldFile()
{
    SmsFixture f;
    f.addBox(QStringLiteral("+491701234567"), 2);
    QVERIFY(f.store().saveSmsFile());
    const QString path = f.env.userDataPath() + QStringLiteral("/Sms_Table.xml");
    const QByteArray before = readAll(path);
    QVERIFY(!before.isEmpty());

    SMS_TABLE_INFO sent;
    sent.nRef = 1;
    sent.BoxType = 1;
    sent.DateTime = QStringLiteral("2011/03/05 10:00:00");
    {
        // Half the size of the saved file is too little for the table, which stays about as long
        // when one box type changes. The inner block ends the limit's lifetime before the checks
        // that follow.
        FileSizeLimit limit(rlim_t(before.size() / 2));
        QVERIFY(limit.ok());
        QVERIFY(!f.store().ModifySmsBoxType(sent));
    }

    // Memory already holds the new type 1, while the file still has the bytes saved with type 2.
    QCOMPARE(f.store().boxTable().arrayGet(0).mapGet("BoxType").asInt(), 1);
    QCOMPARE(readAll(path), before);
}

// A table out of order is searched linearly and numbered from its largest reference, never sorted.
void TestSmsStore::unorderedTable()
{
    SmsFixture f(false);
    const QString path = f.env.userDataPath() + QStringLiteral("/Sms_Table.xml");
    CDataValue table(VALUE_TYPE_ARRAY);
    // The entries are built by hand because addBox hands out ascending references and could not
    // produce this order.
    for (int ref : {1, 5, 3}) {
        CDataValue e(VALUE_TYPE_MAP);
        e.mapSet("Number", CDataValue(QStringLiteral("+%1").arg(ref)));
        e.mapSet("BoxType", CDataValue(3));
        e.mapSet("nRef", CDataValue(ref));
        table.arrayAppend(e);
    }
    QVERIFY(table.saveFileAs(path));
    f.store().LoadFile();
    QCOMPARE(f.log.linesContaining(QStringLiteral("not ascending")).size(), 1);

    // A binary search would miss this entry: the middle one is 5, so it would go left, find 1 and
    // give up.
    int three = 3;
    QVERIFY(f.store().ChangeMessageIsArchived(three, 1));
    QVERIFY(f.store().isArchivedBoxMessage(three));
    // The last entry holds 3, so last + 1 would give 4 and later collide with 5; the largest
    // reference gives 6.
    QCOMPARE(f.addBox(QStringLiteral("+6"), 3), 6);
    QVERIFY(f.store().saveSmsFile());
    QCOMPARE(refsInFile(path), QList<int>({1, 5, 3, 6}));
    // Index 2 still holds reference 3; in a sorted table it would be 5.
    QCOMPARE(f.store().boxTable().arrayGet(2).mapGet("Number").asQString(), QStringLiteral("+3"));
}

// The guiless main creates a QCoreApplication, so the test runs without a display. The moc file
// has to be included after it because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestSmsStore)
#include "tst_sms_store.moc"
