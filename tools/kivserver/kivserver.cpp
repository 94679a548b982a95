// Serves a folder from one simulated update master and N download hosts on loopback until it is
// told to stop (SIGINT, SIGTERM or end of standard input), then prints each host's counters.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "kivsim.h"

namespace {

// Written by the signal handler and read by main's loop, which looks at it at least about every
// 100 ms.
std::atomic<bool> g_stop{false};

// Only sets the flag: a handler may interrupt the program in the middle of a printf or with a lock
// held, so stopping and printing are left to main.
void OnSignal(int) { g_stop = true; }

void Usage()
{
    std::fprintf(stderr,
                 "usage: kivserver --keys server-keys.ini --folder DIR [--hosts N] [--manifest FILE]\n"
                 "                 [--rtt-timeout MS] [--global-version N] [--file-version N]\n"
                 "                 [--die HOST:PACKETS] [--slow HOST:MS] [--corrupt HOST:EVERY]\n"
                 "                 [--auth-fault endcom:REASON|reset|wrongcode:CODE]\n"
                 "                 [--wait-stdin]\n");
}

// Reads HOST:VALUE, so "1:500" stores 500 under host 1. A host given twice keeps its last value,
// and the map is left alone when the two numbers are not found.
bool HostValue(const char* arg, std::map<unsigned, unsigned>* into)
{
    unsigned host = 0, value = 0;
    if (std::sscanf(arg, "%u:%u", &host, &value) != 2)
        return false;
    (*into)[host] = value;
    return true;
}

// The master's answer to the first authorisation request replaced by a fault; the later ones are served.
bool AuthFault(const char* arg, kivsim::Action* into)
{
    unsigned value = 0;
    // The server counts this down to 0 when the fault fires and answers normally from then on.
    into->times = 1;
    if (std::strcmp(arg, "reset") == 0) {
        into->fault = kivsim::Fault::Reset;
        return true;
    }
    // The bound keeps the number within the 16-bit reason field: "endcom:1005" is taken, while
    // "endcom:70000" falls through to the final false.
    if (std::sscanf(arg, "endcom:%u", &value) == 1 && value <= 0xFFFF) {
        into->fault = kivsim::Fault::EndCom;
        into->reason = static_cast<uint16_t>(value);
        return true;
    }
    if (std::sscanf(arg, "wrongcode:%u", &value) == 1 && value <= 0xFFFF) {
        into->fault = kivsim::Fault::WrongCode;
        into->code = static_cast<uint16_t>(value);
        return true;
    }
    return false;
}

} // namespace

// Returns 2 for a bad command line, 1 when the server cannot start and 0 after an orderly stop.
int main(int argc, char** argv)
{
    kivsim::Options o;
    std::string manifest;
    bool wait_stdin = false;
    kivsim::Action auth_fault;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        // The one option without a value, so it is handled before the check that a value follows.
        if (a == "--wait-stdin") {
            wait_stdin = true;
            continue;
        }
        if (!v) {
            Usage();
            return 2;
        }
        // Steps over the value, so that the loop's own increment lands on the next option.
        ++i;
        if (a == "--keys")
            o.key_file = v;
        else if (a == "--folder")
            o.folder = v;
        else if (a == "--hosts")
            o.hosts = static_cast<unsigned>(std::atoi(v));
        else if (a == "--manifest")
            manifest = v;
        else if (a == "--rtt-timeout")
            o.rtt_timeout_ms = static_cast<uint32_t>(std::atoi(v));
        else if (a == "--global-version")
            o.global_version = static_cast<uint32_t>(std::atoi(v));
        else if (a == "--file-version")
            o.file_version = static_cast<uint32_t>(std::atoi(v));
        else if (a == "--die")
            ok = HostValue(v, &o.die_after_packets);
        else if (a == "--slow")
            ok = HostValue(v, &o.slow_ms);
        else if (a == "--corrupt")
            ok = HostValue(v, &o.corrupt_every);
        else if (a == "--auth-fault")
            ok = AuthFault(v, &auth_fault);
        else
            ok = false;
        if (!ok) {
            Usage();
            return 2;
        }
    }
    // atoi gives 0 for text that is not a number, so such a --hosts value is refused here too.
    if (o.key_file.empty() || o.folder.empty() || o.hosts == 0) {
        Usage();
        return 2;
    }
    // Installed before the server starts its threads, so a signal during the run leads to the
    // orderly stop below.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // Writing to a pipe whose reader has gone then fails with an error in place of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    kivsim::Server server(o);
    // Set before Start(), so that no client can send its request ahead of the fault.
    if (auth_fault.fault != kivsim::Fault::None)
        server.Script(kivsim::Step::AuthReq, auth_fault);
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "kivserver: %s\n", error.c_str());
        return 1;
    }
    // The ports are chosen by the system when Start() binds, so they are known only from here on.
    std::printf("master 127.0.0.1:%d\n", server.MasterPort());
    for (unsigned h = 0; h < o.hosts; ++h)
        std::printf("host %u %s:%d\n", h, server.HostAddress(h).c_str(), server.HostPort());
    if (!manifest.empty()) {
        const std::string tmp = manifest + ".tmp";
        {
            // The inner block ends the stream's life, which flushes and closes the file before it
            // is renamed.
            std::ofstream m(tmp);
            m << "master_port " << server.MasterPort() << "\n";
            m << "host_port " << server.HostPort() << "\n";
            m << "hosts " << o.hosts << "\n";
            for (const auto& f : server.Files())
                m << "file " << f.data.size() << " " << kivsim::Sha1Hex(f.data) << " " << f.name << "\n";
        }
        // Readers poll for the manifest: it appears whole.
        std::rename(tmp.c_str(), manifest.c_str());
    }
    std::fflush(stdout);

    while (!g_stop) {
        pollfd p{0, POLLIN, 0};
        // Without --wait-stdin poll gets no descriptors and is a plain 100 ms sleep between looks
        // at g_stop.
        const int rc = poll(wait_stdin ? &p : nullptr, wait_stdin ? 1 : 0, 100);
        if (wait_stdin && rc > 0) {
            char buf[64];
            // Input is read and dropped; only the end of input (0) or an error (-1) ends the loop.
            if (read(0, buf, sizeof buf) <= 0)
                break;
        }
    }
    // Joins the server's threads, so the counters printed below no longer change.
    server.Stop();
    for (unsigned h = 0; h < o.hosts; ++h) {
        kivsim::HostCounters& c = server.Host(h);
        std::printf("host %u connections %u startcoms %u chunks %u faults %u violations %u\n", h,
                    c.connections.load(), c.startcoms.load(), c.chunks.load(), c.faults.load(), c.violations.load());
    }
    kivsim::HostCounters& m = server.Master();
    std::printf("master connections %u startcoms %u faults %u violations %u\n", m.connections.load(),
                m.startcoms.load(), m.faults.load(), m.violations.load());
    return 0;
}
