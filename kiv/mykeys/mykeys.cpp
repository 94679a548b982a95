/*
 * Loads a key file into a process-wide store and hands out pointers into it. InitKeysFrom has
 * LoadKeyFile parse and check the file into a separate KeySet, and swaps that into the store only
 * when every entry is present and well formed; a failure leaves the store empty and its reason in
 * KeysLoadError. The getters return raw pointers without taking the mutex, so they are valid only
 * until the next InitKeysFrom or ShutdownKeys. Key bytes and their hex text are overwritten before
 * they are released.
 */
#include "mykeys.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <openssl/crypto.h>
#include <openssl/dsa.h>
#include <sys/stat.h>
#include <unistd.h>

#include "KivSettings.h"
#include "myfile/ConfigFile.h"

namespace {

struct EntryRule {
    const char* name;
    enum { PUBLIC_KEY, PRIVATE_KEY, BLOB } type;
    unsigned length; // for blobs
};

// The two kinds mirror each other: where a client file holds the public half of a pair, the other
// kind holds the private half. The blobs are the same in both. A file must have exactly these 23
// entries: 4 DSA keys, 3 challenge keys and 16 transport keys.
std::vector<EntryRule> rulesFor(KeyFileKind kind)
{
    std::vector<EntryRule> rules;
    const bool client = kind == eClientKeyFile;
    rules.push_back({client ? "sumaster_public_key" : "sumaster_private_key",
                     client ? EntryRule::PUBLIC_KEY : EntryRule::PRIVATE_KEY, 0});
    rules.push_back({client ? "sudh_public_key" : "sudh_private_key",
                     client ? EntryRule::PUBLIC_KEY : EntryRule::PRIVATE_KEY, 0});
    rules.push_back({client ? "vantodll2_private_key" : "vantodll2_public_key",
                     client ? EntryRule::PRIVATE_KEY : EntryRule::PUBLIC_KEY, 0});
    rules.push_back({client ? "vantodll_private_key" : "vantodll_public_key",
                     client ? EntryRule::PRIVATE_KEY : EntryRule::PUBLIC_KEY, 0});
    // Lengths count decoded bytes, so 447 means 894 hexadecimal digits in the file.
    rules.push_back({"challenge_key_amcon", EntryRule::BLOB, 447});
    rules.push_back({"challenge_key_adcon", EntryRule::BLOB, 447});
    rules.push_back({"challenge_key_mdcon", EntryRule::BLOB, 449});
    static const char* transport[16] = {
        "transport_key_0",  "transport_key_1",  "transport_key_2",  "transport_key_3",
        "transport_key_4",  "transport_key_5",  "transport_key_6",  "transport_key_7",
        "transport_key_8",  "transport_key_9",  "transport_key_10", "transport_key_11",
        "transport_key_12", "transport_key_13", "transport_key_14", "transport_key_15"};
    for (const char* name : transport)
        rules.push_back({name, EntryRule::BLOB, 20});
    return rules;
}

// Records every assignment in order, so that a repeated name is seen.
class KeyFileRecorder : public ConfigFileImpl {
public:
    std::vector<std::pair<std::string, std::string>> assignments;
    void SetValue(const std::string& key, const std::string& value) override { assignments.emplace_back(key, value); }
    // The values are key material in text form, so they are overwritten on every way out of
    // LoadKeyFile once the recorder exists.
    ~KeyFileRecorder() override
    {
        for (auto& a : assignments)
            OPENSSL_cleanse(&a.second[0], a.second.size());
    }
};

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Turns "0A1f" into the bytes 10 and 31, the latter from 1 << 4 | 15. Empty text and odd lengths
// are refused. On a bad digit out may already hold part of the key, which the caller overwrites.
bool decodeHex(const std::string& text, std::vector<unsigned char>* out)
{
    if (text.empty() || text.size() % 2 != 0)
        return false;
    out->resize(text.size() / 2);
    for (size_t i = 0; i < out->size(); ++i) {
        int hi = hexDigit(text[2 * i]), lo = hexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        (*out)[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return true;
}

bool parsesAs(const std::vector<unsigned char>& der, bool isPrivate)
{
    // A separate pointer, because the d2i functions advance it while parsing.
    const unsigned char* p = der.data();
    DSA* dsa = isPrivate ? d2i_DSAPrivateKey(nullptr, &p, static_cast<long>(der.size()))
                         : d2i_DSAPublicKey(nullptr, &p, static_cast<long>(der.size()));
    if (!dsa)
        return false;
    // Only the fact that it parses matters here; the store keeps the encoded bytes.
    DSA_free(dsa);
    return true;
}

// The process-wide store. Written only while no link runs (library start and end).
std::mutex g_store_mutex;
KeySet g_store;
// Either 0 or 16. It gates _mykeys_set: GetKey does not look at the pointers while it is 0.
std::atomic<unsigned> _mykeys_count{0};
// Points into the vectors of g_store and owns nothing.
const unsigned char* _mykeys_set[16] = {};
std::string g_key_file_path;
std::string g_load_error;

// Gives null and length 0 for a name that is not loaded. len may be null when just the data is
// wanted.
const unsigned char* entryData(const char* name, unsigned* len)
{
    const std::vector<unsigned char>* v = g_store.Find(name);
    if (len)
        *len = v ? static_cast<unsigned>(v->size()) : 0;
    return v && !v->empty() ? v->data() : nullptr;
}

} // namespace

// The pointer refers to the stored vector and dies with its entry, for example on Wipe.
const std::vector<unsigned char>* KeySet::Find(const std::string& name) const
{
    auto it = entries.find(name);
    return it == entries.end() ? nullptr : &it->second;
}

void KeySet::Wipe()
{
    // Clearing the map frees the memory without erasing it, so the bytes are overwritten first.
    for (auto& e : entries)
        if (!e.second.empty())
            OPENSSL_cleanse(e.second.data(), e.second.size());
    entries.clear();
}

// On failure keys is empty and reason, which may be null, says why; on success reason is cleared.
// Entries may come in any order, but unknown, repeated, missing or malformed ones refuse the whole
// file.
bool LoadKeyFile(const std::string& path, KeyFileKind kind, KeySet* keys, std::string* reason)
{
    keys->Wipe();
    std::string why;
    // Wipes the keys too, so that no refusal leaves a partly filled set behind.
    auto refuse = [&](const std::string& text) {
        keys->Wipe();
        if (reason)
            *reason = text;
        return false;
    };

    // One open that never blocks: the type and mode are checked on the descriptor the parser then reads.
    int fd = -1, error = 0;
    struct stat st;
    const tOpenResult opened = OpenRegularFile(path.c_str(), &fd, &st, &error);
    if (opened == eOR_NotRegular)
        return refuse("key file '" + path + "' is not a regular file");
    if (opened != eOR_Regular)
        return refuse("cannot open key file '" + path + "': " + std::strerror(error));
    // Mode 0644 passes, 0664 does not: whoever can write the file could replace the keys.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        ::close(fd);
        return refuse("key file '" + path + "' is writable by group or others");
    }
    // From here the stream owns the descriptor and fclose closes both; only a failed fdopen leaves
    // it to be closed by hand.
    std::FILE* in = fdopen(fd, "r");
    if (!in) {
        ::close(fd);
        return refuse("cannot read key file '" + path + "'");
    }
    KeyFileRecorder recorder;
    bool parsed = Config_Read_Stream(in, &recorder);
    std::fclose(in);
    if (!parsed)
        return refuse("syntax error in key file '" + path + "'");

    std::vector<EntryRule> rules = rulesFor(kind);
    for (const auto& a : recorder.assignments) {
        const EntryRule* rule = nullptr;
        for (const auto& s : rules)
            if (a.first == s.name)
                rule = &s;
        if (!rule)
            return refuse("unknown entry '" + a.first + "'");
        if (keys->entries.count(a.first))
            return refuse("entry '" + a.first + "' is given more than once");
        std::vector<unsigned char> bytes;
        if (!decodeHex(a.second, &bytes)) {
            // The digits before the bad one were already decoded, so they are wiped.
            OPENSSL_cleanse(bytes.data(), bytes.size());
            return refuse("entry '" + a.first + "' is not an even number of hexadecimal digits");
        }
        keys->entries[a.first] = std::move(bytes);
    }
    // The first pass ruled out unknown and repeated names; this one goes through the rules to find
    // missing entries and check length or key format.
    for (const auto& s : rules) {
        const std::vector<unsigned char>* v = keys->Find(s.name);
        if (!v)
            return refuse(std::string("entry '") + s.name + "' is missing");
        switch (s.type) {
        case EntryRule::BLOB:
            if (v->size() != s.length)
                return refuse(std::string("entry '") + s.name + "' has " + std::to_string(v->size()) +
                              " bytes instead of " + std::to_string(s.length));
            break;
        case EntryRule::PRIVATE_KEY:
            if (!parsesAs(*v, true))
                return refuse(std::string("entry '") + s.name + "' is not a DSA private key");
            break;
        case EntryRule::PUBLIC_KEY:
            if (!parsesAs(*v, false))
                return refuse(std::string("entry '") + s.name +
                              "' is not a DSA public key in the traditional form");
            break;
        }
    }
    if (reason)
        reason->clear();
    return true;
}

// Takes effect at the next InitKeys; keys already loaded stay. An empty path brings back the
// default one.
void SetKeyFilePath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_store_mutex);
    g_key_file_path = path;
}

