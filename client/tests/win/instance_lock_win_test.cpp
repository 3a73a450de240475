// The client's one place per data folder under Wine: the named mutex and pipe, the hand-over
// of a later start's command line, and the place coming free with its holder.
#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::string uniqueKey(const char* name) {
    return std::string(name) + std::to_string(GetCurrentProcessId()) + std::to_string(GetTickCount64());
}

// What the holder heard, from whichever thread the lock calls back on.
struct Heard {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> messages;

    void add(std::string message) {
        std::lock_guard lock(mutex);
        messages.push_back(std::move(message));
        changed.notify_all();
    }
    bool waitFor(size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return messages.size() >= count; });
    }
};

TEST(WinInstanceLock, ALaterStartFindsThePlaceTakenAndHandsItsMessageOver) {
    const std::string key = uniqueKey("handover");
    auto holder = instance_lock::make(key, "C:\\data");
    ASSERT_EQ(holder->acquire(), instance_lock::Place::ours);
    Heard heard;
    ASSERT_TRUE(holder->listen([&](std::string message) { heard.add(std::move(message)); }));

    // Two later starts one after another, each with its own command line, the second one in
    // a script the pipe carries as bytes.
    const std::vector<std::string> sent = {"[\"--show\"]", "[\"\xe6\x89\x93\xe5\xbc\x80\", \"--silent\"]"};
    for (const std::string& message : sent) {
        auto later = instance_lock::make(key, "C:\\data");
        EXPECT_EQ(later->acquire(), instance_lock::Place::taken);
        EXPECT_TRUE(later->sendToHolder(message, 3000));
    }
    ASSERT_TRUE(heard.waitFor(sent.size()));
    EXPECT_EQ(heard.messages, sent);

    // Another data folder has a place of its own.
    auto other = instance_lock::make(uniqueKey("other"), "C:\\elsewhere");
    EXPECT_EQ(other->acquire(), instance_lock::Place::ours);
}

TEST(WinInstanceLock, ThePlaceComesFreeWithItsHolderAndNobodyAnswersMeanwhile) {
    const std::string key = uniqueKey("free");
    {
        auto holder = instance_lock::make(key, "C:\\data");
        ASSERT_EQ(holder->acquire(), instance_lock::Place::ours);
        // A holder that never listens: a later start gives up within its time.
        auto later = instance_lock::make(key, "C:\\data");
        EXPECT_EQ(later->acquire(), instance_lock::Place::taken);
        const ULONGLONG start = GetTickCount64();
        EXPECT_FALSE(later->sendToHolder("[]", 300));
        EXPECT_LT(GetTickCount64() - start, 30000u);  // stops only a hang
    }
    auto next = instance_lock::make(key, "C:\\data");
    EXPECT_EQ(next->acquire(), instance_lock::Place::ours);
}

TEST(WinInstanceLock, AMessageOverTheLimitIsNotDelivered) {
    const std::string key = uniqueKey("limit");
    auto holder = instance_lock::make(key, "C:\\data");
    ASSERT_EQ(holder->acquire(), instance_lock::Place::ours);
    Heard heard;
    ASSERT_TRUE(holder->listen([&](std::string message) { heard.add(std::move(message)); }));
    auto later = instance_lock::make(key, "C:\\data");
    ASSERT_EQ(later->acquire(), instance_lock::Place::taken);
    later->sendToHolder(std::string(instance_lock::kMaxMessageBytes + 10, 'x'), 3000);
    // The holder still serves the next start.
    auto next = instance_lock::make(key, "C:\\data");
    EXPECT_TRUE(next->sendToHolder("[\"--show\"]", 3000));
    ASSERT_TRUE(heard.waitFor(1));
    EXPECT_EQ(heard.messages, std::vector<std::string>{"[\"--show\"]"});
}

}  // namespace
