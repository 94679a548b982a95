#ifndef CSVFILEHANDLER_H
#define CSVFILEHANDLER_H

#include <KVNFileHandler.h>

#include <QtCore/QString>
#include <QtCore/QVector>

// One line of the message export: the header's titles, or one message. The name a contact's
// number is shown under comes with the number itself, so that the file still tells who it was.
struct TSmsCSVFileColumnTitle
{
    QString strNameOrNumber;
    QString strNumber;
    QString strMessage;
    QString strTime;
};

// Writes the message export as comma-separated lines: every field enclosed in the text delimiter
// and followed by the separator, the last one included. The file itself (UTF-8 with a byte-order
// mark when opened so, CR LF line ends, written whole or not at all) is the base writer's.
class CCsvFileHandler : public KVNFileHandler
{
    Q_OBJECT
public:
    explicit CCsvFileHandler(QObject *parent = nullptr);

    // An empty argument keeps the current one.
    void setSeparator(const QString &separator);
    void setTextDelimiter(const QString &delimiter);
    QString separator() const { return m_strSeparator; }
    QString textDelimiter() const { return m_strTextDelimiter; }

    // Starts the file afresh with the header line, its titles written as they are.
    bool writeColumns(TSmsCSVFileColumnTitle titles);
    // One message line: a text beginning with =, +, -, @, a tab or a CR gets a leading ' (a plain
    // number, an optional + and digits, is written as it is), delimiters inside a text are
    // doubled and an empty text is written as one space. False when the line could not
    // be written.
    bool writeItem(TSmsCSVFileColumnTitle item);
    bool writeItemList(QVector<TSmsCSVFileColumnTitle> items);

private:
    QString field(const QString &text, bool escaped) const;
    QString line(const TSmsCSVFileColumnTitle &fields, bool escaped) const;

    QString m_strSeparator = QStringLiteral(",");
    QString m_strTextDelimiter = QStringLiteral("\"");
};

#endif // CSVFILEHANDLER_H
