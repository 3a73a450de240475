#pragma once
// The client's one place per user and data folder: the first start holds it for the whole
// life of its process (the system frees it when the process ends, however it ends), and a
// later start finds it taken and hands its command line to the holder. Linux keeps a lock
// file and a local socket in the data folder, so every start on one folder meets the same
// place whatever login session it comes from; Windows a named mutex and a named pipe in the
// user's session. No Qt here: the Windows side is plain Win32.
#include <functional>
#include <memory>
#include <string>

namespace instance_lock {

// What a later start may hand over; more is cut off.
constexpr size_t kMaxMessageBytes = 64 * 1024;

enum class Place {
    ours,      // this process holds it now
    taken,     // another process holds it
    unusable,  // it cannot be set up in the data folder (the reason says why)
};

class InstanceLock {
public:
    virtual ~InstanceLock() = default;
    // Claims the place. On Windows a place the system cannot make counts as ours: nothing of
    // it lives in the data folder, so nothing stops the client from working there.
    virtual Place acquire(std::string* reason = nullptr) = 0;
    // In the holder: takes the messages of later starts until destroyed; `onMessage` may run
    // on any thread. False when nothing could be opened for them.
    virtual bool listen(std::function<void(std::string)> onMessage) = 0;
    // In a later start: hands the message to the holder, trying again while the holder is not
    // listening yet; false when none took it within the time.
    virtual bool sendToHolder(const std::string& message, int timeoutMs) = 0;
};

// The place for the data folder `folder` (UTF-8, which must exist): in that folder on Linux,
// named by `key` (letters and digits, the same for every start on the folder) on Windows.
std::unique_ptr<InstanceLock> make(const std::string& key, const std::string& folder);

}  // namespace instance_lock
