/*
 * Replaces a file by writing the new bytes to a side file, flushing and closing it, and then
 * moving it over the target, so a failure while writing leaves the old content untouched. When the
 * previous file is to be kept and a target exists, ReplaceFileW does the swap and the backup in
 * one call. Failures after the side file is created go through abandon, which deletes it and
 * reports the step with the system's error.
 */
#include "platform/atomic_replace.h"

#include <windows.h>

#include <atomic>

namespace atomic_replace {
namespace {

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Returns false in each case, so callers can return its result directly; a null error skips the
// message.
bool fail(std::string* error, const std::string& step, DWORD code) {
    if (!error) return false;
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring reason = text ? text : L"";
    if (text) LocalFree(text);
    while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L' '))
        reason.pop_back();
    *error = step + ": error " + std::to_string(code) + (reason.empty() ? "" : " (" + utf8(reason) + ")");
    return false;
}

// The target's own folder keeps the final move on one volume. Process id and counter keep writers
// apart: "a.json" in process 1234 gives "a.json.1234-0.tmp", then "a.json.1234-1.tmp".
std::wstring sideName(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    return (target.parent_path() / (target.filename().wstring() + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                    std::to_wstring(counter++) + L".tmp"))
        .wstring();
}

bool writeAll(HANDLE file, std::string_view data, DWORD* code) {
    while (!data.empty()) {
        // WriteFile takes a 32-bit length, so one call gets at most 1 GiB; 2.5 GiB needs at least
        // three calls.
        const DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : DWORD(data.size());
        DWORD written = 0;
        if (!WriteFile(file, data.data(), chunk, &written, nullptr)) {
            *code = GetLastError();
            return false;
        }
        // A successful write of zero bytes would otherwise repeat this loop forever.
        if (written == 0) {
            *code = ERROR_DISK_FULL;
            return false;
        }
        data.remove_prefix(written);
    }
    return true;
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

// The per-user folders the client writes in are private to the user already, so owner-only
// asks nothing more of a file here than the folder's own access list gives it.
bool replace(const std::filesystem::path& target, std::string_view data, const Options& options, std::string* error) {
    const std::wstring targetName = target.wstring();
    std::wstring side;
    HANDLE file = INVALID_HANDLE_VALUE;
    // CREATE_NEW refuses a name already in use, such as a leftover of an earlier process with the
    // same id. Each of the 16 tries takes the next counter value; another error ends the attempts
    // at once.
    for (int attempt = 0; file == INVALID_HANDLE_VALUE && attempt < 16; ++attempt) {
        side = sideName(target);
        file = CreateFileW(side.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            return fail(error, "create the temporary file", GetLastError());
    }
    if (file == INVALID_HANDLE_VALUE) return fail(error, "create the temporary file", ERROR_FILE_EXISTS);
    const auto abandon = [&](const std::string& step, DWORD code) {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        DeleteFileW(side.c_str());
        return fail(error, step, code);
    };
    DWORD code = 0;
    if (!writeAll(file, data, &code)) return abandon("write", code);
    if (!FlushFileBuffers(file)) return abandon("flush", GetLastError());
    // The side file was opened without sharing, so it must be closed before it can be moved. The
    // handle is marked invalid even if closing failed, so that abandon does not close it twice.
    const BOOL closed = CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    if (!closed) return abandon("close", GetLastError());

    // ReplaceFileW needs an existing target, so a first write takes the plain move and has nothing
    // to keep.
    if (options.keepPreviousAs.empty() || !exists(targetName)) {
        if (!MoveFileExW(side.c_str(), targetName.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return abandon("rename", GetLastError());
        return true;
    }
    const std::wstring kept = options.keepPreviousAs.wstring();
    if (ReplaceFileW(targetName.c_str(), side.c_str(), kept.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return true;
    code = GetLastError();
    if (code != ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) return abandon("replace", code);
    // The old file went to the kept name but the new one did not follow: finish the move, or
    // put the old file back where it was.
    if (MoveFileExW(side.c_str(), targetName.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    code = GetLastError();
    // TRUE makes the copy fail if the target exists, so it only fills an empty place. The error
    // code was read before, as this call may change it.
    CopyFileW(kept.c_str(), targetName.c_str(), TRUE);
    return abandon("replace", code);
}

}  // namespace atomic_replace
