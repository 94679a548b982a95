/*
 * Carries a prefixed message in a type that does not derive from std::exception, so a handler for
 * std::exception does not catch it.
 */
#ifndef KIV_MYTHREAD_THREADEXCEPTION_H
#define KIV_MYTHREAD_THREADEXCEPTION_H

#include <ostream>
#include <string>

// Misuse of a thread object.
class ThreadException {
public:
    explicit ThreadException(const std::string& text) : _msg("ThreadException: " + text) {}
    const std::string& Description() const { return _msg; }

private:
    std::string _msg;
};

inline std::ostream& operator<<(std::ostream& os, const ThreadException& e) { return os << e.Description(); }

#endif
