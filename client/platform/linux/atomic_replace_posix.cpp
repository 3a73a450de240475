#include "platform/atomic_replace.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace atomic_replace {
namespace {

bool fail(std::string* error, const std::string& step, int code) {
    if (error) *error = step + ": " + std::strerror(code);
    return false;
}

// Where a file system cannot sync a kind of file at all, there is nothing more to wait for.
bool syncUnsupported(int code) { return code == EINVAL || code == ENOTSUP || code == EOPNOTSUPP; }

// A name beside the target that no other writer picks (the file is created exclusively, so
// a clash is only a retry).
std::filesystem::path sideName(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    thread_local std::minstd_rand noise(std::random_device{}());
    return target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "-" +
                                   std::to_string(counter++) + "-" + std::to_string(noise() % 1000000) + ".tmp");
}

bool writeAll(int fd, std::string_view data, int* code) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            *code = errno;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool readAll(const std::filesystem::path& path, std::string* out, int* code) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *code = errno;
        return false;
    }
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) *code = errno;
        if (n <= 0) {
            ::close(fd);
            return n == 0;
        }
        out->append(buffer, static_cast<size_t>(n));
    }
}

// A rename is only as durable as the folder entry that records it.
bool syncFolder(const std::filesystem::path& folder, int* code) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // A folder one may write in but not list cannot be opened to sync; the rename stands.
        if (errno == EACCES) return true;
        *code = errno;
        return false;
    }
    const bool synced = ::fsync(fd) == 0 || syncUnsupported(errno);
    if (!synced) *code = errno;
    ::close(fd);
    return synced;
}

// The file being replaced, under the kept name: a second name for the same bytes, so nothing
// is written, or a copy where the file system has no second names.
bool keepPrevious(const std::filesystem::path& target, const std::filesystem::path& keptAs, bool ownerOnly,
                  std::string* error) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) return errno == ENOENT || fail(error, "look at the old file", errno);
    const std::filesystem::path side = sideName(keptAs);
    if (::link(target.c_str(), side.c_str()) == 0) {
        if (::rename(side.c_str(), keptAs.c_str()) == 0) return true;
        const int code = errno;
        ::unlink(side.c_str());
        return fail(error, "keep the old file", code);
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK && errno != EXDEV)
        return fail(error, "keep the old file", errno);
    std::string bytes;
    int code = 0;
    if (!readAll(target, &bytes, &code)) return fail(error, "read the old file", code);
    Options copy;
    copy.ownerOnly = ownerOnly;
    std::string copyError;
    if (!replace(keptAs, bytes, copy, &copyError)) {
        if (error) *error = "keep the old file: " + copyError;
        return false;
    }
    return true;
}

}  // namespace

bool replace(const std::filesystem::path& target, std::string_view data, const Options& options, std::string* error) {
    struct stat old {};
    const bool hadTarget = ::stat(target.c_str(), &old) == 0;
    std::filesystem::path side;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        side = sideName(target);
        fd = ::open(side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.ownerOnly ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) return fail(error, "create the temporary file", errno);
    }
    if (fd < 0) return fail(error, "create the temporary file", EEXIST);
    const auto abandon = [&](const std::string& step, int code) {
        if (fd >= 0) ::close(fd);
        ::unlink(side.c_str());
        return fail(error, step, code);
    };
    // The mode is the file's before any byte reaches it: an older, wider target must not
    // lend its mode to a credential, and a replaced file keeps what its owner gave it.
    if (options.ownerOnly) {
        if (::fchmod(fd, 0600) != 0) return abandon("set the mode", errno);
    } else if (hadTarget && S_ISREG(old.st_mode)) {
        if (::fchmod(fd, old.st_mode & 07777) != 0) return abandon("set the mode", errno);
    }
    int code = 0;
    if (!writeAll(fd, data, &code)) return abandon("write", code);
    if (::fsync(fd) != 0 && !syncUnsupported(errno)) return abandon("sync", errno);
    // Some file systems (network ones) report a failed write only here.
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return abandon("close", errno);
    if (!options.keepPreviousAs.empty()) {
        std::string keepError;
        if (!keepPrevious(target, options.keepPreviousAs, options.ownerOnly, &keepError)) {
            ::unlink(side.c_str());
            if (error) *error = keepError;
            return false;
        }
    }
    if (::rename(side.c_str(), target.c_str()) != 0) return abandon("rename", errno);
    if (!syncFolder(target.parent_path(), &code)) return fail(error, "sync the folder", code);
    if (!options.keepPreviousAs.empty() && options.keepPreviousAs.parent_path() != target.parent_path() &&
        !syncFolder(options.keepPreviousAs.parent_path(), &code))
        return fail(error, "sync the folder of the old file", code);
    return true;
}

}  // namespace atomic_replace
