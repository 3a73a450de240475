// The change-password sheet and the logout: what is checked before anything is sent, what
// is sent, what the panels then do with the sessions, and the order and robustness of the
// sign-out steps.
#include "screens/dash/settings/account/settings_dialogs.h"
#include "screens/dash/settings/settings_page.h"
#include "services/offline_cache.h"
#include "services/request.h"
#include "support/settings_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using testbed::PanelFault;
using testbed::PanelFlavour;
using json = nlohmann::ordered_json;

namespace {

// Covers the change-password sheet and, in LogoutTest below, the sign-out from the settings page.
// The password cases open the sheet through openSheet(), fill it with enter(), submit, and compare
// the toast, the sheet and the requests the simulated panel recorded. The logout cases answer the
// confirm sheet and then read a journal of the proxy and core steps, the log, the stored token and
// the route. Both rely on a signed-in client, so signing in comes before the page or sheet is
// used.
class ChangePasswordTest : public SettingsFixture {
protected:
    // Opens the sheet as the settings row does and hands back its state.
    ChangePasswordSheetState* openSheet() {
        settings_page::showChangePasswordSheet(&window);
        Sheet* sheet = SheetPresenter::instance().topSheet();
        EXPECT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->kind(), Sheet::ChangePassword);
        return sheet ? qobject_cast<ChangePasswordSheetState*>(sheet->state()) : nullptr;
    }
    // Sets the three fields without trimming, so blanks in a row reach the form as they are.
    static void enter(ChangePasswordSheetState* form, const QString& old, const QString& fresh, const QString& again) {
        form->setOldPassword(old);
        form->setNewPassword(fresh);
        form->setConfirmation(again);
    }
};

