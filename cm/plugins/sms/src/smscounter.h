#ifndef SMSCOUNTER_H
#define SMSCOUNTER_H

#include <QtCore/QString>
#include <QtCore/QVector>

// The compose dialog's counter. It counts nothing itself: cm/core's GsmAlphabet::countSms is the one
// count, and the modem layer splits texts by the same rules.

// The default-table position of a character. The no-break space gives the escape position, where
// the table holds it.
bool WCHAR2Default7Bit(wchar_t ch, char &septet);

// Counts text (code points) against maxSegments segments; the out-parameters in this order.
void GetMessageInfo(const wchar_t *text, int length, int maxSegments, int &remaining, int &segments, int &used,
                    int &maximum);

// Segments the text takes, counted against 50.
int getPacketNumber(const QString &text);

// The numbers of a number cell: one number without ";", else each run before a ";" (a run after
// the last ";" is not taken).
QVector<QString> devideNumber(const QString &text);

// True when the text is a number as the phone book's number fields take it: a first character of
// + * # p t w or a digit, then digits and * # p t w. A text sender ("Simnet") is none.
bool isDialNumber(const QString &text);

// True when a number cell names one sender and that is no number: nothing to keep as a contact.
bool isTextSender(const QString &cell);

#endif // SMSCOUNTER_H
