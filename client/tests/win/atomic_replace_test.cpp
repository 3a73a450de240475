// The Win32 atomic write under Wine: whole replacement, the replaced version kept beside it,
// and a failed step that leaves the old file whole and no temporary file behind.
#include "platform/atomic_replace.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class WinAtomicReplace : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                (L"tovra-atomic-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()));
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return "<missing>";
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::wstring> names() const {
        std::vector<std::wstring> out;
        for (const auto& entry : fs::directory_iterator(m_dir)) out.push_back(entry.path().filename().wstring());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path m_dir;
};

TEST_F(WinAtomicReplace, ReplacesWholeAndKeepsTheReplacedVersion) {
    const fs::path target = m_dir / L"preferences.json";
    const fs::path kept = m_dir / L"preferences.json.last-good";
    atomic_replace::Options keep;
    keep.keepPreviousAs = kept;
    std::string error;
    // Nothing to keep the first time; a large write goes through as a small one does.
    ASSERT_TRUE(atomic_replace::replace(target, "v1", keep, &error)) << error;
    EXPECT_FALSE(fs::exists(kept));
    const std::string large(3 * 1024 * 1024, 'x');
    ASSERT_TRUE(atomic_replace::replace(target, large, keep, &error)) << error;
    EXPECT_EQ(read(kept), "v1");
    ASSERT_TRUE(atomic_replace::replace(target, "v3", keep, &error)) << error;
    EXPECT_EQ(read(target), "v3");
    EXPECT_EQ(read(kept), large);
    // Without a kept name the old version simply goes.
    ASSERT_TRUE(atomic_replace::replace(target, "v4", {}, &error)) << error;
    EXPECT_EQ(read(target), "v4");
    EXPECT_EQ(read(kept), large);
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"preferences.json", L"preferences.json.last-good"}));
}

TEST_F(WinAtomicReplace, AFailedStepLeavesTheOldFileWhole) {
    const fs::path target = m_dir / L"preferences.json";
    std::string error;
    ASSERT_TRUE(atomic_replace::replace(target, "old", {}, &error)) << error;
    struct Case {
        const char* name;
        fs::path target;
        fs::path kept;
    } cases[] = {
        // A folder under the target's name cannot be replaced by a file.
        {"the target is a folder", m_dir / L"held", {}},
        // Nor a folder under the kept name.
        {"the kept name is a folder", target, m_dir / L"held"},
        {"the folder is missing", m_dir / L"missing" / L"preferences.json", {}},
    };
    fs::create_directories(m_dir / L"held" / L"inside");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        atomic_replace::Options options;
        options.keepPreviousAs = c.kept;
        error.clear();
        EXPECT_FALSE(atomic_replace::replace(c.target, "new", options, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(read(target), "old");
        EXPECT_EQ(names(), (std::vector<std::wstring>{L"held", L"preferences.json"}));
    }
}

}  // namespace
