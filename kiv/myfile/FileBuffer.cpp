/*
 * Reads and writes whole files through a replaceable table of system calls and turns failures into
 * status codes. A write fills a randomly named temporary file beside the target and renames it
 * over the target, so a failed write leaves the old content in place; RemoveTemporaries clears
 * what interrupted writes left behind. Failures of Read and Write end in Failure, which works from
 * errno, so clean-up before it must preserve that value. Four process-wide counters decide whether
 * a failure is also logged: the first of its kind is, later ones are just counted until
 * ResetCounters.
 */
#include "FileBuffer.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "myfile/FileLog.h"
#include "myrandom/myrandom.h"

// A zero here means the next failure of this kind is logged. The counters are shared by all
// threads and files, so one bad file silences the log for others of the same kind.
std::atomic<tUInt32> FileBuffer::_session_file_open_error_counter{0};
std::atomic<tUInt32> FileBuffer::_session_file_read_error_counter{0};
std::atomic<tUInt32> FileBuffer::_session_file_create_error_counter{0};
std::atomic<tUInt32> FileBuffer::_session_file_write_error_counter{0};

namespace {
// open is variadic, so its address does not fit the three-argument pointer in FileSystemCalls;
// this wrapper gives it a fixed signature.
int sysOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int sysStat(const char* path, struct stat* st) { return ::stat(path, st); }

// For target "a/b" the result looks like "a/b.tmp-0A1F3C". Staying in the target's folder keeps
// the later rename within one directory. RemoveTemporaries parses this exact form, so infix, digit
// count and upper-case alphabet must change in both places.
std::string tempNameFor(const std::string& target)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string name = target + KIV_TEMP_FILE_INFIX;
    for (int i = 0; i < KIV_TEMP_FILE_DIGITS; ++i)
        name += digits[myrandom(16)];
    return name;
}

// Keeps errno across clean-up calls.
struct ErrnoKeeper {
    // Captured on construction, so the object must be created before the first clean-up call, and
    // its scope must end before errno is read again.
    int saved = errno;
    ~ErrnoKeeper() { errno = saved; }
};

// A folder that is a symlink loop is no folder, as a regular file in its place is not: the ELOOP of a
// name in it becomes ENOTDIR when the folder itself cannot be resolved. A loop at the name itself
// keeps its ELOOP.
void FoldFolderLoop(const std::string& filename)
{
    // Example: if "loop" is a symlink to itself, opening "loop/x" gives ELOOP, stat on "loop"
    // gives ELOOP too, and errno becomes ENOTDIR. If just "dir/x" loops, stat on "dir" succeeds
    // and ELOOP stays.
    if (errno != ELOOP)
        return;
    const size_t slash = filename.rfind('/');
    // Without a slash, or with the root as parent, there is no folder name that could loop.
    if (slash == std::string::npos || slash == 0)
        return;
    struct stat st;
    const bool folder_loops = FileBuffer::SystemCalls().stat(filename.substr(0, slash).c_str(), &st) != 0 &&
                              errno == ELOOP;
    // Set in both cases, because the stat above may have overwritten errno.
    errno = folder_loops ? ENOTDIR : ELOOP;
}
} // namespace

FileSystemCalls FileBuffer::DefaultSystemCalls()
{
    return FileSystemCalls{sysOpen, ::read, ::write, ::close, ::rename, sysStat, ::remove};
}

FileSystemCalls& FileBuffer::SystemCalls()
{
    // One table for the whole process, handed out by reference: a replaced entry stays in force
    // for later calls until it is set back, for instance from DefaultSystemCalls.
    static FileSystemCalls calls = DefaultSystemCalls();
    return calls;
}

void FileBuffer::ResetCounters()
{
    _session_file_open_error_counter = 0;
    _session_file_read_error_counter = 0;
    _session_file_create_error_counter = 0;
    _session_file_write_error_counter = 0;
}

