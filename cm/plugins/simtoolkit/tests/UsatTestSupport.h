#ifndef USATTESTSUPPORT_H
#define USATTESTSUPPORT_H

// Small builders of the modem's command texts and readers of what the page posted, shared by the
// toolkit page's tests.
#include <CCreateObject.h>
#include <CDataValue.h>
#include <FakeDeviceHost.h>

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

namespace usat {

// A text as the quoted default-alphabet hex form the modem uses for ASCII texts.
inline QString q(const QString &text)
{
    return QLatin1Char('"') + QString::fromLatin1(text.toLatin1().toHex().toUpper()) + QLatin1Char('"');
}

// "+STGI: 17,0,<help>,<title>,0,<n>" with one line per item, identifiers from first.
inline QString menu(const QString &title, const QStringList &items, int help = 0, int first = 1)
{
    QString text = QStringLiteral("+STGI: 17,0,%1,%2,0,%3").arg(help).arg(q(title)).arg(items.size());
    for (int i = 0; i < items.size(); ++i)
        text += QStringLiteral("\r\n%1,0,,%2").arg(first + i).arg(q(items.at(i)));
    return text;
}

// SELECT ITEM with the given identifiers; defaultItem < 0 for none.
inline QString selectItem(const QList<int> &ids, int defaultItem = -1, int help = 0)
{
    QString text = QStringLiteral("+STGI: 11,0,0,%1,%2,%3,0,%4")
                       .arg(help)
                       .arg(q(QStringLiteral("Pick")))
                       .arg(defaultItem >= 0 ? QString::number(defaultItem) : QString())
                       .arg(ids.size());
    for (int id : ids)
        text += QStringLiteral("\r\n%1,0,,%2").arg(id).arg(q(QStringLiteral("Item %1").arg(id)));
    return text;
}

// DISPLAY TEXT: high priority, wait for the user, text, immediate response, duration (empty: none).
inline QString displayText(const QString &text, int high = 0, int wait = 1, int immediate = 0,
                           const QString &duration = QString())
{
    return QStringLiteral("+STGI: 1,%1,%2,%3,,%4,%5").arg(high).arg(wait).arg(q(text)).arg(immediate).arg(duration);
}

inline QString endOfSession()
{
    return QStringLiteral("+STGI: 20");
}

inline QWidget *control(const QString &id)
{
    return globalControlList()->value(id);
}

inline bool click(const QString &id)
{
    auto *button = qobject_cast<QAbstractButton *>(control(id));
    if (!button)
        return false;
    button->click();
    return true;
}

inline bool visible(const QString &id)
{
    QWidget *w = control(id);
    return w && w->isVisible();
}

// The "AT+STGR=" texts posted so far, in order.
inline QStringList answers(const FakeDeviceHost &device)
{
    QStringList texts;
    for (const FakeDeviceHost::Request &request : device.requestsNamed("MESSAGE_SAT_TERMINAL_RESPONSE"))
        texts << request.data.asQString();
    return texts;
}

} // namespace usat

#endif // USATTESTSUPPORT_H
