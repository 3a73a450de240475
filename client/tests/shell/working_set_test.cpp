// The hidden client's clean pages leave its resident set and come back intact on the next
// touch, while a page it wrote (copied on write, then made read-only, as relocated data is)
// keeps what was written.
#include "shell/working_set.h"

#include <QFile>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>

#include <cstring>

namespace {

// The resident kB of the mapping that starts at the address, from the process's own table.
long residentKb(const void* start) {
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) return -1;
    const QByteArray head = QByteArray::number(reinterpret_cast<quintptr>(start), 16) + '-';
    bool inside = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        if (line.startsWith(head)) inside = true;
        else if (inside && line.startsWith("Rss:")) return line.mid(4).trimmed().split(' ').constFirst().toLong();
    }
    return -1;
}

TEST(WorkingSet, CleanFilePagesLeaveAndComeBackWhileWrittenOnesStay) {
    constexpr size_t kSize = 64 * 4096;
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    QByteArray bytes(kSize, '\0');
    for (size_t i = 0; i < kSize; ++i) bytes[qsizetype(i)] = char('a' + i % 26);
    ASSERT_EQ(file.write(bytes), qint64(kSize));
    ASSERT_TRUE(file.flush());

    // Read-only code or data, touched once.
    auto* clean = static_cast<char*>(::mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE, file.handle(), 0));
    ASSERT_NE(clean, MAP_FAILED);
    // Relocated data: written through a private copy, then read-only.
    auto* written = static_cast<char*>(::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE, file.handle(), 0));
    ASSERT_NE(written, MAP_FAILED);
    std::memset(written, 'Z', kSize);
    ASSERT_EQ(::mprotect(written, kSize, PROT_READ), 0);
    long sum = 0;
    for (size_t i = 0; i < kSize; i += 4096) sum += clean[i];
    EXPECT_GT(sum, 0);
    EXPECT_EQ(residentKb(clean), long(kSize / 1024));

    EXPECT_GE(working_set::handBackCleanPages(), kSize);
    EXPECT_EQ(residentKb(clean), 0);
    EXPECT_EQ(residentKb(written), long(kSize / 1024));

    EXPECT_EQ(QByteArray(clean, kSize), bytes);
    EXPECT_EQ(QByteArray(written, kSize), QByteArray(kSize, 'Z'));
    ::munmap(clean, kSize);
    ::munmap(written, kSize);
}

}  // namespace
#endif