// Reads the current errno, so call it before anything else that may change it. Codes without a
// case, such as EISDIR or EINVAL set by Read and Write, come out as eKS_OtherFileSystemError.
tKIVStatus FileBuffer::ErrnoToKIVStatus()
{
    switch (errno) {
    case ENOENT: return eKS_FileNotFoundError;
    case EIO: return eKS_HardDiskLowLevelError;
    case EACCES: return eKS_DirectoryAuthorizationError;
    case ENOTDIR: return eKS_DirectoryNotFoundError;
    case ENFILE:
    case EMFILE:
    case EFBIG: return eKS_MaxFileSystemLimitError;
    case ENOSPC: return eKS_FileSystemFullError;
    case EROFS: return eKS_ReadOnlyFileSystemError;
    case ENAMETOOLONG: return eKS_FileNameTooLongError;
    default: return eKS_OtherFileSystemError;
    }
}

// Builds a line such as "Failed to open file 'x' due to non existing path." from the current
// errno. A null _filelog means no logging.
void FileBuffer::LogErrorFromErrno(bool is_fatal, const std::string& filename, const std::string& msg_header,
                                   FileLog* _filelog)
{
    if (!_filelog)
        return;
    // Building the string and writing the log can change errno; the caller gets its value back on
    // return.
    ErrnoKeeper keep;
    int err = keep.saved;
    std::ostringstream line;
    line << msg_header << " '" << filename;
    switch (err) {
    case EACCES: line << "' due to permission or non existing path."; break;
    case ENAMETOOLONG: line << "' due to too long file name."; break;
    case ENOENT:
    case ENOTDIR: line << "' due to non existing path."; break;
    case EROFS: line << "' on read only file system."; break;
    case ENOSPC: line << "' due to disk space full."; break;
    case EIO: line << "' due to low-level I/O error."; break;
    case ENFILE:
    case EMFILE:
    case EFBIG: line << "' due to file system maximum limit reached."; break;
    default: line << "' due to error code " << err << "."; break;
    }
    if (is_fatal)
        _filelog->AppendFatal(line.str());
    else
        _filelog->AppendError(line.str());
}

tKIVStatus FileBuffer::Failure(std::atomic<tUInt32>& counter, bool is_fatal, const std::string& filename,
                               const char* header, FileLog* _filelog)
{
    // The order matters: the folded errno feeds both the status and the log text, and the status
    // is taken before logging starts.
    FoldFolderLoop(filename);
    tKIVStatus status = ErrnoToKIVStatus();
    // The count is tested before it is raised, so the failure that finds zero is the one logged.
    // It is raised even when _filelog is null.
    if (counter.load(std::memory_order_relaxed) == 0)
        LogErrorFromErrno(is_fatal, filename, header, _filelog);
    counter.fetch_add(1, std::memory_order_relaxed);
    return status;
}

