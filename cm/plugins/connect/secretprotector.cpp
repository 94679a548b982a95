/*
 * Encrypts short texts with AES-256-GCM and turns them into prefixed Base64 strings, and reads
 * such strings back. Both directions go through loadKey, which reads the key from a file once and
 * keeps it in the object. Only protecting may create that file; revealing needs the key that is
 * already there. The stored bytes are nonce, ciphertext and tag in that order, so both methods
 * must agree on the three sizes.
 */
#include "secretprotector.h"

#include <CLogFile.h>
#include <CMainAppGlobal.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

struct CtxFree {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// write may take only part of the data or be interrupted by a signal, so this goes on from the
// last byte written until all are out.
bool writeAll(int fd, const QByteArray &data)
{
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// A new key file, made 0600 from the start and put in place only if none exists yet, so two
// processes starting together end up with the same key.
bool createKeyFile(const QString &path)
{
    QByteArray key(kKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), kKeySize) != 1)
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".new-" + QByteArray::number(qint64(::getpid()));
    // O_EXCL makes the open fail if the temporary name is already there, so a leftover file is
    // never reused.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, key) && ::fsync(fd) == 0;
    // close comes first in the expression so that the descriptor is released even after a failed
    // write.
    ok = ::close(fd) == 0 && ok;
    // link does not replace an existing target, as rename would. EEXIST counts as success because
    // another process's key is then in place, and loadKey reads that one.
    if (ok && ::link(temp.constData(), target.constData()) != 0 && errno != EEXIST)
        ok = false;
    ::unlink(temp.constData());
    return ok;
}

} // namespace

bool ISecretProtector::isProtected(const QString &stored)
{
    return stored.startsWith(QLatin1String(AesSecretProtector::prefix()));
}

AesSecretProtector::AesSecretProtector()
    : m_keyFile(defaultKeyFile())
{
}

AesSecretProtector::AesSecretProtector(const QString &keyFile)
    : m_keyFile(keyFile)
{
}

QString AesSecretProtector::defaultKeyFile()
{
    return CMainAppGlobal::getConfigPath() + QStringLiteral("/ProfileSecret.key");
}

bool AesSecretProtector::loadKey(bool create)
{
    // A key once loaded is kept, so later changes to the file go unnoticed by this object.
    if (m_key.size() == kKeySize)
        return true;
    if (create && !QFileInfo::exists(m_keyFile) && !createKeyFile(m_keyFile)) {
        CLogFile("profilemanage", __FUNCTION__) << "Cannot create the key file " << m_keyFile;
        return false;
    }
    QFile file(m_keyFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Asking for one byte more than the key size exposes a file that is too long: it yields 33
    // bytes and is refused, just like a short one.
    const QByteArray key = file.read(kKeySize + 1);
    if (key.size() != kKeySize) {
        CLogFile("profilemanage", __FUNCTION__) << "The key file " << m_keyFile << " is damaged";
        return false;
    }
    m_key = key;
    return true;
}

// Returns a null string on failure. A success is never empty, since even an empty text yields the
// prefix and 28 encoded bytes.
QString AesSecretProtector::protect(const QString &plain)
{
    if (!loadKey(true))
        return QString();
    const QByteArray text = plain.toUtf8();
    // GCM keeps the text length, so a 5-byte text takes 12 + 5 + 16 = 33 bytes.
    QByteArray out(kNonceSize + text.size() + kTagSize, '\0');
    auto *bytes = reinterpret_cast<unsigned char *>(out.data());
    // Each call needs a fresh nonce, because GCM loses its protection when one repeats under the
    // same key.
    if (RAND_bytes(bytes, kNonceSize) != 1)
        return QString();
    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int total = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr,
                              reinterpret_cast<const unsigned char *>(m_key.constData()), bytes) != 1
        || EVP_EncryptUpdate(ctx.get(), bytes + kNonceSize, &len,
                             reinterpret_cast<const unsigned char *>(text.constData()), text.size()) != 1)
        return QString();
    total = len;
    if (EVP_EncryptFinal_ex(ctx.get(), bytes + kNonceSize + total, &len) != 1)
        return QString();
    total += len;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, bytes + kNonceSize + total) != 1)
        return QString();
    return QLatin1String(prefix()) + QString::fromLatin1(out.toBase64());
}

bool AesSecretProtector::reveal(const QString &stored, QString *plain)
{
    plain->clear();
    // A value without the prefix is handed back unchanged and counts as success.
    if (!isProtected(stored)) {
        *plain = stored;
        return true;
    }
    const QByteArray blob = QByteArray::fromBase64(stored.mid(int(qstrlen(prefix()))).toLatin1(),
                                                   QByteArray::AbortOnBase64DecodingErrors);
    // Fewer than 28 bytes would make textSize negative below.
    if (blob.size() < kNonceSize + kTagSize || !loadKey(false))
        return false;
    const int textSize = blob.size() - kNonceSize - kTagSize;
    const auto *bytes = reinterpret_cast<const unsigned char *>(blob.constData());
    QByteArray text(textSize, '\0');
    auto *out = reinterpret_cast<unsigned char *>(text.data());
    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The tag must be set before the final call, which checks it. The decrypted text reaches the
    // caller only after that check; on failure the result stays empty.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr,
                              reinterpret_cast<const unsigned char *>(m_key.constData()), bytes) != 1
        || EVP_DecryptUpdate(ctx.get(), out, &len, bytes + kNonceSize, textSize) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize,
                               const_cast<unsigned char *>(bytes + kNonceSize + textSize)) != 1
        || EVP_DecryptFinal_ex(ctx.get(), out + len, &len) != 1)
        return false;
    *plain = QString::fromUtf8(text);
    return true;
}
