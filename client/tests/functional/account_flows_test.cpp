// The account's flows: a plan bought with a coupon and paid on the payment page, which
// brings the plan and the core; the routing mode changed from the settings tab; the logout.
#include "functional/client_fixture.h"

#include "components/order_payment.h"
#include "screens/auth/forgot_password.h"
#include "screens/auth/login.h"
#include "screens/auth/register.h"
#include "screens/dash/dashboard.h"
#include "screens/dash/home/home_page_state.h"
#include "screens/dash/home/home_subscribe.h"
#include "screens/dash/purchase/buy_sheet.h"
#include "screens/dash/purchase/purchase_page.h"
#include "screens/dash/settings/account/redeem_sheet.h"
#include "screens/dash/settings/account/settings_dialogs.h"
#include "screens/dash/settings/invite/invite_page.h"
#include "screens/dash/settings/language/language_page.h"
#include "screens/dash/settings/logs/log_page.h"
#include "screens/dash/settings/logs/traffic_log_page.h"
#include "screens/dash/settings/orders/deposit_sheet.h"
#include "screens/dash/settings/orders/order_detail_page.h"
#include "screens/dash/settings/orders/orders_page.h"
#include "screens/dash/settings/proxy/proxy_settings_page.h"
#include "screens/dash/settings/settings_page.h"
#include "screens/dash/settings/settings_pickers.h"
#include "screens/error/error_screen.h"
#include "screens/update/update_sheet.h"
#include "services/crypto_helper.h"
#include "services/i18n.h"
#include "services/preferences.h"
#include "services/request.h"
#include "services/singbox/singbox_clash_api.h"
#include "services/singbox/singbox_service.h"
#include "shell/sheet_presenter.h"
#include "shell/theme.h"
#include "support/wait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <nlohmann/json.hpp>

namespace functional {
namespace {

using json = nlohmann::ordered_json;

class ClientAccountEndToEnd : public ClientFixture {
protected:
    template <typename T>
    T* waitSheetState(Sheet::Kind kind) {
        T* state = nullptr;
        waitUntil([&] {
            Sheet* top = SheetPresenter::instance().topSheet();
            state = top && top->kind() == kind ? qobject_cast<T*>(top->state()) : nullptr;
            return state != nullptr;
        });
        return state;
    }
    // What the browser does with the payment page's "Pay now" link.
    int payInBrowser(const QUrl& page) {
        QNetworkAccessManager browser;
        browser.setProxy(QNetworkProxy::NoProxy);
        std::unique_ptr<QNetworkReply> reply(
            browser.get(QNetworkRequest(QUrl(page.toString() + QStringLiteral("/complete")))));
        waitUntil([&] { return reply->isFinished(); }, 5000);
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }
};

TEST_F(ClientAccountEndToEnd, PlanBoughtWithACouponPaidOnThePaymentPageBringsThePlanAndTheCore) {
    testbed::applySubscriptionState(m_panel->state(), m_panel->demoUser(), testbed::SubscriptionState::noPlan,
                                    QDateTime::currentSecsSinceEpoch());
    startClient();
    signInWithDemo();
    auto* home = waitFind<HomePageState>();
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(waitUntil([&] { return home->connection().hasSubscribe() && !home->connection().loading(); }));
    EXPECT_FALSE(home->connection().hasPlan());
    EXPECT_EQ(coreEvents("start"), 0);

    // The card's buy button leads to the plan list.
    auto* dashboard = waitFind<DashboardScreenState>();
    ASSERT_NE(dashboard, nullptr);
    home->subscribeCard()->buy();
    ASSERT_TRUE(waitUntil([&] { return dashboard->tabIndex() == 1; }));
    auto* plans = waitFind<PurchasePageState>();
    ASSERT_NE(plans, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !plans->loading() && plans->cards()->rowCount() > 0; }));
    int row = -1;
    for (int i = 0; i < plans->cards()->rowCount(); ++i)
        if (plans->cards()->data(plans->cards()->index(i), PlanCardList::NameRole).toString() ==
            QLatin1String("Standard"))
            row = i;
    ASSERT_GE(row, 0);
    plans->buy(row);

