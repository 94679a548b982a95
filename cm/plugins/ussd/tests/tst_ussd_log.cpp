// The USSD log's entries: row and detail texts, the merge order and the file form.
#include "UssdLog.h"

#include <ScopedCmEnvironment.h>

#include <QtTest/QtTest>

namespace {

// Builds a session the way the page's log holds it. The kind is not set, and its default of 0 is
// what mergeOrdersByTimeSessionsFirst tells sessions by.
LogItem session(const QString &when, const QStringList &conversation, int number = 0)
{
    LogItem item;
    item.dateTime = UssdLog::parseDateTime(when);
    item.conversation = conversation;
    item.number = number;
    return item;
}

// Flows and speeds all differ, so a mix-up of upload with download, or of a flow with its peak,
// fails a comparison.
CDataValue connectionRecord(int index, const QString &begin)
{
    CDataValue record(VALUE_TYPE_MAP);
    record.mapSet("Index", CDataValue(index));
    record.mapSet("BeginTime", CDataValue(begin));
    record.mapSet("Profile", CDataValue("Simnet"));
    record.mapSet("APN", CDataValue("internet"));
    record.mapSet("Duration", CDataValue("00:10:00"));
    record.mapSet("DownloadFlow", CDataValue("2 MB"));
    record.mapSet("DownloadMaxSpeed", CDataValue("30 KB/s"));
    record.mapSet("UpLoadFlow", CDataValue("1 MB"));
    record.mapSet("UpLoadFlowMaxSpeed", CDataValue("10 KB/s"));
    record.mapSet("TotalFlow", CDataValue("3 MB"));
    return record;
}

} // namespace

class TestUssdLog : public QObject
{
    Q_OBJECT

private slots:
    void rowTexts_data();
    void rowTexts();
    void connectionEntryAndDetail();
    void mergeOrdersByTimeSessionsFirst();
    void numbersFollowTheLastEntry();
    void fileEntryRoundTripsAwkwardTexts();
};

void TestUssdLog::rowTexts_data()
{
    QTest::addColumn<QStringList>("conversation");
    QTest::addColumn<QString>("second");
    QTest::newRow("request first") << QStringList{"Request:\r\n*100#", "Report:\r\nBalance"} << "*100#";
    // The second text is the first request without its prefix. A session that starts with a report
    // has none to show, so the text is empty and the report is not used in its place.
    QTest::newRow("opened by the network") << QStringList{"Report:\r\nHello"} << "";
    QTest::newRow("empty") << QStringList{} << "";
}

void TestUssdLog::rowTexts()
{
    QFETCH(QStringList, conversation);
    QFETCH(QString, second);
    const UssdLog::RowTexts row = UssdLog::rowTexts(session("3/2/2012 10:05", conversation));
    QCOMPARE(row.title, QStringLiteral("USSD"));
    QCOMPARE(row.second, second);
    QCOMPARE(row.time, QStringLiteral("3/2/2012 10:05"));
    QVERIFY(row.data.isEmpty());
}

// Follows one record from its stored keys to the row and then checks the detail text of a session.
// In the detail a prefix counts only with the line break after it: the bare "Request:" at the end
// is printed as it stands, not as the heading "Anfrage:".
void TestUssdLog::connectionEntryAndDetail()
{
    const LogItem item = UssdLog::fromConnectionRecord(connectionRecord(7, "2/2/2012 12:00"));
    QCOMPARE(item.kind, 1);
    QCOMPARE(item.number, 7);
    // Upload and download are spelled differently in the record's keys: this value comes from
    // UpLoadFlowMaxSpeed, the next from DownloadMaxSpeed.
    QCOMPARE(item.uploadPeak, QStringLiteral("10 KB/s"));
    QCOMPARE(item.downloadPeak, QStringLiteral("30 KB/s"));
    QCOMPARE(item.upload, QStringLiteral("1 MB"));
    QCOMPARE(item.download, QStringLiteral("2 MB"));
    const UssdLog::RowTexts row = UssdLog::rowTexts(item);
    QCOMPARE(row.title, QStringLiteral("Simnet"));
    QCOMPARE(row.second, QStringLiteral("internet"));
    QCOMPARE(row.time, QStringLiteral("2/2/2012 12:00"));
    // The row shows the total flow, not the 2 MB downloaded or the 1 MB uploaded.
    QCOMPARE(row.data, QStringLiteral("3 MB"));

    // The stored prefixes are shown under the headings given; a text without one as it is.
    QCOMPARE(UssdLog::ussdDetail(session("1/2/2012 09:00", {"Request:\r\n*1#", "Report:\r\nOk", "Request:"}),
                                 {"Beginn:", "Anfrage:", "Antwort:"}),
             QStringLiteral("Beginn:\r\n1/2/2012 09:00\r\n\r\nAnfrage:\r\n*1#\r\n\r\nAntwort:\r\nOk\r\n\r\n"
                            "Request:\r\n\r\n"));
    // An unparsable time keeps the entry, with an empty time text.
    QVERIFY(UssdLog::rowTexts(UssdLog::fromConnectionRecord(connectionRecord(1, "soon"))).time.isEmpty());
}

