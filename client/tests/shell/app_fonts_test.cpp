// The UI fonts the build ships beside the client: registered from their folder at start,
// they bring the family the whole interface asks for, its bold face and its mono face.
#include "shell/app_fonts.h"
#include "platform/app_logger.h"
#include "shell/theme.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(AppFonts, TheShippedFolderBringsTheInterfaceFamilies) {
    app_logger::appLogger().setConsoleEnabled(false);
    const QStringList families = app_fonts::registerFolder(app_fonts::shippedDir());
    ASSERT_FALSE(families.isEmpty()) << "no fonts in " << app_fonts::shippedDir().toStdString();
    // The first family the interface asks for, and the fixed-width one, come from the files.
    EXPECT_TRUE(families.contains(Theme::fontFamilies().constFirst())) << families.join(", ").toStdString();
    EXPECT_TRUE(families.contains(Theme::instance().monoFamily())) << families.join(", ").toStdString();
    // Semi-bold and bold text draw a real bold face, not the regular one.
    EXPECT_TRUE(QFontDatabase::styles(Theme::fontFamilies().constFirst()).contains(QStringLiteral("Bold")));
    QFont font;
    font.setFamilies(Theme::fontFamilies());
    EXPECT_EQ(QFontInfo(font).family(), Theme::fontFamilies().constFirst());
}

// The shipped files stand in only where the machine lacks the family or its bold face.
TEST(AppFonts, RegisteredWhereTheMachineLacksTheFamily) {
    app_logger::appLogger().setConsoleEnabled(false);
    const QString family = Theme::fontFamilies().constFirst();
    const bool installed =
        QFontDatabase::families().contains(family) && QFontDatabase::styles(family).contains(QStringLiteral("Bold"));
    EXPECT_EQ(app_fonts::ensureFamily(family, app_fonts::shippedDir()), !installed);
    EXPECT_TRUE(app_fonts::ensureFamily(QStringLiteral("No Such Family"), app_fonts::shippedDir()));
    EXPECT_TRUE(QFontDatabase::families().contains(family)) << "the interface family is there either way";
}

TEST(AppFonts, AMissingFolderLeavesTheSystemFonts) {
    LogBuffer::instance().clear();
    app_logger::appLogger().setConsoleEnabled(false);
    QTemporaryDir empty;
    EXPECT_TRUE(app_fonts::registerFolder(empty.path()).isEmpty());
    EXPECT_TRUE(app_fonts::registerFolder(empty.filePath(QStringLiteral("absent"))).isEmpty());
    const auto entries = LogBuffer::instance().entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.front().level, LogLevel::warning);
    EXPECT_TRUE(entries.front().message.contains(QStringLiteral("[Fonts] no UI fonts in")));
    LogBuffer::instance().clear();
}

}  // namespace
