// Version comparison, both version sources, the automatic check that offers each version once
// per run and the manual check's outcomes, each offer read through the update sheet's state.
#include "platform/url_opener.h"
#include "screens/update/update_sheet.h"
#include "services/crypto_helper.h"
#include "services/i18n.h"
#include "services/toast.h"
#include "support/panel_fixture.h"
#include <nlohmann/json.hpp>

using testbed::PanelFault;
using testbed::PanelReply;
using json = nlohmann::ordered_json;

namespace {

// Each row goes through needsUpdate(current, target), and the failure message names the pair
// because one test covers the whole table. In the first row the second numbers decide, 2 against
// 10, even though the third goes down from 9 to 0. The part after the plus has no say: 1.0.0+9 to
// 1.0.1+1 is an update although 9 is above 1. An empty target is no update.
TEST(UpdateCheckerVersions, Table) {
    struct Case {
        const char* current;
        const char* target;
        bool expected;
    } cases[] = {
        {"1.2.9", "1.10.0", true},                                // numbers, not text
        {"1.2.3", "1.2.3+45", false}, {"1.2", "1.2.0.1", false},  // the fourth number is ignored
        {"1.9.9", "2.x", true},                                   // 2.x is 2.0.0
        {"2.0.0", "2.x", false},      {"1.2.3", "1.2.4", true},     {"1.3.0", "1.2.9", false},
        {"0.1.0", "", false},         {"1.0.0+9", "1.0.1+1", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpdateChecker::needsUpdate(QString::fromLatin1(c.current), QString::fromLatin1(c.target)), c.expected)
            << c.current << " -> " << c.target;
    }
}

// Replaces the checker's two ways out, the sheet and the browser, with recorders, so a test counts
// offers in m_sheets and reads the opened addresses in m_opened while the requests go to the
// simulated panel.
class UpdateCheckerTest : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        // Only the sheet's state is built, without a view; the tests drive it through goUpdate()
        // and dismiss().
        UpdateChecker::setSheetPresenter([this](QObject* context, const UpdateOffer& offer) {
            m_sheets.push_back(
                new UpdateSheetState(offer.currentVersion, offer.targetVersion, offer.downloadUrl, context));
        });
        // Returning true reports the address as opened, though no browser is started.
        url_opener::setOpener([this](const QUrl& url) {
            m_opened << url.toString();
            return true;
        });
    }
    void TearDown() override {
        // The opener captures this fixture, so it has to go before the fixture does; a later call
        // would write to a destroyed m_opened.
        url_opener::setOpener(nullptr);
        PanelFixture::TearDown();
    }

    // Starts a panel, activates the client on it with the given settings and stores the demo
    // user's credential. The activation is checked with EXPECT because ASSERT returns without a
    // value, which a function returning a reference can't do.
    testbed::PanelSimulator& signedInPanel(std::vector<std::pair<QString, QString>> settings = {}) {
        auto& panel = startPanel();
        EXPECT_TRUE(activateOn(panel, std::move(settings)));
        test_support::waitFor(request::saveAuthToken(panel.demoUser().authToken));
        return panel;
    }

    QObject m_screen;
    // QPointer turns null when a state is deleted, so an entry here can't dangle.
    std::vector<QPointer<UpdateSheetState>> m_sheets;
    QStringList m_opened;
};

TEST_F(UpdateCheckerTest, AutomaticCheckFromThePanelOffersEachVersionOnce) {
    auto& panel = signedInPanel();
    panel.state().appVersion =
        json{{"windows_version", "9.1.0+7"}, {"windows_download_url", "https://download.tovra.test/setup.exe"}};
    const QString token = panel.demoUser().subscribeToken;
    test_support::waitFor(UpdateChecker::check(&m_screen, token));
    ASSERT_EQ(m_sheets.size(), 1u);
    const auto calls = panel.requestsTo(QStringLiteral("client/app/getVersion"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].query.queryItemValue(QStringLiteral("token")), token);

    UpdateSheetState* sheet = m_sheets[0];
    EXPECT_EQ(sheet->targetVersion(), QStringLiteral("9.1.0+7"));
    EXPECT_EQ(sheet->versionLine(), i18n::tr(QStringLiteral("update.current_version"),
                                             {UpdateChecker::currentVersion(), QStringLiteral("9.1.0+7")}));
    // Taking the update closes the sheet and hands the download address to the opener.
    sheet->goUpdate();
    EXPECT_FALSE(sheet->isOpen());
    EXPECT_EQ(m_opened, QStringList{QStringLiteral("https://download.tovra.test/setup.exe")});

    // The next fetch's check (a sign-in, a return from offline mode) asks again and keeps
    // quiet about the same version, whether it was taken or put off.
    test_support::waitFor(UpdateChecker::check(&m_screen, token));
    // Two requests but one sheet: it is the offer that is held back, not the question to the
    // panel.
    EXPECT_EQ(panel.requestsTo(QStringLiteral("client/app/getVersion")).size(), 2u);
    EXPECT_EQ(m_sheets.size(), 1u);

    // A version published since is offered, once; "later" keeps it away for the run.
    panel.state().appVersion["windows_version"] = "9.2.0";
    test_support::waitFor(UpdateChecker::check(&m_screen, token));
    ASSERT_EQ(m_sheets.size(), 2u);
    EXPECT_EQ(m_sheets[1]->targetVersion(), QStringLiteral("9.2.0"));
    m_sheets[1]->dismiss();
    test_support::waitFor(UpdateChecker::check(&m_screen, token));
    EXPECT_EQ(m_sheets.size(), 2u);

    // The manual check shows it all the same: the user asked.
    test_support::waitFor(UpdateChecker::manualCheck(&m_screen));
    ASSERT_EQ(m_sheets.size(), 3u);
    EXPECT_EQ(m_sheets[2]->targetVersion(), QStringLiteral("9.2.0"));

    // A new run offers again what the last one offered.
    UpdateChecker::resetForTesting();
    test_support::waitFor(UpdateChecker::check(&m_screen, token));
    // The fourth sheet is 9.2.0 for the third time: offered automatically, shown by the manual
    // check, then offered again after the reset.
    EXPECT_EQ(m_sheets.size(), 4u);
}

