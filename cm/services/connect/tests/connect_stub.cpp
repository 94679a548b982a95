// A stand-in for pppd and chat in tests, chosen by the name it runs under.
//
// Both append to the file named by CONNECT_STUB_RECORD: their argv and environment, one entry per
// line, and for every "file <path>" argument that file's mode and contents.
//
// As pppd it then behaves as CONNECT_STUB_MODE says:
//   "exit:N"       exit with status N at once;
//   "stay"         stay up without a link until SIGTERM;
//   "up"           run the dial file's connect command through the shell (as pppd does), then
//                  bring the link up on the interface CONNECT_STUB_IFNAME (default ppp0): report it
//                  on standard output as pppd does, and write <CONNECT_STUB_CLASS_NET>/<name>/flags
//                  and byte counters;
//   "ignore-term"  as "stay", but ignore SIGTERM.
// On SIGTERM the link's folder is removed and "SIGTERM" is recorded.

#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

volatile sig_atomic_t g_term = 0;

void onTerm(int)
{
    g_term = 1;
}

std::string env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

void record(const std::string &text)
{
    std::ofstream out(env("CONNECT_STUB_RECORD"), std::ios::app);
    out << text;
}

std::string readAll(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The value of "key <pppd word>" in an options text, with pppd's quoting undone.
std::string optionValue(const std::string &text, const std::string &key)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, key.size() + 1, key + " ") != 0)
            continue;
        std::string word = line.substr(key.size() + 1);
        if (word.empty() || word[0] != '"')
            return word;
        std::string value;
        for (size_t i = 1; i < word.size() && word[i] != '"'; ++i) {
            if (word[i] == '\\' && i + 1 < word.size())
                ++i;
            value += word[i];
        }
        return value;
    }
    return std::string();
}

void writeFile(const std::string &path, const std::string &data)
{
    std::ofstream out(path);
    out << data;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::string self = argv[0];
    const std::string name = self.substr(self.find_last_of('/') + 1);
    std::ostringstream rec;
    rec << "== " << name << "\n";
    std::string dialText;
    for (int i = 0; i < argc; ++i) {
        rec << "argv " << argv[i] << "\n";
        if (std::strcmp(argv[i], "file") == 0 && i + 1 < argc) {
            struct stat st{};
            stat(argv[i + 1], &st);
            const std::string contents = readAll(argv[i + 1]);
            char mode[16];
            std::snprintf(mode, sizeof mode, "%o", unsigned(st.st_mode & 07777));
            rec << "mode " << argv[i + 1] << " " << mode << "\n";
            rec << "contents " << argv[i + 1] << "\n" << contents << "\n-- end\n";
            if (contents.find("connect ") != std::string::npos)
                dialText = contents;
        }
    }
    for (char **e = environ; *e; ++e)
        rec << "env " << *e << "\n";
    record(rec.str());
    if (name != "pppd")
        return 0;

    const std::string mode = env("CONNECT_STUB_MODE");
    if (mode.compare(0, 5, "exit:") == 0)
        return std::atoi(mode.c_str() + 5);

    std::signal(SIGTERM, mode == "ignore-term" ? SIG_IGN : onTerm);
    const std::string ifname = env("CONNECT_STUB_IFNAME").empty() ? "ppp0" : env("CONNECT_STUB_IFNAME");
    const std::string link = env("CONNECT_STUB_CLASS_NET") + "/" + ifname;
    if (mode == "up") {
        const std::string connect = optionValue(dialText, "connect");
        const int status = std::system(connect.c_str());
        record("connect status " + std::to_string(WEXITSTATUS(status)) + "\n");
        std::printf("Serial connection established.\nUsing interface %s\nConnect: %s <--> /dev/tty\n",
                    ifname.c_str(), ifname.c_str());
        std::fflush(stdout);
        mkdir(link.c_str(), 0755);
        mkdir((link + "/statistics").c_str(), 0755);
        writeFile(link + "/statistics/rx_bytes", "6442450944\n");
        writeFile(link + "/statistics/tx_bytes", "4096\n");
        writeFile(link + "/flags", "0x1091\n");
    }
    while (!g_term)
        pause();
    record("SIGTERM\n");
    if (mode == "up") {
        std::remove((link + "/flags").c_str());
        std::remove((link + "/statistics/rx_bytes").c_str());
        std::remove((link + "/statistics/tx_bytes").c_str());
        rmdir((link + "/statistics").c_str());
        rmdir(link.c_str());
    }
    return 0;
}
