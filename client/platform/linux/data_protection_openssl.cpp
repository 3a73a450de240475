// Data protection where the system offers none to a desktop program: AES-256-GCM under a
// random per-user key kept in its own owner-only file. The key file is created on first use;
// losing it makes every protected value unreadable, which callers treat as absent.
#include "platform/atomic_file.h"
#include "platform/data_protection.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <mutex>

namespace data_protection {
namespace {

constexpr char kVersion = 0x01;
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

class OpenSslProtector final : public Protector {
public:
    explicit OpenSslProtector(const std::filesystem::path& dataDir)
        : m_keyPath(QString::fromStdU16String((dataDir / kKeyFileName).u16string())) {}

    std::optional<std::string> protect(std::string_view plain) override {
        const auto key = loadKey(true);
        if (!key) return std::nullopt;
        std::string out(1 + kNonceSize + plain.size() + kTagSize, '\0');
        out[0] = kVersion;
        auto* nonce = reinterpret_cast<unsigned char*>(out.data() + 1);
        if (RAND_bytes(nonce, kNonceSize) != 1) return std::nullopt;
        CipherCtx c;
        int len = 0;
        auto* body = nonce + kNonceSize;
        if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
            EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key->data()), nonce) !=
                1 ||
            EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(out.data()), 1) != 1 ||
            EVP_EncryptUpdate(c.ctx, body, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                              static_cast<int>(plain.size())) != 1 ||
            EVP_EncryptFinal_ex(c.ctx, body + len, &len) != 1 ||
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, body + plain.size()) != 1)
            return std::nullopt;
        return out;
    }

    std::optional<std::string> unprotect(std::string_view blob) override {
        if (blob.size() < 1 + kNonceSize + kTagSize || blob[0] != kVersion) return std::nullopt;
        const auto key = loadKey(false);
        if (!key) return std::nullopt;
        const auto* nonce = reinterpret_cast<const unsigned char*>(blob.data() + 1);
        const auto* body = nonce + kNonceSize;
        const size_t bodySize = blob.size() - 1 - kNonceSize - kTagSize;
        std::string tag(blob.substr(blob.size() - kTagSize));
        std::string out(bodySize, '\0');
        CipherCtx c;
        int len = 0;
        auto* dst = reinterpret_cast<unsigned char*>(out.data());
        if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
            EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key->data()), nonce) !=
                1 ||
            EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(blob.data()), 1) != 1 ||
            EVP_DecryptUpdate(c.ctx, dst, &len, body, static_cast<int>(bodySize)) != 1 ||
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
            EVP_DecryptFinal_ex(c.ctx, dst + len, &len) != 1)
            return std::nullopt;
        return out;
    }

private:
    // The key, read once; created when `create` is set and there is no usable key file.
    std::optional<QByteArray> loadKey(bool create) {
        std::lock_guard lock(m_mutex);
        if (!m_key.isEmpty()) return m_key;
        QFile file(m_keyPath);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.read(kKeySize + 1);
            if (bytes.size() == kKeySize) return m_key = bytes;
        }
        if (!create) return std::nullopt;
        // No key, or a damaged one: values under it are lost either way, so a fresh key is
        // the only way to protect anything again.
        QByteArray fresh(kKeySize, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char*>(fresh.data()), kKeySize) != 1) return std::nullopt;
        if (!atomic_file::writeFile(m_keyPath, fresh, atomic_file::Access::ownerOnly)) return std::nullopt;
        return m_key = fresh;
    }

    const QString m_keyPath;
    std::mutex m_mutex;
    QByteArray m_key;
};

}  // namespace

std::unique_ptr<Protector> makeSystemProtector(const std::filesystem::path& dataDir) {
    return std::make_unique<OpenSslProtector>(dataDir);
}

}  // namespace data_protection
