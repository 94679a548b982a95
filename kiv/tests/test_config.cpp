// Configuration file: defaults, grammar, error reporting and integer reading.
#include <gtest/gtest.h>

#include <climits>
#include <map>

#include "KivSettings.h"
#include "myfile/ConfigFile.h"
#include "test_util.h"

namespace {
// One configuration text with the expected result of Read, the complete stderr output and the
// values to look up afterwards. An empty expected value means that the lookup must return false
// and give an empty string.
struct ConfigCase {
    const char* name;
    std::string text;
    bool result;
    std::string err;
    std::map<std::string, std::string> values;
};

std::string msg(int line, int col)
{
    return "Syntax error encountered while parsing Config File at line " + std::to_string(line) + ", column " +
           std::to_string(col) + ".\n";
}
} // namespace

TEST(ConfigFile, FileTable)
{
    const std::string defaultLog = KivConfigDir() + "/kivdll.log";
    std::vector<ConfigCase> cases = {
        {"empty", "", true, "", {{"LogFile", defaultLog}, {"MaxDownloadThread", "20"}}},
        {"comments and blanks", "# comment\n\n \t # more\r\nDebug = \"1\" # trailing\n", true, "", {{"Debug", "1"}}},
        {"quoted and unquoted", "LogFile = \"/tmp/my log.txt\"\nMaxDownloadThread=8\n", true, "",
         {{"LogFile", "/tmp/my log.txt"}, {"MaxDownloadThread", "8"}}},
        {"unquoted path", "LogFile = /var/log/x\n", false, msg(1, 11), {{"LogFile", defaultLog}}},
        {"escaped quote", "K = \"a\\\"b\"\n", true, "", {{"K", "a\\\"b"}}},
        {"string on two lines", "K = \"one\ntwo\"\nPort = -5\n", false, msg(2, 8), {{"K", "one\ntwo"}}},
        {"minus five", "Port = -5\n", false, msg(1, 8), {{"Port", ""}}},
        {"key twice", "A = \"1\"\nA = \"2\"\n", true, "", {{"A", "2"}}},
        {"no final newline", "A = \"x\"\nB = 12", true, "", {{"A", "x"}, {"B", "12"}}},
        {"1023-character token", "A = \"" + std::string(1022, 'x') + "\"\n", true, "",
         {{"A", std::string(1022, 'x')}}},
        {"1024-character token", "A = \"" + std::string(1023, 'x') + "\"\nB = \"b\"\n", false, msg(1, 1028),
         {{"A", ""}, {"B", ""}}},
        {"high byte outside a string", "A = \"ok\"\nB = \xC3\xA9\nC = \"never\"\n", false, msg(2, 5),
         {{"A", "ok"}, {"B", ""}, {"C", ""}}},
        {"high byte inside a string", "D = \"caf\xC3\xA9\"\n", true, "", {{"D", "caf\xC3\xA9"}}},
        {"several errors on one line", "= = = junk \"x\"\nGood = \"1\"\n", false, msg(1, 1), {{"Good", "1"}}},
        {"error right after an error", "x\ny\nGood = \"1\"\nz\n", false, msg(2, 0) + msg(5, 0),
         {{"Good", "1"}}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.path + "/kivdll.ini";
        writeFile(path, c.text);
        // A new object for each case starts from the defaults, so no value can come from the case
        // before.
        ConfigFile config;
        testing::internal::CaptureStderr();
        bool ok = config.Read(path);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, c.result);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(config.Name(), path);
        for (const auto& kv : c.values) {
            std::string v;
            EXPECT_EQ(config.GetValue(kv.first, v), !kv.second.empty()) << kv.first;
            EXPECT_EQ(v, kv.second) << kv.first;
        }
    }
}

TEST(ConfigFile, DefaultsFollowTheConfigurationFolder)
{
    // The folder is changed again before any value is looked up. The expected paths therefore show
    // that the defaults are fixed when the object is constructed.
    SetKivConfigDir("/opt/kiv test");
    ConfigFile config;
    SetKivConfigDir("");
    std::map<std::string, std::string> expected = {
        {"SessionRepository", "/opt/kiv test/downloaded"}, {"LogFile", "/opt/kiv test/kivdll.log"},
        {"KeyFile", "/opt/kiv test/kivkeys.ini"},          {"SUMaster", KivDefaultSUMaster()},
        {"SUMServicePort", "30007"},                      {"SUDHServicePort", "30008"},
        {"Debug", "0"},                                   {"Log", "1"},
        {"MaxDownloadThread", "20"},                      {"SUDH2ThreadMultiplier", "2"},
    };
    for (const auto& kv : expected) {
        std::string v;
        EXPECT_TRUE(config.GetValue(kv.first, v));
        EXPECT_EQ(v, kv.second);
    }
    // A failed lookup of a string empties the target, which is why it starts out non-empty.
    std::string v = "x";
    EXPECT_FALSE(config.GetValue("Nope", v));
    EXPECT_EQ(v, "");
    // A file that cannot be opened makes Read fail but leaves the defaults in place.
    EXPECT_FALSE(config.Read("/nonexistent/kivdll.ini"));
    EXPECT_TRUE(config.GetValue("Log", v));
}