// A check that failed (the panel away, as at a start in offline mode) offered nothing; the
// check after the next fetch offers the version.
TEST_F(UpdateCheckerTest, AFailedCheckLeavesTheOfferToTheNextOne) {
    auto& panel = signedInPanel();
    panel.state().appVersion["windows_version"] = "99.0.0";
    panel.setFault(QStringLiteral("client/app/getVersion"), PanelFault::withStatus(500, QStringLiteral("x"), nullptr));
    // A made-up token, distinct enough that finding it in a log entry can only mean this call
    // leaked it.
    test_support::waitFor(UpdateChecker::check(&m_screen, QStringLiteral("sub-secret-777")));
    EXPECT_TRUE(m_sheets.empty());
    // The failure was logged, with the subscription token masked.
    EXPECT_EQ(logLines(QStringLiteral("[UpdateChecker] v2board version check failed")).size(), 1);
    // Looks through the entire log, not just the checker's own lines, so a token written by the
    // request code would fail the test too.
    for (const auto& e : LogBuffer::instance().entries()) EXPECT_FALSE(e.message.contains("sub-secret-777"));

    panel.clearFaults();
    test_support::waitFor(UpdateChecker::check(&m_screen, panel.demoUser().subscribeToken));
    ASSERT_EQ(m_sheets.size(), 1u);
    EXPECT_EQ(m_sheets[0]->targetVersion(), QStringLiteral("99.0.0"));
    EXPECT_EQ(panel.requestsTo(QStringLiteral("client/app/getVersion")).size(), 2u);
}

// Two fetches close together start two checks; one sheet comes of them.
TEST_F(UpdateCheckerTest, OverlappingChecksOfferOnce) {
    auto& panel = signedInPanel();
    panel.state().appVersion["windows_version"] = "99.0.0";
    // Holds back one reply only, so both checks are under way before either has an answer.
    // Remembering the version only when a check starts would not be enough: whichever answer comes
    // last must still find the version already offered.
    panel.setFault(QStringLiteral("client/app/getVersion"), PanelFault::delay(200).times(1));
    const QString token = panel.demoUser().subscribeToken;
    auto first = UpdateChecker::check(&m_screen, token);
    auto second = UpdateChecker::check(&m_screen, token);
    test_support::waitFor(std::move(second));
    test_support::waitFor(std::move(first));
    EXPECT_EQ(panel.requestsTo(QStringLiteral("client/app/getVersion")).size(), 2u);
    EXPECT_EQ(m_sheets.size(), 1u);
}

// With a custom URL the panel is never asked; the answer may be plain JSON or an envelope.
TEST_F(UpdateCheckerTest, CustomUrlPlainAndEnveloped) {
    const QString secret = QStringLiteral("update-secret");
    auto& files = startPanel();
    // The QByteArray copies the text within this statement, before the temporary string from
    // dump() is gone.
    const QByteArray info =
        json{{"windows_version", "7.0.0"}, {"windows_download_url", "https://download.tovra.test/7.exe"}}
            .dump()
            .c_str();
    files.setFile(QStringLiteral("/plain.json"), info);
    // Sealed with the same secret that is passed below as api_secret, which is what lets the
    // client open it.
    files.setFile(QStringLiteral("/sealed.txt"), CryptoHelper::encrypt(info, secret).toUtf8());
    for (const char* path : {"/plain.json", "/sealed.txt"}) {
        SCOPED_TRACE(path);
        // Both passes offer 7.0.0. Without the reset the second would stay quiet, and without the
        // clear its count would include the first pass's sheet.
        m_sheets.clear();
        UpdateChecker::resetForTesting();
        auto& panel = signedInPanel({{QStringLiteral("update_url"), files.baseUrl() + QString::fromLatin1(path)},
                                     {QStringLiteral("api_secret"), secret}});
        test_support::waitFor(UpdateChecker::check(&m_screen, panel.demoUser().subscribeToken));
        ASSERT_EQ(m_sheets.size(), 1u);
        EXPECT_EQ(m_sheets[0]->targetVersion(), QStringLiteral("7.0.0"));
        EXPECT_TRUE(panel.requestsTo(QStringLiteral("client/app/getVersion")).empty());
        const auto fetched = files.requestsTo(QString::fromLatin1(path));
        ASSERT_EQ(fetched.size(), 1u);
        // A credential was stored at sign-in, yet it must not travel to the custom address.
        EXPECT_TRUE(fetched[0].header("authorization").isEmpty());
        EXPECT_TRUE(fetched[0].header("user-agent").startsWith("TovraClient/v"));
    }
}

