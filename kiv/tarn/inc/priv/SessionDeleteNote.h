// The list of files a session delete removes, kept in the repository while the delete runs, so that a
// delete cut short (a shutdown that gave up waiting for it, the process ended) can be finished: the
// description goes first, and without it the chunk files could no longer be named.
#ifndef KIV_TARN_SESSIONDELETENOTE_H
#define KIV_TARN_SESSIONDELETENOTE_H

#include <string>
#include <vector>

#include "kivstatus.h"
#include "kivtypes.h"

class FileLog;

class SessionDeleteNote {
public:
    // Ends the name of a note: "<first description block's name>.delete".
    static const char* const kSuffix;

    static std::string PathFor(const std::string& name, const std::string& repository);
    // Writes the note whole or not at all. files are paths in the repository whose base name is a
    // library file name ("<40 upper-case hex digits>.bin").
    static tKIVStatus Write(const std::string& path, const std::vector<std::string>& files, FileLog* filelog);
    // Removes every file the note lists, then the note. A note that does not read back whole is left in
    // place with a WARNING (a purge removes it); false then. *removed counts the files that went.
    static bool Finish(const std::string& path, const std::string& repository, FileLog* filelog,
                       tUInt32* removed = nullptr);
    // Finishes every note found in the repository; the number of notes finished.
    static unsigned FinishAll(const std::string& repository, FileLog* filelog);
};

#endif
