/*
 * Checks how lists of pickable apps are built from two sources. Running processes come as CSV
 * text, which is reduced to unique names and then turned into sorted entries. Installed apps come
 * from the native channel, replaced here by a fake with set answers, and are cleaned up entry by
 * entry in the order received. One test reads the real process list of the machine instead.
 */
#include "services/app_list_service.h"

#include "support/await.h"
#include "support/fake_native_channel.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

using test_support::await;

namespace {

QStringList labels(const QList<PickableEntry>& entries) {
    QStringList out;
    for (const auto& e : entries) out << e.label;
    return out;
}

}  // namespace

// Ten rows give five names. The rows end in CRLF, LF or a lone CR, and explorer.exe is found only
// if the lone CR before it counts as a line end. The second svchost.exe adds nothing, and the
// blank, empty and unterminated names are dropped.
TEST(AppListService, ParsesTheProcessToolsCsv) {
    const QString csv = QStringLiteral(
        "\"svchost.exe\",\"1020\",\"Services\",\"0\",\"12,345 K\"\r\n"
        "\"svchost.exe\",\"1044\",\"Services\",\"0\",\"8,100 K\"\r\n"
        "  \"firefox.exe\",\"3000\",\"Console\",\"1\",\"300,000 K\"\n"
        "\"Explorer.EXE\",\"2000\",\"Console\",\"1\",\"90,000 K\"\r"
        "\"explorer.exe\",\"2001\",\"Console\",\"1\",\"1 K\"\n"
        "\"   \",\"1\",\"x\"\n"
        "\"\",\"2\",\"x\"\n"
        "chrome.exe,\"5\",\"Console\"\n"
        "\"chrome.exe\",\"4000\",\"Console\",\"1\",\"1 K\"\n"
        "\"unterminated\n");
    const QStringList names = AppListService::parseProcessList(csv);
    // One entry per name; names differing in case stay apart.
    EXPECT_EQ(names, QStringList({"svchost.exe", "firefox.exe", "Explorer.EXE", "explorer.exe", "chrome.exe"}));

    const auto entries = AppListService::entriesFor(names);
    const QStringList sorted = labels(entries);
    EXPECT_EQ(sorted.first(), QStringLiteral("chrome.exe"));
    EXPECT_EQ(sorted.last(), QStringLiteral("svchost.exe"));
    // Sorting ignores case. By character code the capital E would put Explorer.EXE ahead of
    // chrome.exe, and the next check would fail.
    EXPECT_LT(sorted.indexOf("Explorer.EXE"), sorted.indexOf("firefox.exe"));
    EXPECT_GT(sorted.indexOf("Explorer.EXE"), sorted.indexOf("chrome.exe"));
    for (const auto& e : entries) {
        EXPECT_EQ(e.packageName, e.label);
        EXPECT_FALSE(e.icon);
    }
}

// The test program is itself running, so its file name is one entry that can be expected on any
// machine.
TEST(AppListService, ListsTheRunningProcessesOfThisMachine) {
    const auto entries = await(AppListService::fetchRunningProcesses());
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    EXPECT_TRUE(labels(entries).contains(self)) << labels(entries).join(',').toStdString();
}

// Seven items go in and four come out: a blank or missing package name and an item that is not a
// map are skipped. Names are trimmed, a blank label falls back to the package name, the number 42
// becomes text, and an unusable icon is left unset without losing the entry.
TEST(AppListService, ReadsInstalledAppsLeniently) {
    ScopedNativeChannel channel;
    const QByteArray png("\x89PNG-bytes", 10);
    channel->answer(QStringLiteral("getInstalledApps"),
                    QVariantList{
                        QVariantMap{{"packageName", " firefox "},
                                    {"appName", " Firefox "},
                                    {"icon", QString::fromLatin1(png.toBase64())}},
                        QVariantMap{{"packageName", "konsole"}, {"appName", "   "}, {"icon", "%%%not base64%%%"}},
                        QVariantMap{{"packageName", "   "}, {"appName", "Nameless"}},
                        QVariantMap{{"appName", "No id"}},
                        QVariant(QStringLiteral("not a map")),
                        QVariantMap{{"packageName", 42}, {"icon", 7}},
                        QVariantMap{{"packageName", "firefox"}, {"appName", "Firefox again"}},
                    });
    const auto apps = await(AppListService::fetchInstalledApps());
    ASSERT_EQ(apps.size(), 4);
    EXPECT_EQ(apps[0].packageName, QStringLiteral("firefox"));
    EXPECT_EQ(apps[0].label, QStringLiteral("Firefox"));
    EXPECT_EQ(apps[0].icon, png);
    EXPECT_EQ(apps[1].label, QStringLiteral("konsole"));
    EXPECT_FALSE(apps[1].icon);
    EXPECT_EQ(apps[2].packageName, QStringLiteral("42"));
    EXPECT_FALSE(apps[2].icon);
    // The native layer's order and duplicates are kept.
    EXPECT_EQ(apps[3].label, QStringLiteral("Firefox again"));

    channel->answer(QStringLiteral("getInstalledApps"), QStringLiteral("nonsense"));
    EXPECT_TRUE(await(AppListService::fetchInstalledApps()).isEmpty());
    // With no handler the call throws, so a caller can tell an unsupported platform from the empty
    // list that a malformed answer gives.
    channel->handlers.remove(QStringLiteral("getInstalledApps"));
    EXPECT_THROW(await(AppListService::fetchInstalledApps()), native_channel::NotImplementedError);
}
