#ifndef VREX_SLEEPER_H
#define VREX_SLEEPER_H

// Every fixed wait of the device protocols goes through a Sleeper, so tests can record the waits
// instead of spending them.
class Sleeper
{
public:
    virtual ~Sleeper() = default;
    virtual void sleep(int milliseconds) = 0;
};

#endif