    // The sheet: the monthly period with 10 % off, then the card method.
    auto* buy = waitSheetState<BuySheetState>(Sheet::Buy);
    ASSERT_NE(buy, nullptr);
    EXPECT_EQ(buy->planName(), QStringLiteral("Standard"));
    const qint64 full = buy->periodFen();
    buy->setCouponText(QStringLiteral("SAVE10"));
    buy->validateCoupon();
    ASSERT_TRUE(waitUntil([&] { return buy->couponApplied() && !buy->couponValidating(); }))
        << buy->couponError().toStdString();
    EXPECT_EQ(buy->finalFen(), full - full / 10);
    buy->submitOrder();
    ASSERT_TRUE(waitUntil([&] { return buy->step() == 1 && buy->payment()->hasMethods(); }))
        << toasts().join('|').toStdString();
    OrderPaymentStep* payment = buy->payment();
    const QString tradeNo = payment->tradeNo();
    ASSERT_FALSE(tradeNo.isEmpty());
    qint64 card = -1;
    for (int i = 0; i < payment->methods()->rowCount(); ++i) {
        const QModelIndex at = payment->methods()->index(i);
        if (payment->methods()->data(at, PaymentMethodList::NameRole).toString() == QLatin1String("Card"))
            card = payment->methods()->data(at, PaymentMethodList::MethodIdRole).toLongLong();
    }
    ASSERT_GE(card, 0);
    payment->selectMethod(card);
    // A checkout the panel fails: the sheet stays at its payment step, says so, opens nothing.
    m_panel->setFault(QStringLiteral("user/order/checkout"),
                      testbed::PanelFault::withStatus(500, QStringLiteral("支付网关异常")));
    clearToasts();
    payment->pay();
    ASSERT_TRUE(waitUntil([&] { return !toasts().isEmpty() && !payment->paying(); }));
    EXPECT_TRUE(toasts().last().contains(QStringLiteral("支付网关异常"))) << toasts().last().toStdString();
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_EQ(buy->step(), 1);
    ASSERT_NE(SheetPresenter::instance().topSheet(), nullptr);
    m_panel->clearFaults();
    payment->pay();
    ASSERT_TRUE(waitUntil([&] { return !m_opened.isEmpty(); })) << toasts().join('|').toStdString();

    // The order on the panel carries the coupon; the opened page is its payment page.
    const testbed::PanelOrder* order = nullptr;
    for (const auto& o : m_panel->state().orders)
        if (o.tradeNo == tradeNo) order = &o;
    ASSERT_NE(order, nullptr);
    EXPECT_TRUE(order->couponId.has_value());
    EXPECT_EQ(order->discountAmount.value_or(0), full / 10);
    EXPECT_EQ(order->status, 0);
    ASSERT_EQ(m_opened.size(), 1);
    EXPECT_EQ(m_opened[0].path(), QStringLiteral("/pay/") + tradeNo);
    EXPECT_EQ(m_opened[0].host(), QStringLiteral("127.0.0.1"));
    // The sheet stays at its payment step and watches the order.
    EXPECT_TRUE(payment->watching());
    EXPECT_EQ(SheetPresenter::instance().topSheet()->kind(), Sheet::Buy);

    // Paid in the browser: within a check or two the sheet closes, says so, and home reads
    // the subscription again, bringing the plan and the core with no tap of the user's.
    ASSERT_EQ(payInBrowser(m_opened[0]), 200);
    EXPECT_EQ(order->status, 3);
    clearToasts();
    EXPECT_TRUE(waitUntil([] { return SheetPresenter::instance().topSheet() == nullptr; }, 15000));
    EXPECT_EQ(toasts(), QStringList{i18n::tr(QStringLiteral("purchase.pay_success"))});
    dashboard->selectTab(0);
    ASSERT_TRUE(waitUntil([&] { return home->connection().hasPlan(); }, 15000));
    EXPECT_EQ(home->subscribeCard()->planName(), QStringLiteral("Standard"));
    EXPECT_TRUE(waitUntil([&] { return shows(QStringLiteral("Standard")); }, 3000))
        << shownTexts().join('|').toStdString();
    ASSERT_NE(waitConnected(), nullptr);
    EXPECT_EQ(coreEvents("start"), 1);
}

