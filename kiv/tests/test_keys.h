// Generated test keys: the CTest fixture's folder when it is complete, else a private set.
#ifndef KIV_TESTS_TEST_KEYS_H
#define KIV_TESTS_TEST_KEYS_H

#include <memory>
#include <string>
#include <vector>

#include "test_util.h"

struct TestKeys {
    std::string dir;
    std::string client() const { return dir + "/client-keys.ini"; }
    std::string server() const { return dir + "/server-keys.ini"; }
    std::string pem(const std::string& name) const { return dir + "/" + name + ".pem"; }
};

// Transport key 2 of the test keys is this pattern five times.
static const char* const kTransportPattern = "01020304";

inline const TestKeys& testKeys()
{
    static std::unique_ptr<TempDir> own;
    static TestKeys keys;
    if (!keys.dir.empty())
        return keys;
    if (fileExists(std::string(KIV_TEST_KEYS_DIR) + "/server-keys.ini")) {
        keys.dir = KIV_TEST_KEYS_DIR;
    } else {
        own.reset(new TempDir);
        keys.dir = own->path + "/keys";
        std::string cmd = std::string("sh '") + KIV_MAKE_TEST_KEYS + "' --transport-pattern " + kTransportPattern +
                          " '" + keys.dir + "'";
        if (std::system(cmd.c_str()) != 0)
            keys.dir = own->path + "/failed";
    }
    return keys;
}

// The value of one entry of a key file, as bytes.
inline std::vector<unsigned char> keyEntry(const std::string& file, const std::string& name)
{
    std::string text = readFile(file);
    size_t at = text.find("\n" + name + " = \"");
    std::vector<unsigned char> bytes;
    if (at == std::string::npos)
        return bytes;
    at += name.size() + 5;
    size_t end = text.find('"', at);
    for (size_t i = at; i + 1 < end; i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

#endif