void TestUssdLog::mergeOrdersByTimeSessionsFirst()
{
    // The sessions are given out of order on purpose, since merge() has to sort them. "c" has the
    // same time as connection 0, which tests the tie.
    const QList<LogItem> sessions{session("3/2/2012 10:00", {"a"}), session("1/2/2012 09:00", {"b"}),
                                  session("2/2/2012 12:00", {"c"})};
    const QList<LogItem> connections{UssdLog::fromConnectionRecord(connectionRecord(0, "2/2/2012 12:00")),
                                     UssdLog::fromConnectionRecord(connectionRecord(1, "5/2/2012 08:00")),
                                     // the connection log's own order stands even when out of time order
                                     UssdLog::fromConnectionRecord(connectionRecord(2, "4/2/2012 08:00"))};
    QStringList order;
    // Labels a session by its text and a connection by its number, so that one list of strings
    // shows the mixed order.
    for (const LogItem &item : UssdLog::merge(sessions, connections))
        order << (item.kind == 0 ? item.conversation.first() : QString::number(item.number));
    // "b" is of 1/2; "c" and 0 share 2/2 12:00 and the session goes first; "a" is of 3/2.
    // Connection 1 of 5/2 stays ahead of 2 of 4/2, because connections are not sorted among
    // themselves.
    QCOMPARE(order, (QStringList{"b", "c", "0", "a", "1", "2"}));
}

// An empty log starts at 0, and after entries 0 and 1 comes 2. Numbers are therefore unique only
// among the entries present and must not serve as lasting ids.
void TestUssdLog::numbersFollowTheLastEntry()
{
    CDataValue file(VALUE_TYPE_ARRAY);
    QCOMPARE(UssdLog::nextNumber(file), 0);
    file.arrayAppend(UssdLog::toFileEntry(session("1/2/2012 09:00", {"x"}, 0)));
    file.arrayAppend(UssdLog::toFileEntry(session("1/2/2012 09:01", {"y"}, 1)));
    QCOMPARE(UssdLog::nextNumber(file), 2);
    file.arrayRemove(1);  // deleting the last entry gives its number out again
    QCOMPARE(UssdLog::nextNumber(file), 1);
}

void TestUssdLog::fileEntryRoundTripsAwkwardTexts()
{
    ScopedCmEnvironment env;
    // Each part is awkward in its own way: 29 February exists only in leap years, the markup and
    // the ready-made &amp; must come back as plain text, \x01 is not allowed in XML 1.0 even as a
    // character reference, and the emoji takes two UTF-16 units in a QString.
    LogItem item = session("29/2/2012 23:59", {QStringLiteral("Request:\r\n<b>&amp;\x01"),
                                               QStringLiteral("Report:\r\n") + QString::fromUcs4(U"\U0001F600 \u00e9")},
                           4);
    item.statusList = QStringList{QStringLiteral("1:<x>")};
    CDataValue file(VALUE_TYPE_ARRAY);
    file.arrayAppend(UssdLog::toFileEntry(item));
    const QString path = env.userDataPath() + QStringLiteral("/USSDLog.xml");
    QVERIFY(file.saveFileAs(path));

    QProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
    QVERIFY(lint.waitForFinished(60000));
    // Reading back with the same class would not notice a file that only this class understands,
    // so a separate parser has to accept it too.
    QCOMPARE(lint.exitCode(), 0);

    CDataValue back;
    QVERIFY(back.readFile(path));
    const CDataValue &entry = back.arrayGet(0);
    // The keys must come back in the order they are written, which is not alphabetical.
    QCOMPARE(entry.mapGetKeys(), (QVector<QByteArray>{"DateTime", "No", "USSD", "Report"}));
    QCOMPARE(entry.mapGet("Report").arrayGet(0).asQString(), QStringLiteral("1:<x>"));
    const LogItem read = UssdLog::fromFileEntry(entry);
    // Compares the whole list, so both texts must survive character for character.
    QCOMPARE(read.conversation, item.conversation);
    QCOMPARE(read.dateTime, item.dateTime);
    QCOMPARE(read.number, 4);
    QVERIFY(read.statusList.isEmpty());  // written, never read back
}

QTEST_MAIN(TestUssdLog)
#include "tst_ussd_log.moc"
