// Log levels of the link workers, written through one FileLog call per level.
#ifndef KIV_TARN_LOGLEVEL_H
#define KIV_TARN_LOGLEVEL_H

#include <string>

#include "myfile/FileLog.h"

enum { kDebug, kInfo, kWarning, kError, kFatal };

// Whether a line of the level would be written.
inline bool LogsAt(const FileLog* log, int level)
{
    return log && log->GetLogMode() && (level != kDebug || log->GetDebugMode());
}

// Writes text at the given level; nothing without a log.
inline void AppendAtLevel(FileLog* log, int level, const std::string& text)
{
    if (!log)
        return;
    switch (level) {
    case kDebug:
        log->AppendDebug(text);
        break;
    case kInfo:
        log->AppendInfo(text);
        break;
    case kWarning:
        log->AppendWarning(text);
        break;
    case kError:
        log->AppendError(text);
        break;
    default:
        log->AppendFatal(text);
    }
}

#endif