TEST_F(ClientAccountEndToEnd, RoutingModeFromSettingsThenLogoutClearsStopsAndForgets) {
    startClient();
    signInWithDemo();
    ASSERT_NE(waitConnected(), nullptr);
    turnSystemProxyOn();

    // The settings tab reloads the mode from the core whenever it is chosen; this core is
    // slow to answer, and the user picks a mode before the answer is in.
    auto* dashboard = waitFind<DashboardScreenState>();
    ASSERT_NE(dashboard, nullptr);
    auto* settings = waitFind<SettingsPageState>();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(waitUntil([&] { return settings->hasMode() && !settings->loading(); }));
    ASSERT_EQ(settings->modeText(), QStringLiteral("rule"));
    setCoreControls(json{{"configs_delay_ms", 600}});
    // Control files are read at the core's start: restart it with the slow answers.
    ASSERT_TRUE(test_support::waitFor(clientEngine().restartCore()));
    const auto configsAsked = [&] {
        int n = 0;
        for (const json& e : coreJournal())
            if (e.value("event", std::string()) == "api" && e.value("path", std::string()) == "/configs" &&
                e.value("method", std::string()) == "GET")
                ++n;
        return n;
    };
    const int before = configsAsked();
    dashboard->selectTab(2);
    ASSERT_TRUE(waitUntil([&] { return configsAsked() > before; }));
    settings->setClashMode(QStringLiteral("global"));
    ASSERT_TRUE(waitUntil([&] { return !settings->modeBusy(); }));
    // The late answer, written before the change, does not undo it on screen.
    const auto answered = [&] {
        const auto config = test_support::waitFor(SingboxClashApi::fetchClashConfig());
        return config && (*config)["mode"] == "global";
    };
    ASSERT_TRUE(answered());
    EXPECT_EQ(settings->modeText(), QStringLiteral("global"));
    EXPECT_EQ(Preferences::instance().getString(QStringLiteral("clash_mode")).value_or(QString()),
              QStringLiteral("global"));

    // Logout, confirmed in its sheet.
    const QString configFile = QDir(m_dirs->appData()).filePath(QStringLiteral("config.json"));
    ASSERT_TRUE(QFile::exists(configFile));
    const int stopsBefore = coreEvents("stop");
    const int startsBefore = coreEvents("start");
    ASSERT_NO_FATAL_FAILURE(logOutFromSettings());
    ASSERT_TRUE(waitForRoute(Route::Login));
    EXPECT_EQ(lastProxyCall(), QStringLiteral("clear"));
    EXPECT_GT(coreEvents("stop"), stopsBefore);
    EXPECT_FALSE(test_support::waitFor(clientEngine().isRunning()));
    EXPECT_FALSE(test_support::waitFor(request::getAuthToken()).has_value());

    // Nothing in the data folder yields a node credential any more: no file holds one, and no
    // envelope opens to one under any password the preferences still hold.
    EXPECT_FALSE(QFile::exists(configFile));
    QStringList passwords;
    for (const char* key : {"local_file_secret", "auth_token", "custom_chain_proxies"})
        if (const auto value = Preferences::instance().getProtected(QString::fromLatin1(key))) passwords << *value;
    QDirIterator files(m_dirs->appData(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray bytes = file.readAll();
        QList<QByteArray> readings{bytes};
        for (const QString& password : passwords)
            readings << CryptoHelper::decryptOrPassthrough(QString::fromUtf8(bytes), password).toUtf8();
        for (const QByteArray& reading : readings)
            for (const QByteArray& secret : secrets())
                EXPECT_FALSE(reading.contains(secret))
                    << secret.toStdString() << " recoverable from " << path.toStdString();
    }

    // The next start asks for a sign-in again.
    quitClient();
    dropClient();
    startClient();
    ASSERT_TRUE(waitForRoute(Route::Login));
    EXPECT_EQ(coreEvents("start"), startsBefore);
}

TEST_F(ClientAccountEndToEnd, PanelDownAtStartErrorScreenRetryThenRegisterSignsIn) {
    const quint16 port = m_panel->port();
    m_panel->stop();
    startClient();
    ASSERT_TRUE(waitForRoute(Route::Error));
    auto* error = waitFind<ErrorScreenState>();
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(error->message().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return shows(error->message()); }, 3000)) << shownTexts().join('|').toStdString();
    EXPECT_FALSE(error->offlineAvailable());

    // The panel is back; the retry runs the start-up again and lands on the sign-in.
    ASSERT_TRUE(m_panel->start(port));
    error->retry();
    ASSERT_TRUE(waitForRoute(Route::Login));
    auto* login = waitFind<LoginScreenState>();
    ASSERT_NE(login, nullptr);
    login->openRegister();
    ASSERT_TRUE(waitForRoute(Route::Register));
    auto* form = waitFind<RegisterScreenState>();
    ASSERT_NE(form, nullptr);
    const QString password = QStringLiteral("Fresh-Pass-4821");
    m_extraSecrets << password.toUtf8();
    form->setEmail(QStringLiteral("newcomer@tovra.test"));
    form->setPassword(password);
    form->setConfirmation(password);
    form->handleRegister();
    ASSERT_TRUE(waitForRoute(Route::Dashboard)) << toasts().join('|').toStdString();
    const auto& users = m_panel->state().users;
    const auto made = std::find_if(users.begin(), users.end(), [](const testbed::PanelUser& u) {
        return u.email == QLatin1String("newcomer@tovra.test");
    });
    ASSERT_NE(made, users.end());
    for (const QString& session : made->sessions) m_extraSecrets << session.toUtf8();
    m_extraSecrets << made->subscribeToken.toUtf8();
    // A new account has no plan: the card offers one and no core starts.
    auto* home = waitFind<HomePageState>();
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(waitUntil([&] { return home->connection().hasSubscribe() && !home->connection().loading(); }));
    EXPECT_FALSE(home->connection().hasPlan());
    EXPECT_EQ(coreEvents("start"), 0);
}

