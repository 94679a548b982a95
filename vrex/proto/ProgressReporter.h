#ifndef VREX_PROGRESSREPORTER_H
#define VREX_PROGRESSREPORTER_H

#include <functional>

// A progress callback with the last percent sent through it. The application keeps one for all file
// transfers and one for all image downloads, so the last percent carries over between runs.
class ProgressReporter
{
public:
    using Callback = std::function<void(int percent)>;

    void setCallback(Callback callback) { m_callback = std::move(callback); }
    int lastPercent() const { return m_last; }

    // Caps at 100 and passes the percent on only when it differs from the last one sent.
    void report(long long percent)
    {
        const int shown = percent > 100 ? 100 : static_cast<int>(percent);
        if (shown == m_last)
            return;
        m_last = shown;
        if (m_callback)
            m_callback(shown);
    }

private:
    Callback m_callback;
    int m_last = 0;
};

#endif
