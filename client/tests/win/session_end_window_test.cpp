// The session-end window under Wine: a hidden top-level window of the process, as Windows
// lists the windows it tells of the session's end; the answer to WM_ENDSESSION comes only
// once the handler has run, and a session end that is called off runs nothing.
#include "platform/windows/session_end_window.h"
#include "session_end_search.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(WinSessionEndWindow, AnswersTheEndOnlyOnceTheHandlerHasRun) {
    std::mutex lock;
    std::vector<std::string> told;
    std::atomic<HWND> window{nullptr};
    std::atomic<DWORD> thread{0};
    // The window's thread has tried to make it (Wine under load takes seconds for it).
    std::atomic<bool> tried{false};
    // The window's thread runs a message loop, as the client's event loop does.
    std::thread owner([&] {
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, for the quit
        thread = GetCurrentThreadId();
        window = static_cast<HWND>(win_session_end::createWindow([&](const char* reason) {
            Sleep(300);  // the clean exit's work, done before the answer
            const std::lock_guard<std::mutex> hold(lock);
            told.emplace_back(reason);
        }));
        tried = true;
        if (!window) return;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    });
    struct StopLoop {
        std::thread& owner;
        std::atomic<DWORD>& id;
        ~StopLoop() {
            while (!id) Sleep(1);
            PostThreadMessageW(id, WM_QUIT, 0, 0);
            owner.join();
        }
    } stop{owner, thread};
    // Only a hang guard: the thread says when it is done trying.
    for (int i = 0; i < 6000 && !tried; ++i) Sleep(10);
    ASSERT_NE(window.load(), nullptr);
    EXPECT_EQ(win_test::sessionEndWindowOf(GetCurrentProcessId()), window.load());
    EXPECT_FALSE(IsWindowVisible(window));

    struct Case {
        const char* name;
        WPARAM ends;
        LPARAM flags;
        const char* reason;  // nullptr: nothing runs
    } cases[] = {
        {"log-off", TRUE, ENDSESSION_LOGOFF, "log-off"},
        {"shut-down", TRUE, 0, "shut-down"},
        {"called off", FALSE, ENDSESSION_LOGOFF, nullptr},
    };
    for (const auto& c : cases) {
        {
            const std::lock_guard<std::mutex> hold(lock);
            told.clear();
        }
        DWORD_PTR answer = 0;
        ASSERT_TRUE(SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, c.flags, SMTO_BLOCK, 5000, &answer)) << c.name;
        EXPECT_EQ(answer, DWORD_PTR(TRUE)) << c.name << ": the session's end is never refused";
        const ULONGLONG sent = GetTickCount64();
        ASSERT_TRUE(SendMessageTimeoutW(window, WM_ENDSESSION, c.ends, c.flags, SMTO_BLOCK, 5000, &answer)) << c.name;
        const ULONGLONG took = GetTickCount64() - sent;
        const std::lock_guard<std::mutex> hold(lock);
        if (c.reason) {
            EXPECT_GE(took, 290u) << c.name << ": answered before the handler ended";
            EXPECT_EQ(told, std::vector<std::string>{c.reason}) << c.name;
        } else {
            EXPECT_TRUE(told.empty()) << c.name;
        }
    }
}

}  // namespace
