/*
 * Lets one process per key and session hold a named mutex and receive messages from later starts
 * over a pipe. The holder calls acquire and then listen, which starts a thread serving one
 * connection after another; a start that gets taken from acquire can use sendToHolder. The
 * thread's pipe waits also watch a stop event, which the destructor sets before it joins the
 * thread and closes the handles. The message callback runs on that thread, so while it runs no
 * other message is read.
 */
#include "platform/instance_lock.h"

#include <windows.h>

#include <thread>

namespace instance_lock {
namespace {

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

// A mutex in the session's namespace, which the system drops with the last handle (so with
// the process, however it ends), and a pipe that takes one later start at a time. The pipe
// rejects remote clients and must be the first of its name, so nobody can sit in its place.
class WindowsInstanceLock final : public InstanceLock {
public:
    explicit WindowsInstanceLock(const std::string& key)
        : m_mutexName(L"Local\\tovra-" + widen(key)), m_pipeName(L"\\\\.\\pipe\\tovra-" + widen(key)) {}

    ~WindowsInstanceLock() override {
        if (m_listener.joinable()) {
            SetEvent(m_stop);
            m_listener.join();
        }
        if (m_stop) CloseHandle(m_stop);
        if (m_mutex) CloseHandle(m_mutex);
    }

    Place acquire(std::string* /*reason*/) override {
        m_mutex = CreateMutexW(nullptr, FALSE, m_mutexName.c_str());
        // A mutex that cannot be created does not stop the start: the place counts as ours, with
        // no handle held.
        if (!m_mutex) return Place::ours;
        // CreateMutexW also succeeds for an existing name, and only the last error tells the
        // difference. The extra handle is then closed, as it would keep the mutex alive after the
        // holder has ended.
        if (GetLastError() != ERROR_ALREADY_EXISTS) return Place::ours;
        CloseHandle(m_mutex);
        m_mutex = nullptr;
        return Place::taken;
    }

    bool listen(std::function<void(std::string)> onMessage) override {
        // Manual reset keeps the event signalled, so the later checks in serve still see a stop
        // that ended a wait.
        m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!m_stop) return false;
        // The pipe is created before the thread starts, so the caller learns of a failure and
        // senders can connect once listen returns.
        HANDLE first = openPipe(true);
        if (first == INVALID_HANDLE_VALUE) return false;
        m_listener = std::thread([this, first, onMessage = std::move(onMessage)] { serve(first, onMessage); });
        return true;
    }

    bool sendToHolder(const std::string& message, int timeoutMs) override {
        // The deadline is tested after each try, so a zero or negative timeout still makes one
        // attempt.
        const ULONGLONG until = GetTickCount64() + ULONGLONG(timeoutMs > 0 ? timeoutMs : 0);
        do {
            HANDLE pipe = CreateFileW(m_pipeName.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (pipe != INVALID_HANDLE_VALUE) {
                DWORD written = 0;
                const BOOL ok = WriteFile(pipe, message.data(), DWORD(message.size()), &written, nullptr) &&
                                written == message.size();
                // Returns once the holder has read everything.
                if (ok) FlushFileBuffers(pipe);
                CloseHandle(pipe);
                return ok;
            }
            // Busy with another start, or not listening yet: the pipe comes a moment after the mutex.
            if (GetLastError() == ERROR_PIPE_BUSY) WaitNamedPipeW(m_pipeName.c_str(), 200);
            else Sleep(50);
        } while (GetTickCount64() < until);
        return false;
    }

private:
    HANDLE openPipe(bool first) const {
        // Overlapped mode lets a connect or read be waited for together with the stop event; a
        // blocking call would hold up the join in the destructor.
        return CreateNamedPipeW(
            m_pipeName.c_str(),
            PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, DWORD(kMaxMessageBytes),
            0, nullptr);
    }

    // False when the stop was asked for while waiting.
    bool wait(HANDLE pipe, OVERLAPPED& overlapped, BOOL started, DWORD* transferred) const {
        if (!started) {
            const DWORD error = GetLastError();
            // A client that connected before ConnectNamedPipe was called is reported this way, and
            // no event follows, so waiting would hang.
            if (error == ERROR_PIPE_CONNECTED) return true;
            if (error != ERROR_IO_PENDING) return false;
        }
        const HANDLE events[2] = {overlapped.hEvent, m_stop};
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
            CancelIo(pipe);
            // The system may use overlapped and the read buffer until the cancelled operation has
            // ended. Both lie on the stack of serve, so its end is awaited before returning.
            GetOverlappedResult(pipe, &overlapped, transferred, TRUE);
            return false;
        }
        return GetOverlappedResult(pipe, &overlapped, transferred, FALSE) != 0;
    }

    void serve(HANDLE pipe, const std::function<void(std::string)>& onMessage) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        while (pipe != INVALID_HANDLE_VALUE && overlapped.hEvent) {
            ResetEvent(overlapped.hEvent);
            DWORD transferred = 0;
            if (!wait(pipe, overlapped, ConnectNamedPipe(pipe, &overlapped), &transferred)) {
                if (WaitForSingleObject(m_stop, 0) == WAIT_OBJECT_0) break;
                // The pause keeps a connect that fails again and again from spinning.
                Sleep(50);
            } else {
                std::string message;
                char buffer[4096];
                bool whole = true;
                for (;;) {
                    ResetEvent(overlapped.hEvent);
                    transferred = 0;
                    const BOOL started = ReadFile(pipe, buffer, sizeof buffer, nullptr, &overlapped);
                    // The message carries no length: the sender closing its end makes the read
                    // fail, and that marks the end. A message of 10000 bytes takes at least three
                    // reads of up to 4096.
                    if (!wait(pipe, overlapped, started, &transferred) || transferred == 0) break;
                    message.append(buffer, transferred);
                    // Exactly kMaxMessageBytes is still accepted; a longer message is dropped as a
                    // whole, not cut.
                    if (message.size() > kMaxMessageBytes) {
                        whole = false;
                        break;
                    }
                }
                // A stop also ends the reading loop and may leave half a message, so it is tested
                // before delivery. A client that closes without writing delivers an empty message.
                if (WaitForSingleObject(m_stop, 0) == WAIT_OBJECT_0) break;
                if (whole) onMessage(std::move(message));
            }
            // The only pipe instance must be disconnected before it can accept the next client.
            DisconnectNamedPipe(pipe);
        }
        if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
        if (overlapped.hEvent) CloseHandle(overlapped.hEvent);
    }

    std::wstring m_mutexName;
    std::wstring m_pipeName;
    HANDLE m_mutex = nullptr;
    HANDLE m_stop = nullptr;
    std::thread m_listener;
};

}  // namespace

std::unique_ptr<InstanceLock> make(const std::string& key, const std::string& folder) {
    (void)folder;
    return std::make_unique<WindowsInstanceLock>(key);
}

}  // namespace instance_lock
