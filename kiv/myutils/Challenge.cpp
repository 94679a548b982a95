/*
 * Creates, signs, checks and answers a fixed-size challenge record, with Challenge forwarding to
 * ChallengeImpl. Generate fills the record with random bytes, encrypts them and signs the
 * ciphertext; the receiving side loads a record through the Buffer operator, calls Verify and then
 * Resolve, which replaces the data with the answer. The record's data stays encrypted between
 * calls, and each method that needs plaintext decrypts it for itself. Resolve leaves the signature
 * as it was, so an answer needs a Sign call before it can be verified.
 */
#include "Challenge.h"

#include <cstring>
#include <new>
#include <openssl/crypto.h>
#include <openssl/dsa.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "mymem/Buffer.h"

void ChallengeIVFromKey(const unsigned char* challenge_key, unsigned challenge_key_len, tByte ivec[8])
{
    // iv[i] = d[i] ^ d[i + 8], and iv[i] ^= d[i + 16] for the first four bytes.
    unsigned char d[SHA_DIGEST_LENGTH];
    SHA1(challenge_key, challenge_key_len, d);
    for (int i = 0; i < 8; ++i)
        ivec[i] = static_cast<tByte>(d[i] ^ d[i + 8] ^ (i < 4 ? d[i + 16] : 0));
    OPENSSL_cleanse(d, sizeof d);
}

void ChallengeAnswerTransform(tByte* data, unsigned len)
{
    tUInt32 acc = 0x4B495631u; // "KIV1"
    for (unsigned i = 0; i < len; ++i) {
        tByte b = data[i];
        // Mixes in the original byte, not the changed one, so each output depends on all the input
        // before it. The arithmetic wraps at 32 bits. For the first byte the top of acc is 0xB2
        // whatever b is, so 0x01 becomes 0xB3.
        acc = acc * 1664525u + 1013904223u + b;
        data[i] = static_cast<tByte>(b ^ (acc >> 24) ^ (i & 0xFFu));
    }
}

ChallengeImpl::ChallengeImpl(const unsigned char* public_key, unsigned public_key_len,
                             const unsigned char* private_key, unsigned private_key_len,
                             const unsigned char* challenge_key, unsigned challenge_key_len)
    : _data(nullptr), _remote_public_key(public_key), _remote_public_key_len(public_key_len),
      _private_key(private_key), _private_key_len(private_key_len), _key(new BF_KEY), _ivec()
{
    if (challenge_key && challenge_key_len > 0) {
        BF_set_key(_key, static_cast<int>(challenge_key_len), challenge_key);
        ChallengeIVFromKey(challenge_key, challenge_key_len, _ivec);
    } else {
        static const unsigned char none = 0;
        BF_set_key(_key, 1, &none);
    }
    // Provides an empty record at once, so that a received one can be read into it without calling
    // Generate.
    Instanciate();
}

ChallengeImpl::~ChallengeImpl()
{
    Discard();
    OPENSSL_cleanse(_key, sizeof *_key);
    delete _key;
    OPENSSL_cleanse(_ivec, sizeof _ivec);
}

bool ChallengeImpl::Instanciate()
{
    // Never replaces an existing record; Generate calls Discard first for that reason.
    if (_data)
        return false;
    _data = new (std::nothrow) tChallenge;
    if (!_data)
        return false;
    std::memset(_data, 0, sizeof *_data);
    return true;
}

void ChallengeImpl::Discard()
{
    if (_data) {
        // Pointers obtained earlier from Content() are invalid after this.
        OPENSSL_cleanse(_data, sizeof *_data);
        delete _data;
        _data = nullptr;
    }
}

void ChallengeImpl::Encrypt()
{
    unsigned char iv[8];
    // BF_cbc_encrypt changes the vector it is given. Working on a copy makes every record start
    // from the same _ivec, which Decrypt relies on. All 512 bytes are processed, whatever data_len
    // says.
    std::memcpy(iv, _ivec, 8);
    BF_cbc_encrypt(_data->data, _data->data, sizeof _data->data, _key, iv, BF_ENCRYPT);
}

void ChallengeImpl::Decrypt()
{
    unsigned char iv[8];
    std::memcpy(iv, _ivec, 8);
    BF_cbc_encrypt(_data->data, _data->data, sizeof _data->data, _key, iv, BF_DECRYPT);
}

bool ChallengeImpl::Generate()
{
    Discard();
    if (!Instanciate())
        return false;
    // The challenge must not be guessable: the operating system's generator, not the Twister.
    if (RAND_bytes(_data->data, sizeof _data->data) != 1) {
        Discard();
        return false;
    }
    _data->data_len = sizeof _data->data;
    Encrypt();
    // Signing comes after encryption, so the signature can be checked without decrypting. On
    // failure the record is dropped and Content() returns null.
    if (!Sign()) {
        Discard();
        return false;
    }
    return true;
}