// Replaces the target with exactly buffersize bytes; a size of 0 gives an empty file. The target
// is not touched until the final rename, so each earlier error leaves it as it was.
tKIVStatus FileBuffer::Write(const std::string& filename, const unsigned char* buffer, unsigned int buffersize,
                             FileLog* _filelog)
{
    FileSystemCalls& sys = SystemCalls();
    struct stat st;
    if (sys.stat(filename.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // Never replace a folder, a device or a socket.
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return Failure(_session_file_create_error_counter, true, filename, "Failed to create file", _filelog);
    }

    std::string temp;
    int fd = -1;
    // O_EXCL makes open fail with EEXIST if the name is taken, and only then is another random
    // name tried, up to 100 times. Other errors end the loop at once with their errno intact.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = tempNameFor(filename);
        fd = sys.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return Failure(_session_file_create_error_counter, true, filename, "Failed to create file", _filelog);

    unsigned int done = 0;
    bool ok = true;
    // write may accept fewer bytes than asked: with 10 bytes and a first result of 4, the next
    // call starts at offset 4 and asks for 6.
    while (done < buffersize) {
        ssize_t n = sys.write(fd, buffer + done, buffersize - done);
        if (n <= 0) {
            // A zero result sets no errno, so a full disk is reported instead of a stale code.
            if (n == 0)
                errno = ENOSPC;
            ok = false;
            break;
        }
        done += static_cast<unsigned int>(n);
    }
    if (!ok) {
        {
            // The inner block ends before Failure runs, so errno from the failed write is restored
            // after close and remove.
            ErrnoKeeper keep;
            sys.close(fd);
            sys.remove(temp.c_str());
        }
        return Failure(_session_file_write_error_counter, true, filename, "Failed to write data to", _filelog);
    }
    // close can report a delayed write error, so it comes first; if it fails, the rename is
    // skipped and the old target survives.
    if (sys.close(fd) != 0 || sys.rename(temp.c_str(), filename.c_str()) != 0) {
        {
            ErrnoKeeper keep;
            sys.remove(temp.c_str());
        }
        return Failure(_session_file_write_error_counter, true, filename, "Failed to write data to", _filelog);
    }
    return eKS_Ok;
}

// Fills buffer up to maxsize or the end of the file, whichever comes first. *buffersize is 0 if
// the open fails; after a read error it holds the bytes received before it.
tKIVStatus FileBuffer::Read(const std::string& filename, unsigned char* buffer, unsigned int maxsize,
                            unsigned int* buffersize, FileLog* _filelog)
{
    FileSystemCalls& sys = SystemCalls();
    *buffersize = 0;
    // Opened without blocking and checked on the descriptor: a FIFO or a device in the repository
    // never holds a read up, and a folder is refused as any other non-regular file.
    int fd = sys.open(filename.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0)
        return Failure(_session_file_open_error_counter, false, filename, "Failed to open file", _filelog);
    struct stat st;
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        sys.close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return Failure(_session_file_open_error_counter, false, filename, "Failed to open file", _filelog);
    }
    tKIVStatus status = eKS_Ok;
    while (*buffersize < maxsize) {
        ssize_t n = sys.read(fd, buffer + *buffersize, maxsize - *buffersize);
        if (n == 0)
            break;
        if (n < 0) {
            // Called before the close below, while errno still belongs to the failed read.
            status = Failure(_session_file_read_error_counter, false, filename, "Failed to read data from file",
                             _filelog);
            break;
        }
        *buffersize += static_cast<unsigned int>(n);
    }
    sys.close(fd);
    return status;
}

// Any object stat can reach counts as existing, folders and devices included. A missing file gives
// eDONTEXIST, while a path through something that is not a folder gives eBADPATHERROR. Nothing is
// logged or counted.
FileBuffer::tFileExistenceStatus FileBuffer::Exists(const std::string& filename)
{
    struct stat st;
    if (SystemCalls().stat(filename.c_str(), &st) == 0)
        return eEXIST;
    FoldFolderLoop(filename);
    switch (errno) {
    case ENOENT: return eDONTEXIST;
    case ENOTDIR: return eBADPATHERROR;
    case ENAMETOOLONG: return eNAMETOOLONGERROR;
    case EACCES: return eNOPERMISSIONERROR;
    default: return eERROR;
    }
}

// A folder that cannot be opened yields 0. The owned callback gets the name without its suffix and
// decides whether the file belongs to the caller.
unsigned FileBuffer::RemoveTemporaries(const std::string& folder, const std::function<bool(const std::string&)>& owned)
{
    const std::string infix = KIV_TEMP_FILE_INFIX;
    std::vector<std::string> leftovers;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            // Also drops names that consist of the suffix alone, so the target name passed on is
            // never empty.
            if (name.size() <= infix.size() + KIV_TEMP_FILE_DIGITS)
                continue;
            // The suffix is 5 + 6 = 11 characters: for "x.tmp-0A1F3C", 12 long, at is 1 and the
            // target is "x".
            const size_t at = name.size() - KIV_TEMP_FILE_DIGITS - infix.size();
            bool digits = name.compare(at, infix.size(), infix) == 0;
            for (size_t i = at + infix.size(); digits && i < name.size(); ++i)
                digits = (name[i] >= '0' && name[i] <= '9') || (name[i] >= 'A' && name[i] <= 'F');
            if (digits && owned(name.substr(0, at)))
                leftovers.push_back(name);
        }
        closedir(d);
    }
    // Removal waits until the folder scan is closed, so the listing is not changed while being
    // read. Files that cannot be removed are just not counted.
    unsigned removed = 0;
    for (const std::string& name : leftovers)
        removed += SystemCalls().remove((folder + "/" + name).c_str()) == 0;
    return removed;
}
