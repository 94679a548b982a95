// Writes the message export's file format from a table of awkward texts, for a reader of the
// format to check: argv[1] the CSV file, argv[2] the fields it was given, as JSON.
#include "csvfilehandler.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

// Exit status 2 means a wrong number of arguments, 1 that the CSV file could not be written or the
// JSON file not opened.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const TSmsCSVFileColumnTitle header{QStringLiteral("Name or number"), QStringLiteral("Number"),
                                        QStringLiteral("Message"), QStringLiteral("Time")};
    // Rows differ in what could break a reader: quotes alone or inside text, four empty fields,
    // line breaks inside a field, commas, characters beyond ASCII, and texts starting with =, +, -
    // or @, which a spreadsheet may take for a formula.
    const QVector<TSmsCSVFileColumnTitle> items = {
        {QStringLiteral("+4915100001"), QStringLiteral("+4915100001"), QStringLiteral("plain"), QStringLiteral("2026/12/01 10:00:00")},
        {QStringLiteral("Ann \"the\" Smith"), QStringLiteral("5550199"), QStringLiteral("say \"hi\", then \"bye\""), QStringLiteral("2026/12/01 10:00:01")},
        {QString(), QString(), QString(), QString()},
        {QStringLiteral("\""), QStringLiteral("\"\"\""), QStringLiteral("\"\""), QStringLiteral(",")},
        {QStringLiteral("line\r\nbreak"), QStringLiteral("\r\n"), QStringLiteral("one\ntwo\rthree\r\n"), QStringLiteral(" spaced ")},
        {QStringLiteral("M\u00fcller;+49"), QStringLiteral("+491;+492"), QStringLiteral("\u00e4\u00f6\u00fc \u20ac \u4f60\u597d \U0001F600"), QStringLiteral("\t")},
        {QStringLiteral("a,b,c"), QStringLiteral("1,2"), QStringLiteral(",,,\"\",,,"), QStringLiteral("\"\"\"")},
        {QStringLiteral("@SUM(1,2)"), QStringLiteral("-1"), QStringLiteral("=HYPERLINK(\"http://x\",\"y\")"), QStringLiteral("-1+2")},
        {QStringLiteral("+SUM(1,2)"), QStringLiteral("+1555+SUM(1)"), QStringLiteral(" =1+1"), QStringLiteral("a=b")},
    };
    // The chain stops at the first failure, so the order open, header, items, close matters; a
    // failed close counts as a failed export too.
    CCsvFileHandler file;
    if (!file.open(QString::fromLocal8Bit(argv[1]), true) || !file.writeColumns(header) || !file.writeItemList(items)
        || !file.close())
        return 1;
    // The header goes in front of the items, so JSON row 0 belongs to the first CSV record. The
    // fields stand here as they were handed to the writer, without its quoting.
    QJsonArray rows;
    for (const TSmsCSVFileColumnTitle &r : QVector<TSmsCSVFileColumnTitle>{header} + items)
        rows.append(QJsonArray{r.strNameOrNumber, r.strNumber, r.strMessage, r.strTime});
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    out.write(QJsonDocument(rows).toJson());
    return 0;
}
