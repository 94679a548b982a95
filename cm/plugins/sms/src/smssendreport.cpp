/*
 * Turns the two counts of a finished send into one localized sentence, filling in the numbers,
 * then adds the reason or just the full stop.
 */
#include "smssendreport.h"

#include <CMutiLanguage.h>
#include <CTextFormat.h>

QString smsSendReport(int sent, int unsent, const QString &reason)
{
    // With 3 sent and 2 unsent the total is 5, and the mixed template is filled with 2 and 5, in
    // that order.
    const int total = sent + unsent;
    const QString all = QString::number(total);
    QString head;
    // The check on total keeps 0 and 0 from reading as a success; it falls through to the single
    // "not sent" text.
    if (unsent == 0 && total > 0)
        head = total == 1 ? localizedString(QStringLiteral("IDS_SMS_SEND_RESULT_SENT_ONE"))
                          : CTextFormat::fill(localizedString(QStringLiteral("IDS_SMS_SEND_RESULT_SENT")), {all});
    else if (total <= 1)
        head = localizedString(QStringLiteral("IDS_SMS_SEND_RESULT_NOT_SENT_ONE"));
    else if (sent == 0)
        head = CTextFormat::fill(localizedString(QStringLiteral("IDS_SMS_SEND_RESULT_NONE_SENT")), {all});
    else
        head = CTextFormat::fill(localizedString(unsent == 1 ? QStringLiteral("IDS_SMS_SEND_RESULT_SOME_NOT_SENT_ONE")
                                                             : QStringLiteral("IDS_SMS_SEND_RESULT_SOME_NOT_SENT")),
                                 {QString::number(unsent), all});
    if (unsent > 0 && !reason.isEmpty())
        return head + QStringLiteral(": ") + reason + QLatin1Char('.');
    return head + QLatin1Char('.');
}