bool ChallengeImpl::Sign()
{
    if (!_data || _data->data_len > sizeof _data->data || !_private_key)
        return false;
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(_data->data, _data->data_len, digest);
    // The d2i functions advance the pointer they are given, so a copy protects the member for
    // later calls.
    const unsigned char* p = _private_key;
    DSA* dsa = d2i_DSAPrivateKey(nullptr, &p, static_cast<long>(_private_key_len));
    if (!dsa)
        return false;
    bool ok = false;
    // A DER signature varies in length; the fill gives the unused tail a fixed value.
    std::memset(_data->signature, 0xFF, sizeof _data->signature);
    // DSA_size is the largest signature this key can produce, so the check has to come before
    // DSA_sign writes into the 100-byte field.
    if (DSA_size(dsa) <= static_cast<int>(sizeof _data->signature)) {
        unsigned int siglen = 0;
        ok = DSA_sign(0, digest, sizeof digest, _data->signature, &siglen, dsa) == 1;
        _data->signature_len = ok ? siglen : 0;
    }
    DSA_free(dsa);
    return ok;
}

bool ChallengeImpl::Verify()
{
    // The lengths may come from a received record, so they are checked before they bound any read.
    if (!_data || _data->data_len > sizeof _data->data || _data->signature_len > sizeof _data->signature ||
        !_remote_public_key)
        return false;
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(_data->data, _data->data_len, digest);
    const unsigned char* p = _remote_public_key;
    DSA* dsa = d2i_DSAPublicKey(nullptr, &p, static_cast<long>(_remote_public_key_len));
    if (!dsa)
        return false;
    // DSA_verify returns 1 for a match, 0 for a mismatch and -1 for an error, hence the comparison
    // with 1.
    bool ok = DSA_verify(0, digest, sizeof digest, _data->signature, static_cast<int>(_data->signature_len), dsa) == 1;
    DSA_free(dsa);
    return ok;
}

bool ChallengeImpl::Resolve()
{
    if (!_data)
        return false;
    // Overwrites the data that the signature covers, so Verify has to be called before Resolve.
    Decrypt();
    tUInt32 len = _data->data_len > sizeof _data->data ? sizeof _data->data : _data->data_len;
    ChallengeAnswerTransform(_data->data, len);
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(_data->data, len, digest);
    std::memcpy(_data->data, digest, sizeof digest);
    // With len = 512, bytes 0 to 19 hold the digest and 20 to 511 become 0xFF. Without the fill,
    // transformed challenge bytes would remain in the record.
    if (len > sizeof digest)
        std::memset(_data->data + sizeof digest, 0xFF, len - sizeof digest);
    _data->data_len = sizeof digest;
    Encrypt();
    return true;
}

bool ChallengeImpl::IsEqual(ChallengeImpl& other)
{
    if (!_data || !other._data || _data->data_len != other._data->data_len ||
        _data->data_len > sizeof _data->data)
        return false;
    // Each side is decrypted with its own key, and only the first data_len bytes are compared, not
    // the signatures. Both records are plain until the Encrypt calls below restore them.
    Decrypt();
    other.Decrypt();
    bool equal = std::memcmp(_data->data, other._data->data, _data->data_len) == 0;
    Encrypt();
    other.Encrypt();
    return equal;
}

Challenge::Challenge(const unsigned char* public_key, unsigned public_key_len, const unsigned char* private_key,
                     unsigned private_key_len, const unsigned char* challenge_key, unsigned challenge_key_len)
    : _impl(new ChallengeImpl(public_key, public_key_len, private_key, private_key_len, challenge_key,
                              challenge_key_len))
{
}
Challenge::~Challenge() { delete _impl; }
bool Challenge::Generate() { return _impl->Generate(); }
bool Challenge::Sign() { return _impl->Sign(); }
bool Challenge::Verify() { return _impl->Verify(); }
bool Challenge::Resolve() { return _impl->Resolve(); }
// Although const, this changes both records in place for the duration of the call, so no other
// thread may use either one meanwhile.
bool Challenge::IsEqual(const Challenge& other) const { return _impl->IsEqual(*other._impl); }
bool Challenge::operator!=(const Challenge& other) const { return !IsEqual(other); }
tChallenge* Challenge::Content() { return _impl->Content(); }
const tChallenge* Challenge::Content() const { return _impl->Content(); }
const tByte* Challenge::IVec() const { return _impl->IVec(); }

// The record goes through the buffer one byte at a time.
Buffer& Buffer::operator<<(const Challenge& challenge)
{
    const tChallenge* record = challenge.Content();
    // Without a record nothing is written, not even a placeholder of the same size.
    if (!record)
        return *this;
    const tByte* bytes = reinterpret_cast<const tByte*>(record);
    for (size_t i = 0; i < sizeof(tChallenge); ++i)
        *this << static_cast<unsigned char>(bytes[i]);
    return *this;
}

Buffer& Buffer::operator>>(Challenge* challenge)
{
    tChallenge* record = challenge->Content();
    if (!record)
        return *this;
    // Overwrites the whole record, lengths included, without checking them; Verify rejects lengths
    // that are too large and Resolve limits data_len.
    tByte* bytes = reinterpret_cast<tByte*>(record);
    for (size_t i = 0; i < sizeof(tChallenge); ++i)
        *this >> &bytes[i];
    return *this;
}
