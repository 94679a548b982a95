#ifndef CRESETREGISTRY_H
#define CRESETREGISTRY_H

#include "cmcore_global.h"

#include <functional>

// Process-wide objects register here how to return to their first state, so that a test fixture
// can reset all of them between tests without knowing each one. Register from the object's own
// source file (a static initialiser of this library always runs).
class CMCORE_EXPORT CResetRegistry
{
public:
    static void add(std::function<void()> reset);
    // Runs every registered reset in registration order.
    static void resetAll();
};

#endif // CRESETREGISTRY_H
