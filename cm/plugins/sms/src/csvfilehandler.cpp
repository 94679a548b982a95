#include "csvfilehandler.h"

#include <QtCore/QRegularExpression>

namespace {

// An optional "+" and digits: no spreadsheet runs that as anything but a number.
bool isPlainNumber(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("\\A\\+?[0-9]+\\z"));
    return number.match(text).hasMatch();
}

// A leading tab or CR is skipped by spreadsheets before they look for a formula.
bool mayRunAsFormula(const QString &text)
{
    return !text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.at(0)) && !isPlainNumber(text);
}

} // namespace

CCsvFileHandler::CCsvFileHandler(QObject *parent) : KVNFileHandler(parent) {}

void CCsvFileHandler::setSeparator(const QString &separator)
{
    if (!separator.isEmpty())
        m_strSeparator = separator;
}

void CCsvFileHandler::setTextDelimiter(const QString &delimiter)
{
    if (!delimiter.isEmpty())
        m_strTextDelimiter = delimiter;
}

QString CCsvFileHandler::field(const QString &text, bool escaped) const
{
    QString value = text;
    if (escaped) {
        // A text from the network that a spreadsheet would run as a formula reads as text.
        if (mayRunAsFormula(value))
            value.prepend(QLatin1Char('\''));
        value.replace(m_strTextDelimiter, m_strTextDelimiter + m_strTextDelimiter);
        if (value.isEmpty())
            value = QStringLiteral(" ");
    }
    return m_strTextDelimiter + value + m_strTextDelimiter + m_strSeparator;
}

QString CCsvFileHandler::line(const TSmsCSVFileColumnTitle &fields, bool escaped) const
{
    return field(fields.strNameOrNumber, escaped) + field(fields.strNumber, escaped) + field(fields.strMessage, escaped)
           + field(fields.strTime, escaped);
}

bool CCsvFileHandler::writeColumns(TSmsCSVFileColumnTitle titles)
{
    return reset() && writeLine(line(titles, false));
}

bool CCsvFileHandler::writeItem(TSmsCSVFileColumnTitle item)
{
    return writeLine(line(item, true));
}

bool CCsvFileHandler::writeItemList(QVector<TSmsCSVFileColumnTitle> items)
{
    for (const TSmsCSVFileColumnTitle &item : qAsConst(items)) {
        if (!writeItem(item))
            return false;
    }
    return true;
}
