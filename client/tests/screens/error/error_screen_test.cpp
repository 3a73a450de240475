// The error screen's actions: the offline confirmation and what each answer does, the log
// copy for support, and the support entries that follow the build's chat setting.
#include "screens/error/error_screen.h"
#include "config.h"
#include "platform/app_logger.h"
#include "services/i18n.h"
#include "services/toast.h"
#include "shell/crisp_helper.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"
#include "support/manual_clock.h"
#include "support/wait.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

// Shared ground for the screen's tests: each starts on the loading route with an empty log buffer
// and a toast list attached to screen. The two counters stand in for the real callbacks, so a test
// can tell which one ran and how many times.
class ErrorScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ToastOverlay::attach(&screen, &toasts);
        app_logger::appLogger().setConsoleEnabled(false);
        LogBuffer::instance().clear();
        Navigator::instance().replaceAll(Route::Loading);
    }
    void TearDown() override {
        // toasts is declared after screen and so is destroyed before it; detaching here keeps
        // screen from staying tied to a list that is gone.
        ToastOverlay::attach(&screen, nullptr);
        config::detail::setConfigOverrides({});
        SheetPresenter::instance().dismissAll();
        Navigator::instance().replaceAll(Route::Loading);
        ManualClock::settle();
    }

    // The error route as the start-up shows it, and the screen's state over it.
    ErrorScreenState* show(bool offline, std::optional<QDateTime> savedAt) {
        // Left empty when offline use is not offered. The state tells the two cases apart by this
        // alone, as offlineAvailable() must match the flag.
        std::function<void()> enter;
        if (offline) enter = [this] { ++offlineEntered; };
        auto* args = new ErrorArgs(
            QStringLiteral("server unreachable"), [this] { ++retried; }, enter, savedAt);
        Navigator::instance().replaceAll(Route::Error, args);
        auto* state = new ErrorScreenState(&screen);
        state->setArgs(args);
        return state;
    }

    // The message of the newest toast. With no rows it gives an empty string instead of asking for
    // row -1, so a missing toast shows up as a failed comparison.
    QString lastToast() const {
        const int n = toasts.rowCount();
        return n ? toasts.data(toasts.index(n - 1), ToastOverlay::MessageRole).toString() : QString();
    }

    QObject screen;
    ToastOverlay toasts;
    int offlineEntered = 0;
    int retried = 0;
};

// Runs one confirmation per case, from opening the sheet to its answer. Only close(true) together
// with a callback may enter offline mode: cancelling and dismissing leave the count at 0, and so
// does a yes when the callback is empty, although the sheet still opens.
TEST_F(ErrorScreenTest, OfflineConfirmation) {
    const QDateTime savedAt(QDate(2026, 1, 5), QTime(21, 5));
    struct Case {
        const char* name;
        bool offline;
        std::optional<QDateTime> savedAt;
        std::function<void(Sheet*)> answer;
        // The text expected on the sheet. Date and time are joined by a no-break space, so 5
        // January 2026, 21:05 reads 2026-01-05 21:05; an unknown time is a single em dash.
        QString timeText;
        int entered;
    } cases[] = {
        {"enter", true, savedAt, [](Sheet* s) { s->close(true); }, QStringLiteral("2026-01-05\u00A021:05"), 1},
        {"cancel", true, savedAt, [](Sheet* s) { s->close(false); }, QStringLiteral("2026-01-05\u00A021:05"), 0},
        {"dismissed", true, savedAt, [](Sheet* s) { s->dismiss(); }, QStringLiteral("2026-01-05\u00A021:05"), 0},
        {"no save time known", true, std::nullopt, [](Sheet* s) { s->close(true); }, QStringLiteral("\u2014"), 1},
        {"offline not offered", false, savedAt, [](Sheet* s) { s->close(true); },
         QStringLiteral("2026-01-05\u00A021:05"), 0},
    };
    for (const auto& c : cases) {
        // The counter belongs to the fixture and would carry over, while c.entered is the count
        // for one case.
        offlineEntered = 0;
        ErrorScreenState* state = show(c.offline, c.savedAt);
        EXPECT_EQ(state->offlineAvailable(), c.offline) << c.name;
        state->confirmOffline();
        Sheet* sheet = SheetPresenter::instance().topSheet();
        ASSERT_NE(sheet, nullptr) << c.name;
        ASSERT_EQ(sheet->kind(), Sheet::OfflineConfirm);
        auto* args = qobject_cast<OfflineConfirmArgs*>(sheet->state());
        ASSERT_NE(args, nullptr);
        EXPECT_EQ(args->timeText(), c.timeText) << c.name;
        c.answer(sheet);
        // Work queued by the answer has to run before the count is read, or the cases expecting 0
        // could pass too early.
        ManualClock::settle();
        EXPECT_EQ(offlineEntered, c.entered) << c.name;
        delete state;
    }
}

