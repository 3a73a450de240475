// Fields that keep less than is typed, in the real window: what the field shows is always
// what the state keeps, so the order never uses a number other than the one on screen.
#include "screens/dash/settings/orders/deposit_sheet.h"
#include "shell/route_args.h"
#include "support/window_fixture.h"

#include <gtest/gtest.h>

namespace {

class FieldViewTest : public WindowFixture {};

TEST_F(FieldViewTest, TheDepositFieldShowsTheKeptAmount) {
    openPage(Route::Language);
    SheetPresenter::instance().present(Sheet::Deposit, new OnSuccessArgs([] {}));
    animate();
    auto* deposit = state<DepositSheetState>();
    ASSERT_NE(deposit, nullptr);
    QQuickItem* field = view_items::named(named("depositAmount"), QStringLiteral("inputField"));
    ASSERT_NE(field, nullptr);
    field->forceActiveFocus();
    auto shown = [&] { return field->property("text").toString(); };

    const struct {
        const char* typed;
        const char* kept;
    } steps[] = {
        {"1234", "1234"},
        {"5", "1234"},  // a fifth digit
        {"a", "1234"},  // a letter at the limit
    };
    for (const auto& s : steps) {
        typeText(s.typed);
        EXPECT_EQ(shown(), QString::fromLatin1(s.kept)) << "after " << s.typed;
        EXPECT_EQ(deposit->amountText(), QString::fromLatin1(s.kept)) << "after " << s.typed;
    }
    // Below the limit too: a letter leaves the digits as they were.
    key(Qt::Key_Backspace);
    EXPECT_EQ(shown(), QStringLiteral("123"));
    typeText("x");
    EXPECT_EQ(shown(), QStringLiteral("123"));
    EXPECT_EQ(deposit->amount(), 123);
    // The field still follows the state: a preset replaces the typed amount.
    deposit->choosePreset(50);
    settle();
    EXPECT_EQ(shown(), QStringLiteral("50"));
    EXPECT_EQ(SheetPresenter::instance().topSheet()->kind(), Sheet::Deposit) << "Backspace in the field stays there";
}

}  // namespace
