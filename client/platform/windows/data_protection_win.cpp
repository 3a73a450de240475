// Windows data protection in current-user scope: what one user protects, only the same
// user on the same machine can open. No key file of our own.
#include "platform/data_protection.h"

#include <windows.h>
#include <wincrypt.h>

namespace data_protection {
namespace {

// Owns a buffer that the crypt calls allocate for the caller to free with LocalFree. It is wiped
// first because after unprotect it holds the plain text.
class LocalBlob {
public:
    ~LocalBlob() {
        if (blob.pbData) {
            SecureZeroMemory(blob.pbData, blob.cbData);
            LocalFree(blob.pbData);
        }
    }
    DATA_BLOB blob{0, nullptr};
};

// Borrows the bytes without a copy, so they must outlive the crypt call. The cast only fits the
// struct's non-const field.
DATA_BLOB input(std::string_view bytes) {
    DATA_BLOB in;
    in.cbData = static_cast<DWORD>(bytes.size());
    in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    return in;
}

class DpapiProtector final : public Protector {
public:
    std::optional<std::string> protect(std::string_view plain) override {
        // The blob's length is a 32-bit DWORD; a longer input would be cut short by the cast in
        // input().
        if (plain.size() > MAXDWORD) return std::nullopt;
        DATA_BLOB in = input(plain);
        LocalBlob out;
        // With the prompt forbidden, a call that would need one fails and gives nullopt.
        if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
            return std::nullopt;
        return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
    }

    std::optional<std::string> unprotect(std::string_view blob) override {
        if (blob.empty() || blob.size() > MAXDWORD) return std::nullopt;
        DATA_BLOB in = input(blob);
        LocalBlob out;
        if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
            return std::nullopt;
        return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
    }
};

}  // namespace

// The folder is ignored, because Windows itself manages the keys.
std::unique_ptr<Protector> makeSystemProtector(const std::filesystem::path&) {
    return std::make_unique<DpapiProtector>();
}

}  // namespace data_protection