TEST(ConfigFile, IntegerTable)
{
    // Leading blanks and a sign are accepted, and reading stops at the first character that is no
    // digit, so "12abc" gives 12. One step beyond either end of the int range is refused, not
    // clamped.
    struct {
        const char* text;
        bool ok;
        int value;
    } cases[] = {
        {"8", true, 8},           {"  -5", true, -5},         {"+7", true, 7},
        {"12abc", true, 12},      {"abc", false, 0},          {"", false, 0},
        {"2147483647", true, INT_MAX}, {"-2147483648", true, INT_MIN}, {"2147483648", false, 0},
        {"-2147483649", false, 0}, {"99999999999999999999", false, 0},
    };
    ConfigFile config;
    for (const auto& c : cases) {
        config.SetValue("K", c.text);
        // A marker that is in no row: on failure the integer lookup must leave its target alone,
        // unlike the string lookup, which empties it.
        int v = 4242;
        EXPECT_EQ(config.GetValue("K", &v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 4242) << c.text;
    }
    int v = 1;
    EXPECT_FALSE(config.GetValue("Missing", &v));
    EXPECT_EQ(v, 1);
}

TEST(ConfigFile, SecondReadRestartsLinesAndKeepsEarlierValues)
{
    TempDir dir;
    writeFile(dir.path + "/a.ini", "A = \"1\"\nB = \"2\"\n");
    writeFile(dir.path + "/b.ini", "B = 3\nbad\n");
    ConfigFile config;
    EXPECT_TRUE(config.Read(dir.path + "/a.ini"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(config.Read(dir.path + "/b.ini"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), msg(3, 0));
    std::string v;
    config.GetValue("A", v);
    EXPECT_EQ(v, "1");
    // B was read before the faulty line, so its new value stays although Read returned false. A,
    // absent from the second file, keeps the value from the first.
    config.GetValue("B", v);
    EXPECT_EQ(v, "3");
}

TEST(ConfigFile, DebugModeTracesTheParser)
{
    TempDir dir;
    writeFile(dir.path + "/a.ini", "A = \"1\"\n");
    ConfigFile config;
    config.SetDebugMode(true);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(config.Read(dir.path + "/a.ini"));
    std::string trace = testing::internal::GetCapturedStderr();
    // The parser's trace goes to stderr, the same stream as its error messages. Once debug mode is
    // off, the same object must be silent again.
    EXPECT_NE(trace.find("Starting parse"), std::string::npos);
    config.SetDebugMode(false);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(config.Read(dir.path + "/a.ini"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ConfigFile, WhatTheReaderRefusesIsReported)
{
    // Ends the reason of errors that stop reading altogether: an over-long token, a NUL byte, or a
    // high byte outside quotes. Keys after that point stay unset, while those before it keep their
    // values. Ordinary syntax errors lack this text, because reading goes on with the next line.
    const std::string rest = "; the rest of the file is ignored";
    struct Case {
        const char* name;
        std::string text; // empty: the path is a folder
        std::vector<std::string> refused; // "line|key|reason"
        std::map<std::string, std::string> values;
    };
    const std::vector<Case> cases = {
        {"well-formed", "A = \"1\"\n# note\nB = 2\n", {}, {{"B", "2"}}},
        {"over-long KeyFile value", "LogFile = \"/l\"\nKeyFile = \"" + std::string(65536, 'k') + "\"\nA = \"x\"\n",
         {"2|KeyFile|a quoted value longer than 1022 characters" + rest}, {{"LogFile", "/l"}, {"A", ""}}},
        {"1 MiB line", std::string(1 << 20, 'A') + "\nB = \"2\"\n",
         {"1||a name or number longer than 1023 characters" + rest}, {{"B", ""}}},
        {"NUL byte", "A = \"1\"\n" + std::string(1, '\0') + "B = \"2\"\n", {"2||a NUL byte" + rest},
         {{"A", "1"}, {"B", ""}}},
        {"high byte", "A = \"1\"\nKeyFile = \xC3\xA9\n", {"2|KeyFile|a byte above 127 outside a quoted value" + rest},
         {{"A", "1"}}},
        {"syntax errors", "KeyFile = /etc/keys\nB = \"2\"\n= x\n", {"1|KeyFile|syntax error at column 11",
                                                                  "3||syntax error at column 1"},
         {{"B", "2"}}},
        {"folder", "", {"0||is not a regular file"}, {}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The address difference gives the row's index, so each case has its own path and the
        // folder case finds its name free. This works only while the loop variable is a reference
        // into cases; a copy would break it.
        const std::string path = dir.path + "/" + std::to_string(&c - cases.data()) + ".ini";
        if (c.text.empty())
            mkdir(path.c_str(), 0700);
        else
            writeFile(path, c.text);
        ConfigFile config;
        testing::internal::CaptureStderr();
        // Read must return true exactly when nothing was refused.
        EXPECT_EQ(config.Read(path), c.refused.empty());
        testing::internal::GetCapturedStderr();
        std::vector<std::string> refused;
        for (const ConfigRefusal& r : config.Refusals())
            refused.push_back(std::to_string(r.line) + "|" + r.key + "|" + r.reason);
        // Compares the whole list, so the order of the refusals and the absence of extra ones are
        // checked too.
        EXPECT_EQ(refused, c.refused);
        for (const auto& kv : c.values) {
            std::string v;
            EXPECT_EQ(config.GetValue(kv.first, v), !kv.second.empty()) << kv.first;
            EXPECT_EQ(v, kv.second) << kv.first;
        }
    }
}