TEST_F(ClientAccountEndToEnd, ForgottenPasswordResetWithTheMailedCodeThenSignIn) {
    startClient();
    ASSERT_TRUE(waitForRoute(Route::Login));
    auto* login = waitFind<LoginScreenState>();
    ASSERT_NE(login, nullptr);
    login->openForgotPassword();
    ASSERT_TRUE(waitForRoute(Route::ForgotPassword));
    auto* reset = waitFind<ForgotPasswordScreenState>();
    ASSERT_NE(reset, nullptr);
    reset->setEmail(QString::fromLatin1(testbed::kDemoEmail));
    reset->sendCode();
    const QString key = QString::fromLatin1(testbed::kDemoEmail).toLower();
    ASSERT_TRUE(waitUntil([&] { return m_panel->state().emailCodes.contains(key); }))
        << toasts().join('|').toStdString();
    // The panel answered: the button counts down before another code can be asked for.
    EXPECT_TRUE(waitUntil([&] { return reset->countdown() > 0; }, 3000));
    const QString fresh = QStringLiteral("Reset-Pass-5512");
    m_extraSecrets << fresh.toUtf8();
    reset->setCode(m_panel->state().emailCodes.value(key));
    reset->setPassword(fresh);
    reset->setConfirmation(fresh);
    reset->handleReset();
    ASSERT_TRUE(waitForRoute(Route::Login)) << toasts().join('|').toStdString();
    EXPECT_EQ(m_panel->demoUser().password, fresh);

    // The old password no longer works; the new one does.
    login = waitFind<LoginScreenState>();
    ASSERT_NE(login, nullptr);
    login->setEmail(QString::fromLatin1(testbed::kDemoEmail));
    login->setPassword(QString::fromLatin1(testbed::kDemoPassword));
    clearToasts();
    login->handleLogin();
    ASSERT_TRUE(waitUntil([&] { return !login->loading() && !toasts().isEmpty(); }));
    EXPECT_EQ(Navigator::instance().topId(), Route::Login);
    login->setPassword(fresh);
    login->handleLogin();
    ASSERT_TRUE(waitForRoute(Route::Dashboard));
    ASSERT_NE(waitConnected(), nullptr);
}