std::string KeyFilePath()
{
    std::lock_guard<std::mutex> lock(g_store_mutex);
    return g_key_file_path.empty() ? KivConfigDir() + "/kivkeys.ini" : g_key_file_path;
}

// KeyFilePath releases the mutex before InitKeysFrom locks it; calling it with the lock held would
// deadlock, as std::mutex is not recursive.
bool InitKeys() { return InitKeysFrom(KeyFilePath(), eClientKeyFile); }

bool InitKeysFrom(const std::string& path, KeyFileKind kind)
{
    std::lock_guard<std::mutex> lock(g_store_mutex);
    // Zeroed before the store changes, so GetKey returns null during the load and after a failed
    // one.
    _mykeys_count = 0;
    std::string reason;
    KeySet loaded;
    if (!LoadKeyFile(path, kind, &loaded, &reason)) {
        g_store.Wipe();
        g_load_error = reason;
        return false;
    }
    // The old keys are wiped before the swap, which leaves loaded with an empty map.
    g_store.Wipe();
    g_store.entries.swap(loaded.entries);
    // Find cannot return null here, because LoadKeyFile has checked that all 16 transport keys
    // exist. The pointers are taken after the swap, from the vectors the store now owns.
    for (unsigned i = 0; i < 16; ++i)
        _mykeys_set[i] = g_store.Find("transport_key_" + std::to_string(i))->data();
    g_load_error.clear();
    // Stored last with release order: a thread that reads 16 with acquire in GetKey also sees the
    // pointers set above.
    _mykeys_count.store(16, std::memory_order_release);
    return true;
}

