#ifndef NETWORKREFUSAL_H
#define NETWORKREFUSAL_H

#include <QtCore/QString>

// Why a network request (a registration, a network type) failed, in the user's words, from the
// reply code DeviceHost gave it: the meaning of the modem's "+CME ERROR" for the network's own
// refusals (forbidden network, no service, no answer in time), else the party that refused.
class NetworkRefusal
{
public:
    // Empty for success (0).
    static QString reason(int replyCode);
};

#endif // NETWORKREFUSAL_H