// The panel names a newer version: the sheet offers it after the first sign-in, and not
// again after the user put it off and signed in anew; a version published later is offered.
TEST_F(ClientAccountEndToEnd, UpdateOfferedOncePerVersionAcrossSignIns) {
    m_panel->state().appVersion["windows_version"] = "9.0.0";
    const auto versionChecks = [&] { return m_panel->requestsTo(QStringLiteral("client/app/getVersion")).size(); };
    const auto signOut = [&] {
        ASSERT_NO_FATAL_FAILURE(logOutFromSettings());
        ASSERT_TRUE(waitForRoute(Route::Login));
    };

    startClient();
    signInWithDemo();
    auto* offer = waitSheetState<UpdateSheetState>(Sheet::Update);
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer->targetVersion(), QStringLiteral("9.0.0"));
    offer->dismiss();
    ASSERT_TRUE(waitUntil([] { return SheetPresenter::instance().topSheet() == nullptr; }));

    // Signed in anew: the check runs and stays quiet about the version put off.
    ASSERT_NO_FATAL_FAILURE(signOut());
    const size_t checks = versionChecks();
    signInWithDemo();
    ASSERT_TRUE(waitUntil([&] {
        return versionChecks() > checks && !logLines(QStringLiteral("offered in this run already")).isEmpty();
    })) << logLines(QStringLiteral("[UpdateChecker]")).join('\n').toStdString();
    EXPECT_EQ(SheetPresenter::instance().topSheet(), nullptr);

    // A version published since is offered at the next sign-in.
    m_panel->state().appVersion["windows_version"] = "9.1.0";
    ASSERT_NO_FATAL_FAILURE(signOut());
    signInWithDemo();
    offer = waitSheetState<UpdateSheetState>(Sheet::Update);
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer->targetVersion(), QStringLiteral("9.1.0"));
}

TEST_F(ClientAccountEndToEnd, SettingsTourLanguageThemePasswordLogsAndProxySettings) {
    startClient();
    signInWithDemo();
    ASSERT_NE(waitConnected(), nullptr);
    auto* dashboard = waitFind<DashboardScreenState>();
    ASSERT_NE(dashboard, nullptr);
    dashboard->selectTab(2);
    auto* settings = waitFind<SettingsPageState>();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !settings->loading() && settings->email().has_value(); }));
    EXPECT_TRUE(waitUntil([&] { return shows(settings->emailText()); }, 3000)) << shownTexts().join('|').toStdString();

    // English, and every text on screen follows.
    const QString ticketsZh = i18n::tr(QStringLiteral("settings.my_tickets"));
    settings->openLanguage();
    ASSERT_TRUE(waitForRoute(Route::Language));
    auto* language = waitFind<LanguagePageState>();
    ASSERT_NE(language, nullptr);
    int english = -1;
    for (int i = 0; i < language->entries()->rowCount(); ++i)
        if (language->entries()->data(language->entries()->index(i), LocaleEntryList::NameRole).toString() ==
            QLatin1String("English"))
            english = i;
    ASSERT_GE(english, 0);
    language->choose(english);
    ASSERT_TRUE(waitForRoute(Route::Dashboard));
    const QString ticketsEn = i18n::tr(QStringLiteral("settings.my_tickets"));
    EXPECT_NE(ticketsEn, ticketsZh);
    EXPECT_TRUE(waitUntil([&] { return shows(ticketsEn); }, 3000)) << shownTexts().join('|').toStdString();

    // The dark theme from the settings page's control; the window's colours follow.
    auto* themes = waitFind<ThemePickerState>();
    ASSERT_NE(themes, nullptr);
    const int dark = int(themes->labels().indexOf(i18n::tr(QStringLiteral("settings.dark"))));
    ASSERT_GE(dark, 0) << themes->labels().join('|').toStdString();
    themes->choose(dark);
    ASSERT_TRUE(waitUntil([] { return Theme::instance().dark(); }));
    EXPECT_EQ(themes->selectedIndex(), dark);

    // A new password: the panel takes it, the sheet says so.
    settings->openChangePassword();
    auto* change = waitSheetState<ChangePasswordSheetState>(Sheet::ChangePassword);
    ASSERT_NE(change, nullptr);
    const QString fresh = QStringLiteral("Second-Pass-9034");
    m_extraSecrets << fresh.toUtf8();
    change->setOldPassword(QString::fromLatin1(testbed::kDemoPassword));
    change->setNewPassword(fresh);
    change->setConfirmation(fresh);
    clearToasts();
    change->submit();
    ASSERT_TRUE(waitUntil([&] { return !toasts().isEmpty(); }));
    EXPECT_EQ(toasts().last(), i18n::tr(QStringLiteral("settings.password_changed")));
    EXPECT_EQ(m_panel->demoUser().password, fresh);

    // This month's traffic from the panel, and the debug log with the client's own lines.
    settings->openTrafficLog();
    ASSERT_TRUE(waitForRoute(Route::TrafficLog));
    auto* traffic = waitFind<TrafficLogPageState>();
    ASSERT_NE(traffic, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !traffic->loading(); }));
    EXPECT_FALSE(m_panel->requestsTo(QStringLiteral("user/stat/getTrafficLog")).empty());
    Navigator::instance().pop();

    // The proxy settings: the local address, and the service found through its stand-in.
    settings->openProxySettings();
    ASSERT_TRUE(waitForRoute(Route::ProxySettings));
    auto* proxy = waitFind<ProxySettingsPageState>();
    ASSERT_NE(proxy, nullptr);
    ASSERT_TRUE(waitUntil([&] { return proxy->serviceKnown() && proxy->addressShown(); }));
    EXPECT_TRUE(proxy->serviceInstalled());
    EXPECT_TRUE(proxy->address().endsWith(QStringLiteral(":%1").arg(clientEngine().inboundPort())))
        << proxy->address().toStdString();
    EXPECT_TRUE(m_service->requests.contains(QStringLiteral("GET /version")));
    Navigator::instance().pop();
    Navigator::instance().push(Route::DebugLog);
    auto* log = waitFind<LogPageState>();
    ASSERT_NE(log, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !log->empty(); }));
    Navigator::instance().pop();
}

