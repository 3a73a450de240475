#include "services/singbox/clash_secret.h"

#include <gtest/gtest.h>

TEST(ClashSecret, StableUntilRenewedAndRandom) {
    const QString first = clash_secret::current();
    EXPECT_EQ(first.size(), 48);
    EXPECT_EQ(clash_secret::current(), first);
    const QString second = clash_secret::renew();
    EXPECT_NE(second, first);
    EXPECT_EQ(clash_secret::current(), second);
}
