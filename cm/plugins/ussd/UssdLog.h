#ifndef USSDLOG_H
#define USSDLOG_H

#include <CDataValue.h>

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QStringList>

// One entry of the USSD page's log: a stored USSD session (kind 0) or a finished connection (kind 1).
struct LogItem
{
    QStringList conversation;
    QStringList statusList;
    QDateTime dateTime;
    QString apn;
    QString profile;
    QString duration;
    QString upload;
    QString download;
    QString uploadPeak;
    QString downloadPeak;
    QString total;
    int number = 0;
    int kind = 0;
};

namespace UssdLog {

extern const char kDateTimeForm[];
extern const char kRequestPrefix[];
extern const char kReportPrefix[];

struct RowTexts
{
    QString title, second, time, data;
};

QString formatDateTime(const QDateTime &dateTime);
QDateTime parseDateTime(const QString &text);

// A stored session from one element of the file's array (its status list is not read back).
LogItem fromFileEntry(const CDataValue &entry);
// The file element of a session stored at its date-time under its number.
CDataValue toFileEntry(const LogItem &session);
// A connection entry from the connection page's record.
LogItem fromConnectionRecord(const CDataValue &record);

RowTexts rowTexts(const LogItem &item);
// The detail's headings, from the language table: the stored "Request:" and "Report:" prefixes are
// the file's, and shown under these.
struct DetailLabels {
    QString startTime;
    QString request;
    QString report;
};
QString ussdDetail(const LogItem &item, const DetailLabels &labels);

// Sessions sorted by date-time (stable), then connections merged in their own order; on equal
// date-times the session comes first.
QList<LogItem> merge(QList<LogItem> sessions, const QList<LogItem> &connections);

// The list as the page shows it at start: the file's sessions and the connection log's records.
QList<LogItem> buildList(const CDataValue &fileArray, const CDataValue &connectionRecords);

// The number of the next stored session: the last element's plus 1, 0 for an empty array.
int nextNumber(const CDataValue &fileArray);

} // namespace UssdLog

#endif // USSDLOG_H
