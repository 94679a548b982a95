// Key material of the update service: loaded from a key file, never built into the code.
#ifndef KIV_MYKEYS_MYKEYS_H
#define KIV_MYKEYS_MYKEYS_H

#include <map>
#include <string>
#include <vector>

// Which half of the key pairs a file carries: the client's private keys and the servers' public
// keys, or the servers' private keys and the clients' public keys.
enum KeyFileKind { eClientKeyFile, eServerKeyFile };

struct KeySet {
    std::map<std::string, std::vector<unsigned char>> entries;
    const std::vector<unsigned char>* Find(const std::string& name) const;
    // Overwrites every byte before releasing it.
    void Wipe();
};

// Parses and checks a key file; on refusal, *reason tells why (never with key bytes).
bool LoadKeyFile(const std::string& path, KeyFileKind kind, KeySet* keys, std::string* reason);

// Path of the key file used by InitKeys; the default is "<configuration folder>/kivkeys.ini".
void SetKeyFilePath(const std::string& path);
std::string KeyFilePath();

// Loads the client key file and enables the transport key table (16 entries). False, with the
// table left disabled, when the file is missing or faulty; KeysLoadError() then gives the reason.
bool InitKeys();
bool InitKeysFrom(const std::string& path, KeyFileKind kind);
std::string KeysLoadError();
// Disables the table and wipes the store.
void ShutdownKeys();

// 20 bytes of transport key `index`; null when index is not below the count.
const unsigned char* GetKey(unsigned index);
unsigned GetKeysNumber();

const unsigned char* GetChallengeKeyAMCon();
unsigned GetChallengeKeyAMConLen();
const unsigned char* GetChallengeKeyADCon();
unsigned GetChallengeKeyADConLen();
const unsigned char* GetChallengeKeyMDCon();
unsigned GetChallengeKeyMDConLen();

// Any entry of the loaded store by name (the DSA keys of the links); null when absent.
const unsigned char* GetKeyEntry(const std::string& name, unsigned* length);

#endif
