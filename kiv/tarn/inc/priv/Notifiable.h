// Where the workers post the status that the application polls.
#ifndef KIV_TARN_NOTIFIABLE_H
#define KIV_TARN_NOTIFIABLE_H

#include "kivstatus.h"

class Notifiable {
public:
    virtual ~Notifiable() = default;
    virtual void AtomicSetKIVStatus(tKIVStatus status) = 0;
    virtual void AtomicNotifyRequestTermination() = 0;
};

#endif
