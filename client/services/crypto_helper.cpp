/*
 * Seals and opens password-based envelopes and manages the password used for local files.
 * Encryption draws a new salt and IV, derives the key from password and salt, and writes both
 * ahead of the ciphertext; decryption reads them back from there, so opening an envelope takes
 * only its password. The local password is looked up in memory, then in the preferences, and is
 * created when neither has one. One mutex guards it across threads.
 */
#include "services/crypto_helper.h"

#include "services/off_loop.h"
#include "services/preferences.h"

#include <QMutex>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace {

const QString kSecretKey = QStringLiteral("local_file_secret");
const QString kCacheHashKey = QStringLiteral("offline_cache_hash");

QByteArray randomBytes(int count) {
    QByteArray bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        throw std::runtime_error("secure random source failed");
    return bytes;
}

// Reports the oldest queued error and empties the rest of this thread's queue, so that none of it
// appears as the cause of a later failure.
std::string lastOpenSslError(const char* fallback) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return fallback;
    const char* reason = ERR_reason_error_string(code);
    return reason ? reason : fallback;
}

// Frees the context on each way out, throws included. A failed allocation leaves ctx null, which
// the callers test and EVP_CIPHER_CTX_free accepts.
struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

// AES-256 takes a key of exactly these 32 bytes. An envelope stores neither the iteration count
// nor the hash, so changing either leaves existing envelopes unopenable.
QByteArray CryptoHelper::deriveKey(const QString& password, const QByteArray& salt) {
    const QByteArray pass = password.toUtf8();
    QByteArray key(32, '\0');
    if (PKCS5_PBKDF2_HMAC(pass.constData(), static_cast<int>(pass.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()),
                          kIterations, EVP_sha256(), 32, reinterpret_cast<unsigned char*>(key.data())) != 1)
        throw std::runtime_error("key derivation failed");
    return key;
}

QString CryptoHelper::encrypt(const QByteArray& plain, const QString& password) {
    return QString::fromLatin1(encryptToBytes(plain, password));
}

QByteArray CryptoHelper::encryptToBytes(const QByteArray& plain, const QString& password) {
    const QByteArray salt = randomBytes(kSaltSize);
    const QByteArray iv = randomBytes(kIvSize);
    const QByteArray key = deriveKey(password, salt);
    QByteArray out;
    out.reserve(kSaltSize + kIvSize + plain.size() + 16);
    out.append(salt).append(iv);
    const qsizetype head = out.size();
    // Padding adds 1 to 16 bytes, hence the spare 16. For 20 plain bytes the buffer is 68 long,
    // Update and Final write 16 each, and the last resize cuts it to 64.
    out.resize(head + plain.size() + 16);
    auto* dst = reinterpret_cast<unsigned char*>(out.data() + head);
    CipherCtx c;
    int len1 = 0, len2 = 0;
    if (!c.ctx ||
        EVP_EncryptInit_ex(c.ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(iv.constData())) != 1 ||
        EVP_EncryptUpdate(c.ctx, dst, &len1, reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(c.ctx, dst + len1, &len2) != 1)
        throw std::runtime_error(lastOpenSslError("encryption failed"));
    out.resize(head + len1 + len2);
    return out.toBase64();
}

QByteArray CryptoHelper::decrypt(const QString& envelope, const QString& password) {
    for (const QChar ch : envelope)
        if (ch.unicode() > 0x7f) throw std::runtime_error("Invalid Base64 text: non-ASCII character");
    const auto decoded = QByteArray::fromBase64Encoding(envelope.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw std::runtime_error("Invalid Base64 text");
    const QByteArray& bytes = decoded.decoded;
    // At least one byte must follow the salt and IV, so 33 is the smallest size accepted; a
    // partial block passes here and fails in Final.
    if (bytes.size() < kSaltSize + kIvSize + 1) throw std::runtime_error("密文数据太短");
    const QByteArray salt = bytes.left(kSaltSize);
    const QByteArray iv = bytes.mid(kSaltSize, kIvSize);
    const QByteArray key = deriveKey(password, salt);
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.constData() + kSaltSize + kIvSize);
    const int srcLen = static_cast<int>(bytes.size() - kSaltSize - kIvSize);
    // For a 64-byte envelope srcLen is 32: Update writes 16 and holds back the last block, Final
    // strips 12 bytes of padding and writes 4, which gives 20 plain bytes.
    QByteArray out(srcLen + 16, '\0');
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    CipherCtx c;
    int len1 = 0, len2 = 0;
    // Drops errors left by earlier OpenSSL calls on this thread, so that the message below names
    // this failure.
    ERR_clear_error();
    if (!c.ctx ||
        EVP_DecryptInit_ex(c.ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(iv.constData())) != 1 ||
        EVP_DecryptUpdate(c.ctx, dst, &len1, src, srcLen) != 1 || EVP_DecryptFinal_ex(c.ctx, dst + len1, &len2) != 1) {
        throw std::runtime_error(std::string("解密失败（密码错误或数据损坏）: ") + lastOpenSslError("bad decrypt"));
    }
    out.resize(len1 + len2);
    return out;
}

QString CryptoHelper::decryptOrPassthrough(const QString& text, const QString& password) {
    if (password.isEmpty()) return text;
    try {
        return QString::fromUtf8(decrypt(text, password));
    } catch (const std::exception&) {
        return text;
    }
}

// Plain functions handing a ready task back: the inputs are copied into the work before any
// coroutine frame exists.
QCoro::Task<QString> CryptoHelper::encryptAsync(QByteArray plain, QString password) {
    return off_loop::run([plain, password] { return encrypt(plain, password); });
}

QCoro::Task<QByteArray> CryptoHelper::decryptAsync(QString envelope, QString password) {
    return off_loop::run([envelope, password] { return decrypt(envelope, password); });
}

namespace {

QMutex& localMutex() {
    static QMutex m;
    return m;
}

// Read and written only with localMutex held. That mutex is not recursive, so a function holding
// it must not call another that locks it.
QString& heldPassword() {
    static QString held;
    return held;
}

}  // namespace

void CryptoHelper::resetForTesting() {
    QMutexLocker lock(&localMutex());
    heldPassword().clear();
}

void CryptoHelper::forgetLocalFilePassword() {
    // Both copies go under one lock: a held one left behind would still be handed out, and a
    // stored one would be loaded again.
    QMutexLocker lock(&localMutex());
    heldPassword().clear();
    Preferences::instance().remove(kSecretKey);
}

QString CryptoHelper::localFilePassword() {
    // Kept locked through the creation as well, so that two first callers cannot make different
    // passwords.
    QMutexLocker lock(&localMutex());
    QString& held = heldPassword();
    if (!held.isEmpty()) return held;
    auto& prefs = Preferences::instance();
    if (const auto stored = prefs.getProtected(kSecretKey); stored && !stored->isEmpty()) {
        held = *stored;
        return held;
    }
    // The 32 random bytes become 44 Base64 characters.
    const QString fresh = QString::fromLatin1(randomBytes(32).toBase64());
    prefs.setProtected(kSecretKey, fresh);
    // Files enveloped under an earlier password no longer open; the next cache save must
    // write its file anew rather than trust a matching digest.
    prefs.remove(kCacheHashKey);
    held = fresh;
    return held;
}
