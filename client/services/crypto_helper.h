#pragma once
// The client's one password-based envelope: Base64 of salt (16) | IV (16) | AES-256-CBC
// ciphertext with PKCS#7 padding, under a PBKDF2-HMAC-SHA256 key (10,000 iterations).
#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

class CryptoHelper {
public:
    static constexpr int kSaltSize = 16;
    static constexpr int kIvSize = 16;
    static constexpr int kIterations = 10000;

    // A fresh salt and IV each time, so equal inputs give different envelopes.
    static QString encrypt(const QByteArray& plain, const QString& password);
    // The same envelope as bytes, for a file: a large body then needs no UTF-16 copy.
    static QByteArray encryptToBytes(const QByteArray& plain, const QString& password);
    // The plain bytes; throws std::runtime_error for text that is not Base64, too short or
    // does not decrypt (wrong password, damage). Callers wanting text take it as UTF-8, with
    // malformed sequences replaced.
    static QByteArray decrypt(const QString& envelope, const QString& password);
    // For data that may or may not be enveloped: the decrypted text, or the input unchanged
    // when the password is empty or the text does not open.
    static QString decryptOrPassthrough(const QString& text, const QString& password);

    // The same work on a worker thread of its own, for large bodies; failures arrive as the
    // same exceptions.
    static QCoro::Task<QString> encryptAsync(QByteArray plain, QString password);
    static QCoro::Task<QByteArray> decryptAsync(QString envelope, QString password);

    // The per-installation password of the client's encrypted local files, created on first
    // use and kept protected in the preference "local_file_secret". When it has to be created
    // anew, "offline_cache_hash" is dropped so the offline cache is rewritten under it.
    static QString localFilePassword();
    // Forgets the password, held and stored: what was enveloped under it no longer opens.
    static void forgetLocalFilePassword();
    // Tests: forget the password held in memory, as a new process would.
    static void resetForTesting();

private:
    static QByteArray deriveKey(const QString& password, const QByteArray& salt);
};
