// The store of a list's texts.
#include "models/node_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Texts that differ only where the store's quick comparison does not look (the middle of a
// text longer than 16 bytes), only in length, only in a byte of a short text, or not at all.
const std::vector<std::string> kTexts = {
    "a",
    "ab",
    "abc",
    "abcd",
    "abcde",
    "abcdefg",
    "abcdefgh",
    "abcdefgh12345678",
    "abcdefgh_x_12345678",
    "abcdefgh_y_12345678",
    "abcdefgh__x__12345678",
    "abcdefgh12345678abcdefgh12345678abcdefgh12345678abcdefgh1234567",
    "abcdefgh12345678abcdefgh12345678abcdefgh12345678abcdefgh1234568",
    std::string("a\0c", 3),
    std::string("a\0", 2),
    "www.microsoft.com",
    std::string(200, 'x'),
};

}  // namespace

// A list's store keeps one copy of each short text its records repeat, and every handle reads
// back exactly the text it was made from.
TEST(NodeTextStore, AListKeepsOneCopyOfWhatItRepeatsAndEveryTextAsItWas) {
    NodeTextStore store;
    std::vector<NodeText> handles;
    for (int round = 0; round < 2000; ++round)
        for (const std::string& text : kTexts) handles.push_back(store.text(text));
    for (size_t i = 0; i < handles.size(); ++i) ASSERT_EQ(handles[i].view(), kTexts[i % kTexts.size()]) << i;
    // The long text is kept each time, and the blocks that grow to 64 KB leave room not yet
    // filled; a copy of every short text each time would be some 600 KB more.
    EXPECT_LT(store.bytesHeld(), 2000u * 204u + 128u * 1024u);
}
