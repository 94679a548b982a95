#ifndef SMSSENDREPORT_H
#define SMSSENDREPORT_H

#include <QtCore/QString>

// What a send did, in the user's words: "The message was sent.", "1 of 2 messages was not sent:
// the network is busy (message error 42)." A reason is told only when something was not sent.
QString smsSendReport(int sent, int unsent, const QString &reason);

// Whether a message row of this status went out from the user (sent, not sent or a draft), so its
// number is the one it goes to, not the one it came from.
inline bool smsIsOutgoing(int status)
{
    return status >= 2;
}

#endif // SMSSENDREPORT_H
