// One owner's one-shot timer. A fired or cancelled timer gives its id to the next one created, so
// the id is forgotten as soon as the flag is seen true and a fired id is never cancelled.
#ifndef KIV_TARN_TIMERHANDLE_H
#define KIV_TARN_TIMERHANDLE_H

#include <pthread.h>

#include "kivtypes.h"

class TimerHandle {
public:
    TimerHandle() : _id(kNoTimer), _flag(NewFlag(false)) {}
    ~TimerHandle() { Cancel(); }

    void Start(unsigned ms);
    // Cancels the timer unless it has already fired; the flag is left as it is.
    void Cancel();
    // True once the timer has fired; the id is forgotten then.
    bool Fired();
    // Forgets the timer and clears the flag.
    void Reset();
    void SetFlag(bool value) { *_flag = value; }
    bool Running() const { return _id != kNoTimer; }
    tTimerId Id() const { return _id; }

    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;

private:
    tTimerId _id;
    pthread_t _owner{};
    tFlag _flag;
};

#endif
