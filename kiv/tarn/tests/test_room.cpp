// The room a download needs in the session repository, on a file system of exactly that size: a tmpfs
// mounted in a mount namespace of the test's own.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "SkipTestProgram.h"
#include "kiv.h"
#include "sim_fixture.h"

namespace {

struct SetFile {
    size_t size;
    bool selected;
};

// The room the header's rule gives, in bytes, for a new session of these files on a file system of
// `block` bytes a block.
uint64_t RuleRoom(const std::vector<SetFile>& files, const std::vector<std::string>& names, const std::string& ref,
                  const std::string& description, uint64_t block)
{
    auto whole = [&](uint64_t bytes) { return (bytes + block - 1) / block * block; };
    uint64_t selected = 0, all = 0, records = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const uint64_t chunks = (files[i].size + 65535) / 65536;
        all += chunks;
        selected += files[i].selected ? chunks : 0;
        records += 21 + names[i].size();
    }
    const uint64_t described = (ref.size() + description.size() + 14 + records + 66 * all + 7) / 8 * 8;
    const uint64_t blocks = (described + 4 + 65548) / 65549;
    return (3 * selected + blocks) * whole(65582) + whole(1);
}

struct RoomFixture : SimFixture {
    std::string config = r.dir.path + "/config";

    RoomFixture() { mkdir(config.c_str(), 0700); }
    ~RoomFixture() override
    {
        kiv_shutdown();
        umount(r.repo.c_str());
    }
    void Configure()
    {
        const std::string keys = config + "/client-keys.ini";
        writeFile(keys, readFile(testKeys().client()));
        chmod(keys.c_str(), 0600);
        writeFile(config + "/kivdll.ini", "SUMaster = \"127.0.0.1\"\nSUMServicePort = \"" +
                                              std::to_string(sim->MasterPort()) + "\"\nSUDHServicePort = \"" +
                                              std::to_string(sim->HostPort()) + "\"\nSessionRepository = \"" + r.repo +
                                              "\"\nLogFile = \"" + r.logpath + "\"\nKeyFile = \"" + keys + "\"\n");
        setenv("KIV_CONFIG_DIR", config.c_str(), 1);
    }
};

// Small files take a whole chunk each; a file left out of the mask takes only its lines of the
// description. The rule's room is enough, and not a block too much.
TEST_F(RoomFixture, ADownloadCompletesInTheRuleRoomAndNotInABlockLess)
{
    const std::vector<SetFile> files = {{1, true},           {5000, true},          {65536, true}, {65537, true},
                                        {0, true},           {200000, false},       {1000000, true}};
    std::vector<size_t> sizes;
    std::vector<std::string> names;
    std::string mask;
    for (size_t i = 0; i < files.size(); ++i) {
        sizes.push_back(files[i].size);
        names.push_back(std::string(1, static_cast<char>('a' + i)));
        mask.push_back(files[i].selected ? 1 : 0);
    }
    Serve(sizes);
    Configure();
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const std::string ref = "room-ref";
    const uint64_t room = RuleRoom(files, names, ref, "Simulated file set", page);
    size_t selected = 0;
    for (const SetFile& f : files)
        selected += f.selected ? f.size : 0;
    // Small files make it far more than 3.2 times the selected bytes.
    EXPECT_GT(room, selected * 32 / 10);

    for (const uint64_t size : {room, room - page}) {
        SCOPED_TRACE(size);
        const std::string options = "size=" + std::to_string(size) + ",mode=0700";
        ASSERT_EQ(mount("kivroom", r.repo.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()), 0)
            << std::strerror(errno);
        struct statvfs fs;
        ASSERT_EQ(statvfs(r.repo.c_str(), &fs), 0);
        ASSERT_EQ(fs.f_frsize, page);
        ASSERT_EQ(fs.f_blocks * fs.f_frsize, size);

        ASSERT_EQ(kiv_init(1, 0), eKS_Ok);
        ASSERT_EQ(kiv_request_fileset_info("m", ref.c_str()), eKS_Ok);
        ASSERT_EQ(WaitEnd(60), eKS_Ok);
        ASSERT_EQ(kiv_request_download_start("i", "m", ref.c_str(), mask.data()), eKS_Ok);
        if (size == room) {
            ASSERT_EQ(WaitEnd(60), eKS_Ok) << r.Log();
            EXPECT_EQ(kiv_get_request_completion_status(), 1000);
            for (unsigned id = 0; id < files.size(); ++id) {
                if (!files[id].selected)
                    continue;
                std::string back;
                for (unsigned b = kiv_get_first_sw_byte(id); b != 0xFFFFFFFFu; b = kiv_get_next_sw_byte())
                    back.push_back(static_cast<char>(b));
                EXPECT_TRUE(back == sim->Files()[id].data) << names[id];
            }
        } else {
            EXPECT_EQ(WaitEnd(60), eKS_FileSystemFullError);
            EXPECT_NE(r.Log().find("cannot be saved in '" + r.repo + "': "), std::string::npos) << r.Log();
        }
        ASSERT_EQ(kiv_shutdown(), eKS_Ok);
        ASSERT_EQ(umount(r.repo.c_str()), 0) << std::strerror(errno);
    }
}

bool WriteProcFile(const char* path, const std::string& text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// Mounts of this process's own, which vanish with it: a mount namespace as root, or with a user
// namespace in which this user is root. An empty answer when they are there.
std::string OwnMounts()
{
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNS) != 0)
            return std::string("no mount namespace: ") + std::strerror(errno);
    } else {
        const std::string uid = std::to_string(geteuid()), gid = std::to_string(getegid());
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("not root, and no user namespace: ") + std::strerror(errno);
        if (!WriteProcFile("/proc/self/setgroups", "deny") || !WriteProcFile("/proc/self/uid_map", "0 " + uid + " 1") ||
            !WriteProcFile("/proc/self/gid_map", "0 " + gid + " 1"))
            return "the user namespace cannot map this user";
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("the mounts cannot be made private: ") + std::strerror(errno);
    return std::string();
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Before any thread of the test: a user namespace takes only a process of one thread.
    if (!GTEST_FLAG_GET(list_tests)) {
        const std::string why = OwnMounts();
        if (!why.empty()) {
            if (getenv("CI") && *getenv("CI")) {
                std::fprintf(stderr, "a tmpfs of a given size is required in CI: %s\n", why.c_str());
                return 1;
            }
            skipTestProgram(("no tmpfs of a given size can be mounted here (" + why + ")").c_str());
        }
    }
    return RUN_ALL_TESTS();
}
