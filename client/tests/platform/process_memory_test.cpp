// The private memory of a process is what it wrote, and handing back the allocator's free
// heap lowers it; pages of a file it only read are no part of it.
#include "platform/process_memory.h"

#include <QCoreApplication>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/mman.h>

namespace {

constexpr std::uint64_t kMb = 1024 * 1024;

std::uint64_t privateBytes() {
    const auto usage = process_memory::usageOfThisProcess();
    EXPECT_TRUE(usage.has_value());
    return usage ? usage->privateBytes : 0;
}

TEST(ProcessMemory, WrittenPagesCountAndPagesOfAFileReadDoNot) {
    // A file of 32 MB read through a mapping: resident, but the file cache's, not ours.
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.resize(qint64(32 * kMb)));
    auto* mapped = static_cast<const char*>(::mmap(nullptr, 32 * kMb, PROT_READ, MAP_PRIVATE, file.handle(), 0));
    ASSERT_NE(mapped, MAP_FAILED);
    const std::uint64_t before = privateBytes();
    long sum = 0;
    for (std::size_t i = 0; i < 32 * kMb; i += 4096) sum += mapped[i];
    EXPECT_EQ(sum, 0);
    EXPECT_LT(privateBytes(), before + 4 * kMb);
    ::munmap(const_cast<char*>(mapped), 32 * kMb);

    // 32 MB written: all of it is the process's own.
    auto* written =
        static_cast<char*>(::mmap(nullptr, 32 * kMb, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(written, MAP_FAILED);
    const std::uint64_t beforeWrite = privateBytes();
    std::memset(written, 1, 32 * kMb);
    EXPECT_GE(privateBytes(), beforeWrite + 30 * kMb);
    ::munmap(written, 32 * kMb);

    const auto usage = process_memory::usageOfThisProcess();
    ASSERT_TRUE(usage);
    ASSERT_TRUE(usage->proportionalBytes.has_value());
    EXPECT_GT(*usage->proportionalBytes, 0u);
    EXPECT_FALSE(process_memory::usageOf(-1).has_value());
}

// Small blocks freed stay with the allocator until it is asked to hand them back.
TEST(ProcessMemory, TheFreeHeapGoesBack) {
    std::vector<char*> blocks;
    for (std::size_t i = 0; i < 32 * kMb / 512; ++i) {
        auto* block = static_cast<char*>(std::malloc(512));
        std::memset(block, 1, 512);
        blocks.push_back(block);
    }
    // The last block stays, so the freed ones are not at the heap's end, which free() trims
    // by itself.
    for (std::size_t i = 0; i + 1 < blocks.size(); ++i) std::free(blocks[i]);
    const std::uint64_t held = privateBytes();
    process_memory::releaseFreeHeap();
    EXPECT_LE(privateBytes() + 24 * kMb, held);
    std::free(blocks.back());
}

}  // namespace