std::string KeysLoadError()
{
    std::lock_guard<std::mutex> lock(g_store_mutex);
    return g_load_error;
}

// Drops the count first, then the pointers, then the bytes. Pointers handed out earlier must no
// longer be used.
void ShutdownKeys()
{
    std::lock_guard<std::mutex> lock(g_store_mutex);
    _mykeys_count = 0;
    for (auto& k : _mykeys_set)
        k = nullptr;
    g_store.Wipe();
}

const unsigned char* GetKey(unsigned index)
{
    // With keys loaded, indexes 0 to 15 give a key and 16 or more gives null; before loading,
    // every index gives null.
    return index < _mykeys_count.load(std::memory_order_acquire) ? _mykeys_set[index] : nullptr;
}

unsigned GetKeysNumber() { return _mykeys_count.load(std::memory_order_acquire); }

const unsigned char* GetChallengeKeyAMCon() { return entryData("challenge_key_amcon", nullptr); }
// The length is 0 while no keys are loaded, matching the null from GetChallengeKeyAMCon.
unsigned GetChallengeKeyAMConLen()
{
    unsigned len;
    entryData("challenge_key_amcon", &len);
    return len;
}
const unsigned char* GetChallengeKeyADCon() { return entryData("challenge_key_adcon", nullptr); }
unsigned GetChallengeKeyADConLen()
{
    unsigned len;
    entryData("challenge_key_adcon", &len);
    return len;
}
const unsigned char* GetChallengeKeyMDCon() { return entryData("challenge_key_mdcon", nullptr); }
unsigned GetChallengeKeyMDConLen()
{
    unsigned len;
    entryData("challenge_key_mdcon", &len);
    return len;
}

// Reaches each entry by its name in the key file, including the DSA keys that have no getter of
// their own here. length may be null.
const unsigned char* GetKeyEntry(const std::string& name, unsigned* length)
{
    return entryData(name.c_str(), length);
}
