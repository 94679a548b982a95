#ifndef SECRETPROTECTOR_H
#define SECRETPROTECTOR_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

// Keeps a secret unreadable at rest. protect() gives the stored form; reveal() takes a stored form
// back to plain text. A value that is not in a protected form is plain text (older files and the
// operator configuration hold such values) and is handed back as it is.
class ISecretProtector
{
public:
    virtual ~ISecretProtector() = default;
    // The stored form; empty when the secret could not be protected (it is then never stored).
    virtual QString protect(const QString &plain) = 0;
    // False, with an empty text, when a protected value cannot be opened.
    virtual bool reveal(const QString &stored, QString *plain) = 0;
    static bool isProtected(const QString &stored);
};

// AES-256-GCM with a 12-byte random nonce per value: "enc1:" + base64(nonce | ciphertext | tag).
// The 32-byte key lives in its own file, made 0600 on first use.
class AesSecretProtector : public ISecretProtector
{
public:
    // The key file in the configuration folder.
    AesSecretProtector();
    explicit AesSecretProtector(const QString &keyFile);
    QString protect(const QString &plain) override;
    bool reveal(const QString &stored, QString *plain) override;

    static QString defaultKeyFile();
    static const char *prefix() { return "enc1:"; }

private:
    bool loadKey(bool create);

    QString m_keyFile;
    QByteArray m_key;
};

#endif // SECRETPROTECTOR_H
