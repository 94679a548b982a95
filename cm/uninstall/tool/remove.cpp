// The removal tool the uninstaller runs as the administrator: removes the files of the installed tree
// that its manifest lists, then the installation's own folders this left empty. Nothing else is
// touched: the users' data lies in their own folders and is never listed, and a folder that still
// holds a file of someone else's stays.
//
//   uninstall [--root DIR] [MANIFEST]
//
// MANIFEST defaults to the manifest of the tree the tool itself lies in; --root names the folder the
// listed names are under (a staged tree; default /). A manifest owned by someone other than the
// administrator or the user running the tool, one that anyone but its owner may change, or a line that
// is no plain absolute name, stops the tool before anything is removed. Exit 0 when every listed
// file is gone, 1 otherwise.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <set>
#include <string>
#include <vector>

namespace {

const char kAppFolder[] = "zul-zadizo";

// An absolute name without empty, "." or ".." parts and without control characters.
bool plainAbsoluteName(const std::string &name)
{
    if (name.size() < 2 || name[0] != '/' || name.back() == '/')
        return false;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    }
    size_t start = 1;
    while (start <= name.size()) {
        const size_t end = std::min(name.find('/', start), name.size());
        const std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// The folders above a listed name that belong to the installation: those at or below a folder of
// the application's own name.
void ownFolders(const std::string &name, std::set<std::string> &out)
{
    std::string folder = name.substr(0, name.rfind('/'));
    while (!folder.empty()) {
        const std::string marker = std::string("/") + kAppFolder;
        const size_t at = folder.find(marker + "/");
        const bool own = at != std::string::npos || (folder.size() >= marker.size()
                                                     && folder.compare(folder.size() - marker.size(), marker.size(), marker) == 0);
        if (!own)
            break;
        out.insert(folder);
        folder = folder.substr(0, folder.rfind('/'));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    std::string root;
    std::string manifest;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--root" && i + 1 < argc) {
            root = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && manifest.empty()) {
            manifest = arg;
        } else {
            std::fprintf(stderr, "usage: uninstall [--root DIR] [MANIFEST]\n");
            return 2;
        }
    }
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    if (manifest.empty()) {
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) {
            std::fprintf(stderr, "uninstall: cannot tell where the tool lies\n");
            return 1;
        }
        const std::string exe(self, size_t(n));
        manifest = exe.substr(0, exe.rfind('/')) + "/" + MANIFEST_FROM_TOOL;
    }

    // The manifest says what an administrator's run deletes: only a file the administrator (or the
    // user running the tool, for an installation of their own) owns and alone may change is taken.
    // Checked on the descriptor it is read through, so the check and the read see the same file.
    const int fd = ::open(manifest.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        std::fprintf(stderr, "uninstall: no manifest at %s\n", manifest.c_str());
        return 1;
    }
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
        ::close(fd);
        std::fprintf(stderr, "uninstall: %s belongs to another user; nothing removed\n", manifest.c_str());
        return 1;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        ::close(fd);
        std::fprintf(stderr, "uninstall: %s is writable by group or others; nothing removed\n", manifest.c_str());
        return 1;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            std::fprintf(stderr, "uninstall: cannot read %s: %s\n", manifest.c_str(), std::strerror(errno));
            return 1;
        }
        if (n == 0)
            break;
        text.append(buffer, size_t(n));
    }
    ::close(fd);
    std::istringstream in(text);
    std::vector<std::string> names;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty())
            continue;
        if (!plainAbsoluteName(line)) {
            std::fprintf(stderr, "uninstall: %s line %d is no installed file's name; nothing removed\n",
                         manifest.c_str(), number);
            return 1;
        }
        names.push_back(line);
    }

    int removed = 0;
    int failed = 0;
    std::set<std::string> folders;
    for (const std::string &name : names) {
        const std::string path = root + name;
        ownFolders(name, folders);
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                std::fprintf(stderr, "uninstall: %s: %s\n", path.c_str(), std::strerror(errno));
                ++failed;
            }
            continue;
        }
        // A link is removed as a link; a folder or a device is not what an installation puts there.
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            std::fprintf(stderr, "uninstall: %s is not a file; left in place\n", path.c_str());
            ++failed;
            continue;
        }
        if (::unlink(path.c_str()) != 0) {
            std::fprintf(stderr, "uninstall: cannot remove %s: %s\n", path.c_str(), std::strerror(errno));
            ++failed;
            continue;
        }
        ++removed;
    }
    // Deepest first; a folder that is not empty stays.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        ::rmdir((root + *it).c_str());
    std::printf("uninstall: removed %d file(s)%s\n", removed, failed ? ", some could not be removed" : "");
    return failed ? 1 : 0;
}
