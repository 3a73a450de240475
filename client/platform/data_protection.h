#pragma once
// Data protection for credentials kept on disk: the system's per-user protection on Windows,
// an authenticated encryption under a per-user key file elsewhere. Plain C++ so that the
// Win32 implementation builds without Qt.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace data_protection {

class Protector {
public:
    virtual ~Protector() = default;
    // The protected form of the bytes; nothing when protection is not possible right now.
    virtual std::optional<std::string> protect(std::string_view plain) = 0;
    // The original bytes; nothing when the blob was not made by this user's protection or
    // was damaged. Never hands back anything that did not authenticate.
    virtual std::optional<std::string> unprotect(std::string_view blob) = 0;
};

// The file an implementation that needs a key keeps it in, inside the folder given below.
inline constexpr char kKeyFileName[] = "data_protection.key";

// The platform's own protection. The folder is where an implementation that needs a key file
// keeps it; the Windows one keeps nothing.
std::unique_ptr<Protector> makeSystemProtector(const std::filesystem::path& dataDir);

}  // namespace data_protection