TEST_F(ChangePasswordTest, InputsAreCheckedThenSentAsTyped) {
    auto& panel = startPanel();
    signIn(panel);
    // Looked up by key, so the expected toasts follow the language in use.
    const QString fill = i18n::tr(QStringLiteral("settings.fill_password"));
    const QString mismatch = i18n::tr(QStringLiteral("settings.password_mismatch"));
    struct Row {
        const char* name;
        QString old, fresh, again;
        QString toast;  // empty: the request goes out
    };
    // The rows also fix the order of the checks: two equal but blank new passwords give the fill
    // text, so blankness is tested before the comparison. Blank means nothing is left after
    // trimming, while the comparison uses the untrimmed texts.
    const Row rows[] = {
        {"no current password", QString(), QStringLiteral("new-pass-1"), QStringLiteral("new-pass-1"), fill},
        {"blank current password", QStringLiteral("   "), QStringLiteral("new-pass-1"), QStringLiteral("new-pass-1"),
         fill},
        {"blank new password", QStringLiteral("old-pass-1"), QStringLiteral("  "), QStringLiteral("  "), fill},
        {"confirmation empty", QStringLiteral("old-pass-1"), QStringLiteral("new-pass-1"), QString(), mismatch},
        // Equal only once trimmed is not equal: the user typed two different passwords.
        {"confirmation differs by a blank", QStringLiteral("old-pass-1"), QStringLiteral("new-pass-1 "),
         QStringLiteral("new-pass-1"), mismatch},
        {"outer blanks", QStringLiteral(" old pass 1 "), QStringLiteral(" new pass 1 "), QStringLiteral(" new pass 1 "),
         QString()},
        {"plain", QStringLiteral("old-pass-1"), QStringLiteral("new-pass-1"), QStringLiteral("new-pass-1"), QString()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The recorded requests are emptied so that the counts below belong to this row alone.
        panel.clearRequests();
        // The panel's answer does not matter here: the request's body does.
        panel.setFault(QStringLiteral("user/changePassword"),
                       PanelFault::withStatus(500, QStringLiteral("旧密码有误")));
        auto* form = openSheet();
        ASSERT_NE(form, nullptr);
        enter(form, r.old, r.fresh, r.again);
        // Waits for the whole flow, so a refused row has had its chance to send something before
        // the requests are read.
        test_support::waitFor(form->submitFlow());
        const auto sent = panel.requestsTo(QStringLiteral("user/changePassword"));
        if (!r.toast.isEmpty()) {
            EXPECT_EQ(lastToast(), r.toast);
            EXPECT_TRUE(sent.empty());
        } else {
            ASSERT_EQ(sent.size(), 1u);
            // Exactly as typed, and without the confirmation.
            EXPECT_EQ(sent[0].json(),
                      json({{"old_password", r.old.toStdString()}, {"new_password", r.fresh.toStdString()}}));
        }
        // openSheet() takes whatever sheet is on top, and a failed submit leaves this one open, so
        // it has to go before the next row.
        SheetPresenter::instance().dismissAll();
        ManualClock::settle();
    }
}

TEST_F(ChangePasswordTest, AFailureKeepsTheInputsAndTheSheet) {
    auto& panel = startPanel(PanelFlavour::XBoard);
    signIn(panel);
    auto* form = openSheet();
    enter(form, QStringLiteral("wrong-pass"), QStringLiteral("new-pass-1"), QStringLiteral("new-pass-1"));
    // The fault only delays; the refusal comes from the panel itself because the current password
    // is wrong. The 100 ms leave time to see submitting() and to press the button twice.
    panel.setFault(QStringLiteral("user/changePassword"), PanelFault::delay(100));
    form->submit();
    // The flag is set within submit(), before the event loop runs, which is what lets the second
    // call be turned away.
    EXPECT_TRUE(form->submitting());
    form->submit();  // the disabled button: no second request
    ASSERT_TRUE(until([&] { return !form->submitting(); }));
    EXPECT_EQ(panel.requestsTo(QStringLiteral("user/changePassword")).size(), 1u);
    EXPECT_EQ(lastToast(), QStringLiteral("旧密码有误"));
    EXPECT_EQ(form->oldPassword(), QStringLiteral("wrong-pass"));
    EXPECT_EQ(form->newPassword(), QStringLiteral("new-pass-1"));
    EXPECT_EQ(form->confirmation(), QStringLiteral("new-pass-1"));
    ASSERT_NE(SheetPresenter::instance().topSheet(), nullptr);
    EXPECT_TRUE(SheetPresenter::instance().topSheet()->isOpen());

    // Closed while the request runs: the answer is dropped without a toast.
    panel.clearFaults();
    panel.setFault(QStringLiteral("user/changePassword"), PanelFault::delay(150));
    // The first half has already shown a toast, so the check compares with this count and not with
    // zero.
    const int before = toasts.rowCount();
    form->submit();
    SheetPresenter::instance().dismissAll();
    // The request must have reached the panel before the wait starts, otherwise the delayed answer
    // could fall outside it.
    until([&] { return !panel.requestsTo(QStringLiteral("user/changePassword")).empty(); });
    ManualClock::settle();
    // A condition that never holds keeps the event loop running for the full 400 ms, well past the
    // 150 ms delay.
    test_support::waitUntil([] { return false; }, 400);
    EXPECT_EQ(toasts.rowCount(), before);
}

TEST_F(ChangePasswordTest, XBoardEndsTheOtherSessionsAndThisOneStays) {
    auto& panel = startPanel(PanelFlavour::XBoard);
    signIn(panel);
    // A second device signed in with the same account.
    panel.demoUser().sessions << QStringLiteral("other-device-token-123456");
    auto* form = openSheet();
    // The real current password, so the panel accepts the change and goes on to drop sessions.
    enter(form, QString::fromLatin1(testbed::kDemoPassword), QStringLiteral("new-pass-1"),
          QStringLiteral("new-pass-1"));
    test_support::waitFor(form->submitFlow());
    ManualClock::settle();
    EXPECT_EQ(lastToast(), i18n::tr(QStringLiteral("settings.password_changed")));
    EXPECT_EQ(lastToastKind(), toastTypeName(ToastType::success));
    EXPECT_TRUE(SheetPresenter::instance().openSheets().isEmpty());
    EXPECT_FALSE(panel.demoUser().holds(QStringLiteral("other-device-token-123456")));
    // This client is still signed in.
    auto client = request::apiClient();
    const QString path = QStringLiteral("user/info");
    // A call that needs the session shows more than a stored token would: the panel itself still
    // accepts this client.
    const http::Response info = test_support::waitFor(client->get(path));
    EXPECT_EQ(info.status, 200);
    EXPECT_EQ(panel.demoUser().password, QStringLiteral("new-pass-1"));
}

// Adds nothing to the fixture; it gives the sign-out cases a name of their own.
class LogoutTest : public SettingsFixture {};

// Each row makes the proxy step, the core step, both or neither fail, and expects the same end
// each time: login screen, no token. The failures differ only in what is logged.
TEST_F(LogoutTest, EachStepRunsOnItsOwn) {
    auto& panel = startPanel();
    struct Row {
        const char* name;
        bool clearFails, stopFails;
        QStringList logged;
    };
    const Row rows[] = {
        {"all well", false, false, {}},
        // The core must still stop: a kept core would go on running for nobody.
        {"the proxy stays set", true, false, {QStringLiteral("clearing the system proxy failed")}},
        {"the core does not stop", false, true, {QStringLiteral("stopping the core failed")}},
        {"both fail",
         true,
         true,
         {QStringLiteral("clearing the system proxy failed"), QStringLiteral("stopping the core failed")}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The previous row ended signed out, so each row needs a session of its own.
        signInSession(panel);
        // Checked up front, since the missing token at the end would prove nothing if there had
        // been none here.
        ASSERT_TRUE(test_support::waitFor(request::getAuthToken()));
        // journal[0] is read as the first step of this sign-out, so entries from the sign-in or
        // the last row must be gone.
        journal.clear();
        LogBuffer::instance().clear();
        proxy.desktop = {true, {QStringLiteral("127.0.0.1:12450")}};  // the client's own, switched on
        proxy.failClear = r.clearFails;
        links.failStop = r.stopFails;
        // The last row finished on the login screen. Without going back to the dashboard the wait
        // for Login would succeed at once.
        Navigator::instance().replaceAll(Route::Dashboard);
        auto* page = new SettingsPageState(&window);
        page->confirmLogout();
        Sheet* sheet = SheetPresenter::instance().topSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->kind(), Sheet::LogoutConfirm);
        // true is the user's yes; the cancel case below closes the same sheet with false.
        sheet->close(true);
        ASSERT_TRUE(until([] { return Navigator::instance().ids() == QList<Route::Id>{Route::Login}; }));
        // The proxy first, then the core.
        ASSERT_GE(journal.size(), 2);
        EXPECT_EQ(journal[0], QStringLiteral("clear"));
        // Holds in the rows where stopping fails too, because the attempt is journalled. Its
        // position is left open.
        EXPECT_TRUE(journal.contains(QStringLiteral("stop")));
        EXPECT_FALSE(test_support::waitFor(request::getAuthToken()));
        QStringList failures;
        for (const auto& e : LogBuffer::instance().entries())
            if (e.message.contains(QStringLiteral("[Account] sign-out:"))) failures << e.message;
        // The count rules out extra failure lines and the loop below names the expected ones, so
        // "all well" passes only with none.
        EXPECT_EQ(failures.size(), r.logged.size()) << failures.join('\n').toStdString();
        for (const QString& step : r.logged) EXPECT_TRUE(failures.join('\n').contains(step)) << step.toStdString();
        delete page;
    }
}

TEST_F(LogoutTest, CancelKeepsTheUserSignedInAndOfflineStillSignsOut) {
    auto& panel = startPanel();
    signInSession(panel);
    Navigator::instance().replaceAll(Route::Dashboard);
    auto* page = new SettingsPageState(&window);
    page->confirmLogout();
    SheetPresenter::instance().topSheet()->close(false);
    ManualClock::settle();
    // Gives a sign-out started by mistake 100 ms to show itself before the checks say nothing
    // happened.
    test_support::waitUntil([] { return false; }, 100);
    EXPECT_EQ(Navigator::instance().topId(), Route::Dashboard);
    // Neither the proxy nor the core was touched. This also leaves the journal empty for the
    // offline half, where the first entry must be the clear.
    EXPECT_TRUE(journal.isEmpty());
    EXPECT_TRUE(test_support::waitFor(request::getAuthToken()));

    // Offline: the same steps, and offline mode ends with the sign-in.
    proxy.desktop = {true, {QStringLiteral("127.0.0.1:12450")}};
    request::enterOfflineMode();
    // The same page asks again, so a cancelled confirmation must not block a later one.
    page->confirmLogout();
    SheetPresenter::instance().topSheet()->close(true);
    ASSERT_TRUE(until([] { return Navigator::instance().ids() == QList<Route::Id>{Route::Login}; }));
    // Offline mode has to end here; otherwise it would carry over into the next sign-in.
    EXPECT_FALSE(request::isOfflineMode());
    EXPECT_FALSE(test_support::waitFor(request::getAuthToken()));
    EXPECT_EQ(journal.first(), QStringLiteral("clear"));
    EXPECT_TRUE(journal.contains(QStringLiteral("stop")));
}

}  // namespace