// Each case changes the panel, runs one manual check and expects exactly one result: a sheet and
// no toast, or a toast of the given kind and text and no sheet.
TEST_F(UpdateCheckerTest, ManualCheckOutcomes) {
    struct Case {
        const char* name;
        std::function<void(testbed::PanelSimulator&)> stage;
        std::optional<ToastType> kind;  // nothing: the sheet
        QString text;
    };
    const QString current = UpdateChecker::currentVersion();
    const std::vector<Case> cases = {
        {"newer version shows the sheet", [](auto& p) { p.state().appVersion["windows_version"] = "99.0.0"; },
         std::nullopt, QString()},
        {"same version", [current](auto& p) { p.state().appVersion["windows_version"] = current.toStdString(); },
         ToastType::success, i18n::tr(QStringLiteral("update.already_latest_v"), {current})},
        {"no version", [](auto& p) { p.state().appVersion.erase("windows_version"); }, ToastType::success,
         i18n::tr(QStringLiteral("update.already_latest"))},
        {"source fails",
         [](auto& p) { p.setFault(QStringLiteral("client/app/getVersion"), PanelFault::closeMidReply()); },
         ToastType::info, i18n::tr(QStringLiteral("update.check_failed"))},
        {"version is not text", [](auto& p) { p.state().appVersion["windows_version"] = 2; }, ToastType::error,
         i18n::tr(QStringLiteral("update.check_retry"))},
        {"subscription without token", [](auto& p) { p.demoUser().subscribeToken.clear(); }, ToastType::info,
         i18n::tr(QStringLiteral("update.no_subscribe_info"))},
        {"subscription call fails",
         [](auto& p) {
             // manualCheck is given no token, so the subscription call matters to it. Its failure
             // is told as an error, while a failing version source is told as info.
             p.setFault(QStringLiteral("user/getSubscribe"), PanelFault::withStatus(500, QStringLiteral("e")));
         },
         ToastType::error, i18n::tr(QStringLiteral("update.check_retry"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_sheets.clear();
        // The registry keeps the first overlay for the whole process: one that never goes away.
        static ToastOverlay* overlay = new ToastOverlay;
        QObject screen;
        ToastOverlay::attach(&screen, overlay);
        // The overlay keeps the toasts of earlier cases, so counts are relative: with 3 rows
        // before, the new toast is row 3 of 4.
        const int before = overlay->rowCount();
        auto& panel = signedInPanel();
        // Staged after the sign-in, so that a fault meant for the check can't disturb the
        // activation.
        c.stage(panel);
        test_support::waitFor(UpdateChecker::manualCheck(&screen));
        // Detached while the screen still exists, since the screen ends with this pass and the
        // overlay lives on.
        ToastOverlay::attach(&screen, nullptr);
        if (!c.kind) {
            EXPECT_EQ(overlay->rowCount(), before);
            EXPECT_EQ(m_sheets.size(), 1u);
            continue;
        }
        // ASSERT, because the lines below read the new row.
        ASSERT_EQ(overlay->rowCount(), before + 1);
        const QModelIndex row = overlay->index(before);
        EXPECT_EQ(overlay->data(row, ToastOverlay::MessageRole).toString(), c.text);
        EXPECT_EQ(overlay->data(row, ToastOverlay::KindRole).toString(), toastTypeName(*c.kind));
        EXPECT_TRUE(m_sheets.empty());
    }
}

TEST_F(UpdateCheckerTest, ManualCheckForAClosedScreenShowsNothing) {
    auto& panel = signedInPanel();
    // A newer version is there to offer, so an empty m_sheets can only be due to the closed
    // screen.
    panel.state().appVersion["windows_version"] = "99.0.0";
    auto* screen = new QObject;
    auto task = UpdateChecker::manualCheck(screen);
    delete screen;
    // The check has to run to its end after the screen is deleted; looking earlier would find no
    // sheet merely because no answer had come.
    test_support::waitFor(std::move(task));
    EXPECT_TRUE(m_sheets.empty());
}

}  // namespace
