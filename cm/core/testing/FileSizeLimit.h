#ifndef FILESIZELIMIT_H
#define FILESIZELIMIT_H

#include <sys/resource.h>

// Lowers this process's file size limit for its lifetime, so that a write past it fails (with
// SIGXFSZ ignored, the write reports the error instead of ending the process); restores the limit
// and the signal's handler when it goes.
//
//     {
//         FileSizeLimit limit(100);
//         QVERIFY(limit.ok());
//         QVERIFY(!file.save());
//     }
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    // False when the limit could not be read or lowered.
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_changed = false;  // the old limit was read and the handler replaced
    bool m_ok = false;
};

#endif // FILESIZELIMIT_H
