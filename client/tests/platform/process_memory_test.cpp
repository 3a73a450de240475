// The private memory of a process is what it wrote, and handing back the allocator's free
// heap lowers it; pages of files, read or written, are no part of it.
#include "platform/process_memory.h"

#include <QCoreApplication>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t kMb = 1024 * 1024;

std::uint64_t privateBytes() {
    const auto usage = process_memory::usageOfThisProcess();
    EXPECT_TRUE(usage.has_value());
    return usage ? usage->privateBytes : 0;
}

// Each case maps 32 MB and touches all of it; whether the process's private memory grows by
// it. The file's pages are dirty in the file cache while the test runs (just written, not yet
// written back): they are still the file's, not the process's.
TEST(ProcessMemory, WrittenPagesCountAndPagesOfFilesDoNot) {
    constexpr std::size_t kSize = 32 * kMb;
    const QByteArray contents(qsizetype(kSize), 'x');
    struct Case {
        const char* what;
        bool counts;
        // The mapping, touched; MAP_FAILED when it could not be made.
        void* (*map)(int fileHandle);
    };
    const Case cases[] = {
        {"a file just written, read through a mapping", false,
         [](int fd) {
             void* at = ::mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE, fd, 0);
             long sum = 0;
             if (at != MAP_FAILED)
                 for (std::size_t i = 0; i < kSize; i += 4096) sum += static_cast<const char*>(at)[i];
             EXPECT_EQ(sum, long(kSize / 4096) * 'x');
             return at;
         }},
        {"a file written through a shared mapping", false,
         [](int fd) {
             void* at = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
             if (at != MAP_FAILED) std::memset(at, 'y', kSize);
             return at;
         }},
        {"anonymous memory written", true,
         [](int) {
             void* at = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             if (at != MAP_FAILED) std::memset(at, 1, kSize);
             return at;
         }},
        {"shared memory of its own written", true,
         [](int) {
             const int fd = ::memfd_create("process_memory_test", MFD_CLOEXEC);
             if (fd < 0 || ::ftruncate(fd, off_t(kSize)) != 0) return MAP_FAILED;
             void* at = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
             ::close(fd);
             if (at != MAP_FAILED) std::memset(at, 1, kSize);
             return at;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryFile file;
        ASSERT_TRUE(file.open());
        ASSERT_EQ(file.write(contents), qint64(kSize));
        ASSERT_TRUE(file.flush());
        const std::uint64_t before = privateBytes();
        void* mapped = c.map(file.handle());
        ASSERT_NE(mapped, MAP_FAILED);
        const std::uint64_t after = privateBytes();
        if (c.counts) EXPECT_GE(after, before + 30 * kMb);
        else EXPECT_LT(after, before + 4 * kMb);
        ::munmap(mapped, kSize);
    }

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
