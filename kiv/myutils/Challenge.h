// Challenge and answer of the link handshake: 512 bytes, Blowfish-encrypted and DSA-signed.
#ifndef KIV_MYUTILS_CHALLENGE_H
#define KIV_MYUTILS_CHALLENGE_H

#include <openssl/blowfish.h>

#include "kivtypes.h"

// 620 bytes, carried byte for byte; integers little-endian.
struct tChallenge {
    // Number of meaningful bytes in data: 512 after Generate, 20 after Resolve. Signing and
    // verifying hash just this many.
    tUInt32 data_len;
    tByte data[512];
    // Actual length of the DER signature, or 0 when DSA_sign failed.
    tUInt32 signature_len;
    tByte signature[100];
};
// 4 + 512 + 4 + 100 gives 620 without padding, because both integers fall on multiples of 4.
static_assert(sizeof(tChallenge) == 620, "the challenge record is 620 bytes");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the record is copied as it lies in memory");

// Owns the record and the cipher schedule. Both are wiped before they are freed.
class ChallengeImpl {
public:
    ChallengeImpl(const unsigned char* public_key, unsigned public_key_len, const unsigned char* private_key,
                  unsigned private_key_len, const unsigned char* challenge_key, unsigned challenge_key_len);
    ~ChallengeImpl();

    bool Generate();
    bool Sign();
    bool Verify();
    bool Resolve();
    bool IsEqual(ChallengeImpl& other);
    tChallenge* Content() { return _data; }
    const tChallenge* Content() const { return _data; }
    const tByte* IVec() const { return _ivec; }

    ChallengeImpl(const ChallengeImpl&) = delete;
    ChallengeImpl& operator=(const ChallengeImpl&) = delete;

private:
    bool Instanciate();
    void Discard();
    void Encrypt();
    void Decrypt();

    // Null after a failed Generate or allocation; Sign, Verify, Resolve and IsEqual then return
    // false.
    tChallenge* _data;
    // Both DSA keys are DER data borrowed from the caller and must outlive this object. A null
    // public key makes Verify fail, a null private key makes Sign and Generate fail.
    const unsigned char* _remote_public_key;
    tUInt32 _remote_public_key_len;
    const unsigned char* _private_key;
    tUInt32 _private_key_len;
    BF_KEY* _key;
    // Starting vector for every record; it is never advanced.
    tByte _ivec[8];
};

class Challenge {
public:
    Challenge(const unsigned char* public_key, unsigned public_key_len, const unsigned char* private_key,
              unsigned private_key_len, const unsigned char* challenge_key, unsigned challenge_key_len);
    ~Challenge();

    bool Generate();
    bool Sign();
    bool Verify();
    bool Resolve();
    bool IsEqual(const Challenge& other) const;
    bool operator!=(const Challenge& other) const;
    // The pointer is valid only until the next Generate or the destructor, and the data behind it
    // is encrypted.
    tChallenge* Content();
    const tChallenge* Content() const;
    // The 8-byte vector derived from the challenge key (for the servers' side of the rule).
    const tByte* IVec() const;

    Challenge(const Challenge&) = delete;
    Challenge& operator=(const Challenge&) = delete;

private:
    ChallengeImpl* _impl;
};

// Fixed rules shared with the servers.
void ChallengeIVFromKey(const unsigned char* challenge_key, unsigned challenge_key_len, tByte ivec[8]);
// Works in place and from front to back, so the same bytes split over two calls give a different
// result.
void ChallengeAnswerTransform(tByte* data, unsigned len);

#endif
