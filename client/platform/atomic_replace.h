#pragma once
// The system half of the client's one way to write a file (atomic_file.h is the half its
// callers use): the bytes go to a new file beside the target, which is synced and then
// renamed over it. Every step is checked, so a full disk, a size limit or an I/O error ends
// the write with the old file whole and says which step failed. Plain C++ so that the Win32
// implementation builds without Qt.
#include <filesystem>
#include <string>
#include <string_view>

namespace atomic_replace {

struct Options {
    // Readable and writable by the owner only, from the first byte on. Otherwise a new file
    // gets the usual permissions and a replaced one keeps its own.
    bool ownerOnly = true;
    // When set, the file being replaced stays under this name (replacing what was there), a
    // copy of its own that the new content never touches. Nothing is kept when there was no
    // file to replace.
    std::filesystem::path keepPreviousAs;
};

// True once the target holds `data` and the rename has reached the disk. False with the
// failed step and the system's reason in `error`; the target is then as it was (the kept
// copy may hold it already) and no temporary file is left behind. The folder must exist.
bool replace(const std::filesystem::path& target, std::string_view data, const Options& options,
             std::string* error = nullptr);

}  // namespace atomic_replace
