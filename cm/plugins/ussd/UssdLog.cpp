/*
 * Turns USSD sessions and finished connections into one kind of log entry, and those entries into
 * the texts the page shows. Stored sessions and connection records come in as CDataValue maps;
 * buildList converts both and merges them by time, then rowTexts and ussdDetail make the display
 * strings. A new session goes the other way, through toFileEntry, with its number from nextNumber.
 * The functions keep no state, but reading and writing must agree on the map keys, the date form
 * and the two prefixes.
 */
#include "UssdLog.h"

#include <algorithm>

namespace UssdLog {

// Seconds are not kept, so sessions stored within the same minute read back with equal date-times.
// Day and month have no leading zero, as in "5/3/2024 09:07".
const char kDateTimeForm[] = "d/M/yyyy hh:mm";
const char kRequestPrefix[] = "Request:\r\n";
const char kReportPrefix[] = "Report:\r\n";

QString formatDateTime(const QDateTime &dateTime)
{
    return dateTime.toString(QString::fromLatin1(kDateTimeForm));
}

// A text that does not match the form gives an invalid QDateTime, which formatDateTime turns into
// an empty string.
QDateTime parseDateTime(const QString &text)
{
    return QDateTime::fromString(text, QString::fromLatin1(kDateTimeForm));
}

LogItem fromFileEntry(const CDataValue &entry)
{
    LogItem item;
    item.kind = 0;
    item.dateTime = parseDateTime(entry.mapGet("DateTime").asQString());
    item.number = entry.mapGet("No").asInt();
    const CDataValue &texts = entry.mapGet("USSD");
    for (unsigned i = 0; i < texts.arrayCount(); ++i)
        item.conversation << texts.arrayGet(i).asQString();
    return item;
}

// The keys must stay those that fromFileEntry reads. The kind and the connection fields are not
// written, so only a session (kind 0) survives being stored.
CDataValue toFileEntry(const LogItem &session)
{
    CDataValue entry(VALUE_TYPE_MAP);
    entry.mapSet("DateTime", CDataValue(formatDateTime(session.dateTime)));
    entry.mapSet("No", CDataValue(session.number));
    CDataValue texts(VALUE_TYPE_ARRAY);
    for (const QString &text : session.conversation)
        texts.arrayAppend(CDataValue(text));
    entry.mapSet("USSD", texts);
    CDataValue reports(VALUE_TYPE_ARRAY);
    for (const QString &text : session.statusList)
        reports.arrayAppend(CDataValue(text));
    entry.mapSet("Report", reports);
    return entry;
}

// The record's keys are spelt unevenly ("DownloadFlow" but "UpLoadFlow") and must be kept letter
// for letter. Amounts and duration are taken over as ready texts, with no conversion here.
LogItem fromConnectionRecord(const CDataValue &record)
{
    LogItem item;
    item.kind = 1;
    item.number = record.mapGet("Index").asInt();
    item.dateTime = parseDateTime(record.mapGet("BeginTime").asQString());
    item.profile = record.mapGet("Profile").asQString();
    item.apn = record.mapGet("APN").asQString();
    item.duration = record.mapGet("Duration").asQString();
    item.download = record.mapGet("DownloadFlow").asQString();
    item.downloadPeak = record.mapGet("DownloadMaxSpeed").asQString();
    item.upload = record.mapGet("UpLoadFlow").asQString();
    item.uploadPeak = record.mapGet("UpLoadFlowMaxSpeed").asQString();
    item.total = record.mapGet("TotalFlow").asQString();
    return item;
}

RowTexts rowTexts(const LogItem &item)
{
    RowTexts row;
    row.time = formatDateTime(item.dateTime);
    if (item.kind == 1) {
        row.title = item.profile;
        row.second = item.apn;
        row.data = item.total;
        return row;
    }
    row.title = QStringLiteral("USSD");
    // A first entry "Request:\r\n*100#" shows as "*100#". The removal works on a copy because the
    // item is const; for a session the data column stays empty.
    const QString prefix = QString::fromLatin1(kRequestPrefix);
    // A session the network opened starts with an answer: no request to show.
    if (!item.conversation.isEmpty() && item.conversation.first().contains(prefix))
        row.second = QString(item.conversation.first()).remove(prefix);
    return row;
}

QString ussdDetail(const LogItem &item, const DetailLabels &labels)
{
    const QString lineBreak = QStringLiteral("\r\n");
    QString text = labels.startTime + lineBreak + formatDateTime(item.dateTime) + lineBreak + lineBreak;
    const QString request = QString::fromLatin1(kRequestPrefix);
    const QString report = QString::fromLatin1(kReportPrefix);
    for (const QString &entry : item.conversation) {
        // Only a prefix at the very start is replaced by the heading; the same words further on in
        // a network text stay. An entry with neither prefix is shown whole, without a heading.
        if (entry.startsWith(request))
            text += labels.request + lineBreak + entry.mid(request.size());
        else if (entry.startsWith(report))
            text += labels.report + lineBreak + entry.mid(report.size());
        else
            text += entry;
        text += lineBreak + lineBreak;
    }
    return text;
}

QList<LogItem> merge(QList<LogItem> sessions, const QList<LogItem> &connections)
{
    // The list is a by-value parameter, so the caller's order is untouched. Connections are not
    // sorted: the result is in time order only if they arrive that way.
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const LogItem &a, const LogItem &b) { return a.dateTime < b.dateTime; });
    QList<LogItem> merged;
    int s = 0, c = 0;
    while (s < sessions.size() || c < connections.size()) {
        // A session is taken when no connection is left or the next connection is not earlier.
        // Sessions at 10:00 and 12:00 with connections at 10:00 and 11:00 give session 10:00,
        // connection 10:00, connection 11:00, session 12:00.
        if (c >= connections.size()
            || (s < sessions.size() && !(connections.at(c).dateTime < sessions.at(s).dateTime)))
            merged << sessions.at(s++);
        else
            merged << connections.at(c++);
    }
    return merged;
}

QList<LogItem> buildList(const CDataValue &fileArray, const CDataValue &connectionRecords)
{
    QList<LogItem> sessions;
    for (unsigned i = 0; i < fileArray.arrayCount(); ++i)
        sessions << fromFileEntry(fileArray.arrayGet(i));
    QList<LogItem> connections;
    for (unsigned i = 0; i < connectionRecords.arrayCount(); ++i)
        connections << fromConnectionRecord(connectionRecords.arrayGet(i));
    return merge(sessions, connections);
}

int nextNumber(const CDataValue &fileArray)
{
    const unsigned count = fileArray.arrayCount();
    // The zero test also keeps the unsigned count - 1 from wrapping round. Only the last element
    // is looked at, so new sessions must be appended at the end: numbers 0, 1, 4 give 5, but once
    // 4 is removed the next is 2.
    return count == 0 ? 0 : fileArray.arrayGet(count - 1).mapGet("No").asInt() + 1;
}

} // namespace UssdLog
