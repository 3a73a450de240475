#pragma once
// The client's one place per user and data folder: the first start holds it for the whole
// life of its process (the system frees it when the process ends, however it ends), and a
// later start finds it taken and hands its command line to the holder. Linux keeps a lock
// file in the data folder and a local socket in the user's runtime folder; Windows a named
// mutex and a named pipe in the user's session. No Qt here: the Windows side is plain Win32.
#include <functional>
#include <memory>
#include <string>

namespace instance_lock {

// What a later start may hand over; more is cut off.
constexpr size_t kMaxMessageBytes = 64 * 1024;

class InstanceLock {
public:
    virtual ~InstanceLock() = default;
    // True when this process now holds the place, false when another process does. A place
    // that cannot be set up at all counts as held: it must never keep the client from starting.
    virtual bool acquire() = 0;
    // In the holder: takes the messages of later starts until destroyed; `onMessage` may run
    // on any thread. False when nothing could be opened for them.
    virtual bool listen(std::function<void(std::string)> onMessage) = 0;
    // In a later start: hands the message to the holder, trying again while the holder is not
    // listening yet; false when none took it within the time.
    virtual bool sendToHolder(const std::string& message, int timeoutMs) = 0;
};

// The place named by `key` (letters and digits, the same for every start on one data
// folder) for the data folder `folder` (UTF-8).
std::unique_ptr<InstanceLock> make(const std::string& key, const std::string& folder);

}  // namespace instance_lock
