#include "platform/data_protection.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

TEST(WindowsDataProtection, RoundTripsInCurrentUserScope) {
    auto p = data_protection::makeSystemProtector({});
    const std::string values[] = {"tok_9f8e7d6c"s, "令牌 \0 \xff"s, std::string(100000, 'x'), ""s};
    for (const auto& value : values) {
        SCOPED_TRACE(value.substr(0, 16));
        const auto blob = p->protect(value);
        ASSERT_TRUE(blob);
        if (!value.empty()) {
            EXPECT_EQ(blob->find(value), std::string::npos);
        }
        EXPECT_EQ(p->unprotect(*blob), value);
        // A second instance (the next start) opens it as well.
        EXPECT_EQ(data_protection::makeSystemProtector({})->unprotect(*blob), value);
    }
}

TEST(WindowsDataProtection, RejectsWhatItDidNotMake) {
    auto p = data_protection::makeSystemProtector({});
    const std::string blob = *p->protect("credential");
    // Cut or foreign input. (Wine does not check the blob's signature, so single flipped bits
    // are Windows' own business and not tested here.)
    const std::string cases[] = {blob.substr(0, blob.size() / 2), "", "credential", std::string(blob.size(), '\0')};
    int index = 0;
    for (const auto& c : cases) EXPECT_EQ(p->unprotect(c), std::nullopt) << "case " << index++;
}