TEST_F(ErrorScreenTest, TheScreenGoneBeforeTheAnswerDoesNothing) {
    ErrorScreenState* state = show(true, QDateTime::currentDateTime());
    state->confirmOffline();
    Sheet* sheet = SheetPresenter::instance().topSheet();
    ASSERT_NE(sheet, nullptr);
    // The state must go while its sheet is still open. The yes that follows then has a working
    // callback to reach, and the count of 0 shows that it was not called.
    delete state;
    sheet->close(true);
    ManualClock::settle();
    EXPECT_EQ(offlineEntered, 0);
}

TEST_F(ErrorScreenTest, CopyLog) {
    ErrorScreenState* state = show(false, std::nullopt);
    // Cleared again after show(), so that nothing logged since SetUp() can turn the empty-log case
    // into a successful copy.
    LogBuffer::instance().clear();
    // A known text on the clipboard shows both outcomes: it must survive when there is no log and
    // be replaced once there is one.
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
    state->copyLog();
    EXPECT_EQ(lastToast(), i18n::tr(QStringLiteral("error_page.no_log")));
    EXPECT_EQ(toasts.data(toasts.index(toasts.rowCount() - 1), ToastOverlay::KindRole).toString(),
              toastTypeName(ToastType::info));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("earlier"));

    app_logger::appLogger().info(QStringLiteral("[Startup] offline cache: none"));
    state->copyLog();
    EXPECT_EQ(lastToast(), i18n::tr(QStringLiteral("error_page.log_copied")));
    // The log is exported a second time here and must match the clipboard. The next check rules
    // out a match with the old text.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), LogBuffer::instance().exportCompressed().value_or(QString()));
    EXPECT_NE(QGuiApplication::clipboard()->text(), QStringLiteral("earlier"));
}

TEST_F(ErrorScreenTest, SupportFollowsTheChatSetting) {
    struct Case {
        const char* name;
        QString crispId;
        bool enabled;
    } cases[] = {{"no chat", QString(), false}, {"a chat site", QStringLiteral("site-42"), true}};
    for (const auto& c : cases) {
        config::detail::setConfigOverrides({{QStringLiteral("crisp_id"), c.crispId}});
        EXPECT_EQ(CrispHelper::isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(CrispHelper::websiteId().has_value(), c.enabled) << c.name;
        // Puts the error route back on top for each case, which is what lets the no-chat branch
        // read an unchanged route as "nothing was opened".
        ErrorScreenState* state = show(false, std::nullopt);
        EXPECT_EQ(state->supportEnabled(), c.enabled) << c.name;
        state->contactSupport();
        if (c.enabled) {
            ASSERT_EQ(Navigator::instance().topId(), Route::CrispChat) << c.name;
            auto* args = qobject_cast<CrispChatArgs*>(Navigator::instance().top()->args());
            ASSERT_NE(args, nullptr);
            EXPECT_EQ(args->websiteId(), c.crispId);
            EXPECT_FALSE(args->subscribe().has_value()) << "the error screen has no subscription to pass";
        } else {
            EXPECT_EQ(Navigator::instance().topId(), Route::Error) << c.name;
        }
        test_support::waitFor(CrispHelper::reset());
        delete state;
    }
}

// The callback only counts, so this proves that retry() runs it exactly once and that the message
// reaches the state unchanged.
TEST_F(ErrorScreenTest, RetryGoesBackToTheStartUp) {
    ErrorScreenState* state = show(false, std::nullopt);
    EXPECT_EQ(state->message(), QStringLiteral("server unreachable"));
    state->retry();
    EXPECT_EQ(retried, 1);
    delete state;
}

}  // namespace
