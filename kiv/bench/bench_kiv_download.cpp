// Download throughput of libkiv from 1, 2 and 4 simulated hosts on loopback, against aria2c fetching
// the same bytes from as many local nginx servers with as many connections, the two alternating in one
// run. Also the per-core floor of the per-byte work a download cannot avoid, measured with the library's
// own functions, and where each connection's chunks spend their time. Options: --size MIB (default 64), --rounds N (default 3); --smoke runs a small file
// with 1 and 2 hosts once and checks only that both clients fetch the right bytes; --keep writes the
// library's debug log and keeps the working folder when a download paused itself or failed, to read
// why; --no-aria runs libkiv only; --hosts N runs only the downloads from N hosts. Files go under $TMPDIR.
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <openssl/blowfish.h>
#include <openssl/sha.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kiv.h"
#include "priv/ChainTimes.h"
#include "myutils/Checksum.h"
#include "vantonet/VantoNet.h"

namespace {

double Now()
{
    // A steady clock is not moved by changes of the system time. Only differences between two
    // calls mean anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Cpu(const rusage& u)
{
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// Each timed download starts with nothing of the other client's writes still waiting for the disk:
// hundreds of MB flushed in the middle of the next client's run would be charged to that client.
void StartClean() { ::sync(); }

std::string Sha1(const std::string& data)
{
    unsigned char d[20];
    SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
    char hex[41];
    // Each call writes two digits and a zero byte, which the next call overwrites; the last one
    // lands in the 41st place and ends the string.
    for (int i = 0; i < 20; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return hex;
}

std::string ReadAll(const std::string& path)
{
    // A file that can't be opened gives an empty string, which callers then see as a wrong
    // checksum or an empty report.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::string& path, const std::string& data, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
    // Set after writing, so the mode is exact whatever the umask took away when the file was
    // created.
    chmod(path.c_str(), mode);
}

// Starts a program found through PATH, with both outputs in the given file. The caller gets the
// process id at once and has to wait for it later, through Reap or wait4.
pid_t Spawn(const std::vector<std::string>& args, const std::string& out)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        // The program reads end of file instead of taking input from the terminal.
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        std::vector<char*> argv;
        // execvp wants pointers to non-const characters but doesn't change them. The strings live
        // in args, which outlasts the call.
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only if the program could not be started. _exit skips the exit handlers and
        // output buffers copied from the parent, which would otherwise run or be printed twice.
        _exit(127);
    }
    return pid;
}

// Stops a server and returns its CPU seconds, its reaped children included.
double Reap(pid_t pid, int sig)
{
    if (sig)
        kill(pid, sig);
    int status = 0;
    rusage u{};
    // Blocks until the process has ended and collects it, so a process id can be used here only
    // once.
    wait4(pid, &status, 0, &u);
    return Cpu(u);
}

int FreePort(const char* address)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address asks for port 0, for which the kernel picks a free port; getsockname then
    // tells which one.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address, &a.sin_addr);
    socklen_t l = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
    close(fd);
    return ntohs(a.sin_port);
}

bool WaitPort(const std::string& address, int port)
{
    // Up to 400 attempts 10 ms apart, about four seconds in all. Each takes a new socket, because
    // one whose connect failed can't be relied on for another try.
    for (int i = 0; i < 400; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string FsType(const std::string& path)
{
    std::string out;
    // Asks the stat tool for the name of the file system. The result only goes into the heading,
    // so a failure leaves it empty and stops nothing.
    FILE* p = popen(("stat -f -c %T '" + path + "'").c_str(), "r");
    char buf[128];
    if (p) {
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// What one download gave. A new Result counts as failed with all times 0, so the early returns of
// Kiv and Aria need to set nothing.
struct Result {
    double seconds = 0;
    double client_cpu = 0;
    double server_cpu = 0;
    bool ok = false;
    // Set as soon as one poll sees the library pause itself, even if the download then goes on and
    // succeeds.
    bool paused85 = false;
    // Per download connection.
    std::map<unsigned long, tChainTimes> chain;
};

// One row a connection, in ms a chunk, and the shares of the chain.
void PrintChain(unsigned hosts, const std::map<unsigned long, tChainTimes>& chain)
{
    tChainTimes all;
    unsigned n = 0;
    auto row = [&](const std::string& who, const tChainTimes& t) {
        // Turns summed nanoseconds into milliseconds a chunk: 128,000,000 ns over 64 chunks
        // divided by 64,000,000 is 2 ms. With no chunks the divisor is 1, which avoids a division
        // by zero.
        const double c = t.chunks ? static_cast<double>(t.chunks) * 1e6 : 1;
        const double total = static_cast<double>(t.first_ns + t.receive_ns + t.decrypt_ns + t.ack_ns + t.save_ns);
        auto pct = [&](uint64_t v) { return total > 0 ? 100.0 * static_cast<double>(v) / total : 0.0; };
        std::printf("| %u | %s | %llu | %.3f (%.0f%%) | %.3f (%.0f%%) | %.3f (%.0f%%) | %.3f (%.0f%%) | %.3f (%.0f%%) | "
                    "%.3f |\n",
                    hosts, who.c_str(), static_cast<unsigned long long>(t.chunks), t.first_ns / c, pct(t.first_ns),
                    t.receive_ns / c, pct(t.receive_ns), t.decrypt_ns / c, pct(t.decrypt_ns), t.ack_ns / c,
                    pct(t.ack_ns), t.save_ns / c, pct(t.save_ns), total / c);
    };
    for (const auto& c : chain) {
        row("#" + std::to_string(++n), c.second);
        // Sums times and chunks, so the last row is an average over chunks and a connection that
        // carried more of them weighs more.
        all.Add(c.second);
    }
    row("all", all);
}

// Takes a copy, so sorting leaves the caller's order of rounds alone. The result is always one of
// the values, with an even number the upper of the middle two, and main relies on this to find the
// round it came from.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The inputs common to all rounds: the working folder, the served folder, and the size and
// checksum of the one file. Each round works in its own folder below it, so rounds share no
// session or output.
struct Bench {
    std::string tmp, www, data_sha;
    size_t size = 0;
    bool debug_log = false;

    // One round of libkiv: starts the servers, writes a configuration with their ports, fetches
    // the file set's information, times the download alone, reads the bytes back for the checksum
    // and then looks at what the servers reported.
    Result Kiv(unsigned hosts, int run)
    {
        Result r;
        const std::string dir = tmp + "/kiv-" + std::to_string(hosts) + "-" + std::to_string(run);
        mkdir(dir.c_str(), 0700);
        mkdir((dir + "/repo").c_str(), 0700);
        const pid_t server = Spawn({KIVSERVER, "--keys", tmp + "/keys/server-keys.ini", "--folder", www, "--hosts",
                                    std::to_string(hosts), "--manifest", dir + "/manifest"},
                                   dir + "/server.out");
        // The servers choose their ports themselves and make them known through the manifest.
        // After about four seconds the wait gives up, and without a manifest both ports stay 0.
        for (int i = 0; i < 400 && access((dir + "/manifest").c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        int master = 0, hostport = 0;
        {
            std::ifstream m(dir + "/manifest");
            std::string k;
            int v;
            // Each line starts with a key and a number. The getline below drops the rest of the
            // line, using the key's string as a throwaway buffer.
            while (m >> k >> v) {
                if (k == "master_port")
                    master = v;
                else if (k == "host_port")
                    hostport = v;
                std::getline(m, k);
            }
        }
        WriteAll(dir + "/client-keys.ini", ReadAll(tmp + "/keys/client-keys.ini"), 0600);
        WriteAll(dir + "/kivdll.ini", "SUMaster = \"127.0.0.1\"\nSUMServicePort = \"" + std::to_string(master) +
                                          "\"\nSUDHServicePort = \"" + std::to_string(hostport) +
                                          "\"\nSessionRepository = \"" + dir + "/repo\"\nLogFile = \"" + dir +
                                          "/kivdll.log\"\nKeyFile = \"" + dir + "/client-keys.ini\"\n");
        setenv("KIV_CONFIG_DIR", dir.c_str(), 1);
        if (kiv_init(1, debug_log ? 1 : 0) != eKS_Ok) {
            // The servers are already running, so this early return has to stop them as well.
            Reap(server, SIGTERM);
            return r;
        }
        auto wait_end = [&](bool download) {
            for (;;) {
                const tKIVStatus s = kiv_get_request_status();
                // A temporary pause is noted but is not an end; polling goes on until the download
                // is complete, paused for good or failed.
                if (s == eKS_TemporaryPaused)
                    r.paused85 = true;
                if ((s == eKS_Ok && (!download || kiv_get_request_completion_status() == 1000)) || s == eKS_Paused ||
                    s >= eKS_No)
                    return s;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        if (kiv_request_fileset_info("model", "bench") == eKS_Ok && wait_end(false) == eKS_Ok) {
            // Throws away the times gathered so far, so the Take after the download holds that
            // download only.
            ChainTimes::Take();
            StartClean();
            rusage before{}, after{};
            // Client and benchmark are one process, so the CPU cost is the difference between two
            // readings. Reading back and hashing come after the second one and are not charged.
            getrusage(RUSAGE_SELF, &before);
            const double t0 = Now();
            if (kiv_request_download_start("imei", "model", "bench", nullptr) == eKS_Ok && wait_end(true) == eKS_Ok) {
                r.seconds = Now() - t0;
                getrusage(RUSAGE_SELF, &after);
                r.client_cpu = Cpu(after) - Cpu(before);
                r.chain = ChainTimes::Take();
                std::string back;
                back.reserve(size);
                for (unsigned b = kiv_get_first_sw_byte(0); b != 0xFFFFFFFFu; b = kiv_get_next_sw_byte())
                    back.push_back(static_cast<char>(b));
                // The checksum covers length and content, so missing, surplus and wrong bytes all
                // show.
                r.ok = Sha1(back) == data_sha;
            }
        }
        kiv_shutdown();
        // Waits until the servers have ended, so their output file is complete when it is read
        // below.
        r.server_cpu = Reap(server, SIGTERM);
        // The simulated servers count every packet of the client that breaks the wire rules.
        const std::string report = ReadAll(dir + "/server.out");
        unsigned violations = 0, lines = 0;
        // The word and its space are 11 characters, so the number starts 11 after the match. The
        // next search begins one further on, or it would find the same place again.
        for (size_t at = report.find("violations "); at != std::string::npos; at = report.find("violations ", at + 1)) {
            violations += static_cast<unsigned>(std::strtoul(report.c_str() + at + 11, nullptr, 10));
            ++lines;
        }
        // One line more than there are hosts is expected, so 3 with two hosts. A server that ended
        // without its report fails the round just as a violation does.
        if (lines != hosts + 1 || violations != 0) {
            std::fprintf(stderr, "libkiv with %u hosts broke the wire rules:\n%s\n", hosts, report.c_str());
            r.ok = false;
        }
        return r;
    }

    // The counterpart for aria2c: one nginx with a worker and a loopback address for each host,
    // and a client process that is timed from its start to its exit.
    Result Aria(unsigned hosts, int run)
    {
        Result r;
        const std::string dir = tmp + "/aria-" + std::to_string(hosts) + "-" + std::to_string(run);
        mkdir(dir.c_str(), 0700);
        for (const char* sub : {"/logs", "/ct", "/pt", "/ft", "/ut", "/st", "/out"})
            mkdir((dir + sub).c_str(), 0700);
        const int port = FreePort("127.0.0.2");
        std::ostringstream conf;
        // In the foreground nginx stays the child that Spawn returned, so Reap can signal it and
        // gets its CPU time together with that of its workers.
        conf << "daemon off;\nmaster_process on;\nworker_processes " << hosts << ";\npid " << dir
             << "/nginx.pid;\nerror_log " << dir << "/error.log;\n";
        // When root starts it, nginx would otherwise run its workers as another user, who may lack
        // access to the working folder.
        if (geteuid() == 0)
            conf << "user root;\n";
        conf << "events { worker_connections 256; }\nhttp {\n access_log off;\n sendfile on;\n"
             << " client_body_temp_path " << dir << "/ct;\n proxy_temp_path " << dir << "/pt;\n fastcgi_temp_path "
             << dir << "/ft;\n uwsgi_temp_path " << dir << "/ut;\n scgi_temp_path " << dir << "/st;\n";
        for (unsigned h = 0; h < hosts; ++h)
            conf << " server { listen 127.0.0." << (2 + h) << ":" << port << "; root " << www << "; }\n";
        conf << "}\n";
        WriteAll(dir + "/nginx.conf", conf.str());
        const pid_t nginx = Spawn({"nginx", "-p", dir, "-e", dir + "/error.log", "-c", dir + "/nginx.conf"},
                                  dir + "/nginx.out");
        bool up = true;
        // Once one address has failed, the others are not tried, so a server that did not start
        // costs one timeout and not one for each host.
        for (unsigned h = 0; h < hosts; ++h)
            up = up && WaitPort("127.0.0." + std::to_string(2 + h), port);
        if (!up) {
            std::fprintf(stderr, "nginx did not start:\n%s\n", ReadAll(dir + "/error.log").c_str());
            Reap(nginx, SIGQUIT);
            return r;
        }
        // Two connections for each host, eight with four, to match libkiv. The small minimum piece
        // matters: with its default aria2c would use fewer connections for a file of this size.
        std::vector<std::string> args = {"aria2c", "--no-conf", "--allow-overwrite=true", "--auto-file-renaming=false",
                                         "--file-allocation=none", "--split=" + std::to_string(2 * hosts),
                                         "--max-connection-per-server=2", "--min-split-size=1M", "-q", "-d",
                                         dir + "/out", "-o", "data.bin"};
        // Several addresses for one file are taken as mirrors, so the pieces are spread over all
        // hosts.
        for (unsigned h = 0; h < hosts; ++h)
            args.push_back("http://127.0.0." + std::to_string(2 + h) + ":" + std::to_string(port) + "/data.bin");
        StartClean();
        const double t0 = Now();
        const pid_t aria = Spawn(args, dir + "/aria.out");
        int status = 0;
        rusage u{};
        wait4(aria, &status, 0, &u);
        r.seconds = Now() - t0;
        r.client_cpu = Cpu(u);
        // The exit status is valid only after a normal exit, hence the order. Hashing comes after
        // the time was taken.
        r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && Sha1(ReadAll(dir + "/out/data.bin")) == data_sha;
        // SIGQUIT lets nginx end in an orderly way, so the master collects its workers and their
        // CPU time is counted.
        r.server_cpu = Reap(nginx, SIGQUIT);
        return r;
    }
};


// Seconds per MB of one core for the per-byte work of a download, each step applied as often per byte as
// the download path applies it: every packet is decrypted and its cksum checked once; every chunk gets
// its SHA-1 once and each of its three stored shares a SHA-1 and a JSHash.
struct Floor {
    double blowfish = 0, crc = 0, sha1 = 0, jshash = 0;
    double PerMB() const { return blowfish + crc + 4 * sha1 + 3 * jshash; }
};

Floor MeasureFloor()
{
    // A multiple of 65536, so the loops over chunks end exactly at the last byte.
    const size_t total = 64u << 20;
    std::vector<unsigned char> data(total);
    std::mt19937 rng(7);
    for (auto& b : data)
        b = static_cast<unsigned char>(rng());
    BF_KEY key;
    // The values don't matter, since the cost of decrypting does not depend on the key.
    const unsigned char k[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    BF_set_key(&key, 20, k);
    auto perMB = [&](auto&& step) {
        // The best of three rounds is the one least disturbed by other work, which is what a lower
        // bound needs.
        double best = 1e9;
        for (int round = 0; round < 3; ++round) {
            const double t0 = Now();
            step();
            best = std::min(best, Now() - t0);
        }
        // Uses MB of a million bytes, as main does, so the two figures can be divided: 64 MiB are
        // 67.1 MB.
        return best / (total / 1e6);
    };
    // Results are written to a volatile, or the compiler could drop calls whose result nobody
    // uses.
    volatile unsigned sink = 0;
    Floor f;
    f.blowfish = perMB([&] {
        // A rest shorter than a packet at the end is left out, so no access goes past the buffer.
        for (size_t at = 0; at + PACKET_SIZE <= total; at += PACKET_SIZE) {
            unsigned char iv[8];
            // The cipher call changes the vector it is given, so every packet starts from a new
            // copy. It decrypts in place, and later rounds work on changed data at the same cost.
            std::memcpy(iv, kPacketIV, 8);
            BF_cbc_encrypt(&data[at], &data[at], PACKET_SIZE, &key, iv, BF_DECRYPT);
        }
    });
    f.crc = perMB([&] {
        for (size_t at = 0; at + PACKET_SIZE <= total; at += PACKET_SIZE)
            sink = sink + cksum(&data[at], PACKET_SIZE - 4);
    });
    f.sha1 = perMB([&] {
        unsigned char d[20];
        for (size_t at = 0; at < total; at += 65536) {
            SHA1(&data[at], 65536, d);
            sink = sink + d[0];
        }
    });
    f.jshash = perMB([&] {
        for (size_t at = 0; at < total; at += 65536)
            sink = sink + JSHash(&data[at], 65536);
    });
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    bool smoke = false, keep = false, aria = true;
    size_t mib = 64;
    int runs = 3;
    unsigned only_hosts = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
        } else if (std::strcmp(argv[i], "--keep") == 0) {
            keep = true;
        } else if (std::strcmp(argv[i], "--no-aria") == 0) {
            // An option that takes a value matches only if another argument follows, so a trailing
            // --hosts, --size or --rounds ends in the usage text.
            aria = false;
        } else if (std::strcmp(argv[i], "--hosts") == 0 && i + 1 < argc) {
            only_hosts = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            mib = std::strtoul(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--smoke] [--keep] [--no-aria] [--hosts N] [--size MIB] [--rounds N]\n", argv[0]);
            return 2;
        }
    }
    // Text that is not a number is read as 0 and so is refused here too.
    if (mib == 0 || runs <= 0) {
        std::fprintf(stderr, "--size and --rounds need a positive number\n");
        return 2;
    }
    Bench b;
    b.debug_log = keep;
    b.size = smoke ? (2u << 20) : (mib << 20);
    std::vector<unsigned> hosts = smoke ? std::vector<unsigned>{1, 2} : std::vector<unsigned>{1, 2, 4};
    // Replaces the smoke list as well; 0 means the option was not given.
    if (only_hosts)
        hosts = {only_hosts};
    if (smoke)
        runs = 1;
    // Writing to a connection the other side has closed then returns an error instead of ending
    // the whole program.
    std::signal(SIGPIPE, SIG_IGN);

    // The working folder (served file, session repository, aria2c's output) is under $TMPDIR, /tmp by default.
    const char* tmpdir = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/kivbench-XXXXXX";
    if (!mkdtemp(&tmpl[0]))
        return 1;
    b.tmp = tmpl;
    // mkdtemp makes the folder for its owner only; a server process under another user has to get
    // through it to the served file.
    chmod(b.tmp.c_str(), 0755);
    b.www = b.tmp + "/www";
    mkdir(b.www.c_str(), 0755);
    std::string data(b.size, '\0');
    // A fixed seed, so every run serves the same bytes. Random content also makes a misplaced
    // chunk change the checksum.
    std::mt19937 rng(20111108);
    for (size_t i = 0; i < data.size(); i += 4) {
        const uint32_t v = rng();
        std::memcpy(&data[i], &v, std::min<size_t>(4, data.size() - i));
    }
    WriteAll(b.www + "/data.bin", data);
    b.data_sha = Sha1(data);
    data.clear();
    if (std::system(("sh '" MAKE_TEST_KEYS "' '" + b.tmp + "/keys' > /dev/null 2>&1").c_str()) != 0) {
        std::fprintf(stderr, "cannot make the test keys\n");
        return 1;
    }

    // Megabytes of a million bytes, so 64 MiB count as 67.1 in every rate below.
    const double mb = b.size / 1e6;
    bool all_ok = true, any_paused = false;
    std::printf("file %zu bytes, medians of %d rounds, libkiv and aria2c alternating; repository and aria2c output "
                "on %s\n",
                b.size, runs, FsType(b.tmp).c_str());
    std::printf("| hosts | connections | libkiv s | libkiv MB/s | libkiv CPU s | aria2c s | aria2c MB/s | aria2c CPU s "
                "| wall ratio | CPU ratio | libkiv CPU s/MB | servers' CPU s/MB (kivserver / nginx) |\n"
                "|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    double kiv_cpu_per_mb = 0;
    std::vector<std::pair<unsigned, std::map<unsigned long, tChainTimes>>> chains;
    for (unsigned h : hosts) {
        std::vector<double> kt, kc, ks, at, ac, as;
        std::vector<Result> kivs;
        bool paused = false;
        for (int run = 0; run < runs; ++run) {
            const Result k = b.Kiv(h, run);
            // Without aria2c this result stays empty and is only marked as good, so that it
            // doesn't fail the run.
            Result a;
            if (aria)
                a = b.Aria(h, run);
            else
                a.ok = true;
            all_ok = all_ok && k.ok && a.ok;
            paused = paused || k.paused85;
            const std::string round_dir = b.tmp + "/kiv-" + std::to_string(h) + "-" + std::to_string(run);
            // A round that paused or failed keeps its folder for reading. A good round under
            // --keep loses only its repository, which is as large as the file.
            if (k.paused85 || !k.ok)
                std::fprintf(stderr, "libkiv with %u hosts, round %d: %s; see %s\n", h, run,
                             k.paused85 ? "paused itself (status 85)" : "failed", round_dir.c_str());
            else if (keep && std::system(("rm -rf '" + round_dir + "/repo'").c_str()) != 0)
                std::perror("rm");
            if (!k.ok)
                std::fprintf(stderr, "libkiv with %u hosts: wrong or missing bytes\n", h);
            if (!a.ok)
                std::fprintf(stderr, "aria2c with %u hosts: wrong or missing bytes\n", h);
            kivs.push_back(k);
            kt.push_back(k.seconds);
            kc.push_back(k.client_cpu);
            ks.push_back(k.server_cpu);
            at.push_back(a.seconds);
            ac.push_back(a.client_cpu);
            as.push_back(a.server_cpu);
        }
        any_paused = any_paused || paused;
        const double k_s = Median(kt), k_cpu = Median(kc), a_s = Median(at), a_cpu = Median(ac);
        // Comparing doubles for equality works here because Median returns one of these very
        // values. The chain table thus describes the round whose time is in the main table.
        for (const Result& k : kivs)
            if (k.seconds == k_s)
                chains.emplace_back(h, k.chain);
        // Keeps the highest cost over all host counts, which is later set against the floor.
        kiv_cpu_per_mb = std::max(kiv_cpu_per_mb, k_cpu / mb);
        // Both ratios are libkiv over aria2c, so a value below 1 means that libkiv took less.
        std::printf("| %u | %u | %.2f | %.1f | %.2f | %.2f | %.1f | %.2f | %.2f | %.2f | %.4f | %.4f / %.4f |%s\n", h,
                    2 * h, k_s, mb / k_s, k_cpu, a_s, mb / a_s, a_cpu, k_s / a_s, a_cpu > 0 ? k_cpu / a_cpu : 0.0,
                    k_cpu / mb, Median(ks) / mb, Median(as) / mb, paused ? " (libkiv paused itself: status 85)" : "");
        // Shows each row when its rounds are done, even if the output goes to a file or a pipe.
        std::fflush(stdout);
    }
    std::printf("\nchunk chain per download connection, ms a chunk (share), in the round of median wall time: "
                "request -> first packet, receiving (waiting on the socket), reading + decrypting + checking + "
                "storing the packets, acknowledgement -> checksum checked, handing the chunk to the saver\n"
                "| hosts | connection | chunks | first packet | receiving | read+decrypt+check | ack -> checksum | "
                "save hand-off | total |\n|---|---|---|---|---|---|---|---|---|\n");
    for (const auto& c : chains)
        PrintChain(c.first, c.second);
    // The folder outlives the program only if --keep was given and something paused or failed;
    // otherwise it is deleted.
    if (keep && (any_paused || !all_ok)) {
        // The data file and the aria2c copies are not needed to read what happened.
        if (std::system(("rm -rf '" + b.tmp + "/www' '" + b.tmp + "'/aria-*").c_str()) != 0)
            std::perror("rm");
        std::printf("working folder kept: %s\n", b.tmp.c_str());
    } else if (std::system(("rm -rf '" + b.tmp + "'").c_str()) != 0)
        std::perror("rm");
    if (!smoke) {
        // Measured after all downloads have ended, so the two don't compete for the processor.
        const Floor f = MeasureFloor();
        std::printf("per-core floor, s/MB: Blowfish decrypt %.4f, cksum %.4f, SHA-1 %.4f (x4), JSHash %.4f (x3): "
                    "%.4f s/MB (%.0f MB/s); libkiv's highest CPU s/MB above is %.2f x the floor\n",
                    f.blowfish, f.crc, f.sha1, f.jshash, f.PerMB(), 1 / f.PerMB(), kiv_cpu_per_mb / f.PerMB());
    }
    std::printf(all_ok ? "SHA-1 of every result matches the source\n" : "SHA-1 MISMATCH\n");
    // Only wrong results or broken wire rules make the run fail. A download that paused itself and
    // then delivered the right bytes still ends with 0.
    return all_ok ? 0 : 1;
}
