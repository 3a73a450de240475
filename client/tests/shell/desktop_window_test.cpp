// What a desktop user expects of the window: the client's own icon, and the ways back a
// desktop has (Esc, Backspace outside a text field, the mouse's back button) doing what the
// on-screen back arrow and a tap beside a sheet do.
#include "shell/route_args.h"
#include "support/window_fixture.h"

#include <QIcon>
#include <QImage>

#include <gtest/gtest.h>

namespace {

class DesktopWindowTest : public WindowFixture {
protected:
    // One way back, as the user gives it.
    void back(const char* way) {
        const QString w = QString::fromLatin1(way);
        if (w == QLatin1String("mouse")) {
            QTest::mouseClick(m_window, Qt::BackButton, {}, QPoint(m_window->width() / 2, m_window->height() / 2));
            settle();
        } else {
            key(w == QLatin1String("esc") ? Qt::Key_Escape : Qt::Key_Backspace);
        }
        animate();
    }
};

TEST_F(DesktopWindowTest, TheWindowHasTheClientsIcon) {
    const QIcon icon = m_window->icon();
    ASSERT_FALSE(icon.isNull());
    const QImage shown = icon.pixmap(QSize(32, 32)).toImage();
    const QImage own = QIcon(QString::fromLatin1(QtWindowManager::kWindowIcon)).pixmap(QSize(32, 32)).toImage();
    ASSERT_FALSE(own.isNull()) << "the shipped icon reads";
    EXPECT_EQ(shown, own);
}

TEST_F(DesktopWindowTest, EveryWayBackLeavesASubPageAsItsArrowDoes) {
    const struct {
        const char* name;
        Route::Id route;
        Route::Id below;
    } pages[] = {
        {"settings page", Route::Language, Route::Dashboard},
        {"list editor (through its leave guard)", Route::RoutingRules, Route::Dashboard},
        {"sign-in screen", Route::Register, Route::Login},
    };
    for (const char* way : {"esc", "backspace", "mouse"}) {
        for (const auto& p : pages) {
            SCOPED_TRACE(std::string(p.name) + ", " + way);
            Navigator::instance().replaceAll(p.below);
            Navigator::instance().push(p.route);
            animate();
            ASSERT_EQ(Navigator::instance().topId(), p.route);
            back(way);
            EXPECT_EQ(Navigator::instance().ids(), QList<Route::Id>{p.below});
            // The bottom route has nowhere to go back to.
            back(way);
            EXPECT_EQ(Navigator::instance().ids(), QList<Route::Id>{p.below});
        }
    }
}

TEST_F(DesktopWindowTest, ASheetClosesFirstAndAFieldKeepsItsBackspace) {
    openPage(Route::Language);
    for (const char* way : {"esc", "mouse"}) {
        SCOPED_TRACE(way);
        SheetPresenter::instance().present(Sheet::Redeem, new OnSuccessArgs([] {}));
        animate();
        ASSERT_NE(SheetPresenter::instance().topSheet(), nullptr);
        back(way);
        EXPECT_EQ(SheetPresenter::instance().topSheet(), nullptr);
        EXPECT_EQ(Navigator::instance().topId(), Route::Language) << "the page under the sheet stays";
    }

    // Backspace in a text field edits the field: the sheet and the page stay.
    SheetPresenter::instance().present(Sheet::Redeem, new OnSuccessArgs([] {}));
    animate();
    QQuickItem* code = view_items::named(named("giftCardCode"), QStringLiteral("inputField"));
    ASSERT_NE(code, nullptr);
    code->forceActiveFocus();
    typeText("ab");
    back("backspace");
    EXPECT_EQ(code->property("text").toString(), QStringLiteral("a"));
    back("backspace");
    back("backspace");
    EXPECT_EQ(code->property("text").toString(), QString());
    ASSERT_NE(SheetPresenter::instance().topSheet(), nullptr) << "an empty field keeps its Backspace too";
    // Esc in the field still closes the sheet.
    back("esc");
    EXPECT_EQ(SheetPresenter::instance().topSheet(), nullptr);
    EXPECT_EQ(Navigator::instance().topId(), Route::Language);
}

}  // namespace
