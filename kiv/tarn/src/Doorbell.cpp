/*
 * Lets one thread cut short another's timed wait, which can watch a socket at the same time,
 * through an event descriptor that remembers rings made before the wait begins.
 */
#include "priv/Doorbell.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "mythread/Thread.h"

Doorbell::Doorbell() : _fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Doorbell::~Doorbell()
{
    if (_fd >= 0)
        close(_fd);
}

void Doorbell::Ring()
{
    const uint64_t one = 1;
    if (_fd >= 0)
        while (write(_fd, &one, sizeof one) < 0 && errno == EINTR) {
        }
}

void Doorbell::Wait(int ms) { WaitWith(-1, 0, ms); }

void Doorbell::WaitWith(int fd, short events, int ms)
{
    if (_fd < 0) {
        // Without an event descriptor the wait is the plain tick.
        pollfd p{fd, events, 0};
        if (fd < 0 || ::poll(&p, 1, ms) < 0)
            Thread::SleepMs(static_cast<unsigned>(ms));
        return;
    }
    pollfd p[2] = {{_fd, POLLIN, 0}, {fd, events, 0}};
    if (::poll(p, fd >= 0 ? 2 : 1, ms) > 0 && (p[0].revents & POLLIN)) {
        uint64_t count;
        // Reading sets the counter back to zero, so three earlier rings end one wait, not three.
        while (read(_fd, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
}