// The fork's account pages: a top-up paid on the payment page, a gift card, the orders
// with the top-up's detail, and the invite codes.
class ClientForkAccountEndToEnd : public ClientAccountEndToEnd {
protected:
    testbed::PanelFlavour flavour() const override { return testbed::PanelFlavour::XiaoV2Board; }
};

TEST_F(ClientForkAccountEndToEnd, TopUpGiftCardOrdersAndInvite) {
    startClient();
    signInWithDemo();
    HomePageState* home = waitConnected();
    ASSERT_NE(home, nullptr);
    auto* dashboard = waitFind<DashboardScreenState>();
    ASSERT_NE(dashboard, nullptr);
    dashboard->selectTab(2);
    auto* settings = waitFind<SettingsPageState>();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !settings->loading() && settings->balance().has_value(); }));
    const qint64 start = *settings->balance();
    const auto balanceBecomes = [&](qint64 fen) {
        settings->refresh();
        return waitUntil([&] { return settings->balance() == fen; });
    };

    // Top-up of 100 yuan (the fork adds 10), paid in the browser.
    settings->openDeposit();
    auto* deposit = waitFind<DepositSheetState>();
    ASSERT_NE(deposit, nullptr);
    deposit->choosePreset(100);
    ASSERT_TRUE(deposit->canSubmit());
    deposit->submitOrder();
    ASSERT_TRUE(waitUntil([&] { return deposit->step() == 1 && deposit->payment()->hasMethods(); }))
        << toasts().join('|').toStdString();
    const QString tradeNo = deposit->payment()->tradeNo();
    deposit->payment()->pay();
    ASSERT_TRUE(waitUntil([&] { return !m_opened.isEmpty(); })) << toasts().join('|').toStdString();
    EXPECT_EQ(m_opened.last().path(), QStringLiteral("/pay/") + tradeNo);
    ASSERT_EQ(payInBrowser(m_opened.last()), 200);
    // The sheet watched the order and closes once the panel has it paid.
    EXPECT_TRUE(waitUntil([] { return SheetPresenter::instance().topSheet() == nullptr; }, 15000));
    ASSERT_TRUE(balanceBecomes(start + 11000)) << settings->balance().value_or(-1);
    EXPECT_TRUE(waitUntil([&] { return shows(settings->balanceText()); }, 3000))
        << shownTexts().join('|').toStdString();

    // A gift card of 10 yuan.
    // The sheet's own state, once the sheet is up (the top-up's view may still be leaving).
    const auto openRedeem = [&]() -> RedeemSheetState* {
        settings->openRedeem();
        RedeemSheetState* found = nullptr;
        const bool up = waitUntil([&] {
            Sheet* top = SheetPresenter::instance().topSheet();
            if (!top || top->kind() != Sheet::Redeem || !top->isOpen()) return false;
            for (QObject* o : treeOf(m_client->root()))
                if (auto* r = qobject_cast<RedeemSheetState*>(o); r && r->sheet() == top) found = r;
            return found != nullptr;
        });
        return up ? found : nullptr;
    };
    RedeemSheetState* redeem = openRedeem();
    ASSERT_NE(redeem, nullptr);
    redeem->setCode(QStringLiteral(" GIFT-BALANCE "));
    clearToasts();
    redeem->submit();
    // On success the sheet closes and its state goes with it; the toast stays.
    ASSERT_TRUE(waitUntil([&] { return !toasts().isEmpty(); }));
    EXPECT_TRUE(waitUntil([] { return SheetPresenter::instance().topSheet() == nullptr; }));
    ASSERT_TRUE(balanceBecomes(start + 12000)) << toasts().join('|').toStdString();
    const auto card =
        std::find_if(m_panel->state().giftCards.begin(), m_panel->state().giftCards.end(),
                     [](const testbed::PanelGiftCard& c) { return c.code == QLatin1String("GIFT-BALANCE"); });
    ASSERT_NE(card, m_panel->state().giftCards.end());
    EXPECT_TRUE(card->usedBy.contains(m_panel->demoUser().id));

    // A gift card of 30 days: home reads the subscription again at once (its own refresh is
    // minutes away) and shows the later expiry.
    const QString dateBefore = home->subscribeCard()->dateText();
    const size_t readsBefore = m_panel->requestsTo(QStringLiteral("user/getSubscribe")).size();
    redeem = openRedeem();
    ASSERT_NE(redeem, nullptr);
    redeem->setCode(QStringLiteral("GIFT-DAYS"));
    clearToasts();
    redeem->submit();
    ASSERT_TRUE(waitUntil([&] { return !toasts().isEmpty(); }));
    EXPECT_TRUE(waitUntil([] { return SheetPresenter::instance().topSheet() == nullptr; }));
    EXPECT_TRUE(waitUntil([&] {
        return m_panel->requestsTo(QStringLiteral("user/getSubscribe")).size() > readsBefore &&
               home->subscribeCard()->dateText() != dateBefore;
    })) << home->subscribeCard()->dateText().toStdString()
        << " was " << dateBefore.toStdString();

    // The orders list and the top-up's detail.
    settings->openOrders();
    ASSERT_TRUE(waitForRoute(Route::Orders));
    auto* orders = waitFind<OrdersPageState>();
    ASSERT_NE(orders, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !orders->loading() && orders->orders()->rowCount() > 0; }));
    orders->openOrder(0);
    ASSERT_TRUE(waitForRoute(Route::OrderDetail));
    auto* detail = waitFind<OrderDetailPageState>();
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(waitUntil([&] { return detail->body() == OrderDetailPageState::OrderBody; }));
    EXPECT_EQ(detail->tradeNo(), tradeNo);
    EXPECT_FALSE(detail->pending());
    EXPECT_TRUE(shows(i18n::tr(detail->statusKey()))) << shownTexts().join('|').toStdString();
    Navigator::instance().pop();
    ASSERT_TRUE(waitForRoute(Route::Orders));
    Navigator::instance().pop();

    // The invite page: the seeded code, and one more made on the panel.
    settings->openInvite();
    ASSERT_TRUE(waitForRoute(Route::Invite));
    auto* invite = waitFind<InvitePageState>();
    ASSERT_NE(invite, nullptr);
    ASSERT_TRUE(waitUntil([&] { return invite->body() == InvitePageState::ContentBody; }));
    EXPECT_TRUE(invite->codes().contains(QStringLiteral("tovra8ab"))) << invite->codes().join('|').toStdString();
    const qsizetype codes = invite->codes().size();
    invite->generateCode();
    ASSERT_TRUE(waitUntil([&] { return invite->codes().size() == codes + 1 && !invite->generating(); }))
        << toasts().join('|').toStdString();
    Navigator::instance().pop();
}

}  // namespace
}  // namespace functional
