// The debug log page: the level marks, the snapshot and its refresh, copy and clear, and
// that what it copies holds no credential, also after a session that signed in and
// connected.
#include "screens/dash/settings/logs/log_page.h"
#include "connection/singbox_subscription.h"
#include "platform/app_logger.h"
#include "platform/app_paths.h"
#include "platform/system_proxy.h"
#include "services/crypto_helper.h"
#include "services/i18n.h"
#include "services/preferences.h"
#include "services/singbox/engine_links.h"
#include "services/singbox/singbox_daemon.h"
#include "services/singbox/singbox_service.h"
#include "services/toast.h"
#include "support/fake_system_proxy.h"
#include "support/gunzip.h"
#include "support/panel_fixture.h"
#include "support/port_slot.h"
#include "support/shipped_rule_sets.h"
#include "support/standin_links.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <memory>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using json = nlohmann::ordered_json;

using test_support::gunzip;

// What a user hands to support: the clipboard after the page's copy, unpacked.
QString copiedLog() {
    const QString text = QGuiApplication::clipboard()->text();
    return QString::fromUtf8(gunzip(QByteArray::fromBase64(text.toLatin1())));
}

QString lastToast(const ToastOverlay& o) {
    const int n = o.rowCount();
    return n ? o.data(o.index(n - 1), ToastOverlay::MessageRole).toString() : QString();
}

class LogPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ToastOverlay::attach(&screen, &toasts);
        app_logger::appLogger().setConsoleEnabled(false);
        LogBuffer::instance().clear();
        app_logger::forgetSecrets();
    }
    void TearDown() override {
        ToastOverlay::attach(&screen, nullptr);
        LogBuffer::instance().clear();
        app_logger::forgetSecrets();
    }

    QString row(const LogPageState& page, int i, int role) const {
        const auto* m = page.entries();
        return m->data(m->index(i), role).toString();
    }

    QObject screen;
    ToastOverlay toasts;
};

TEST_F(LogPageTest, LevelMarks) {
    using log_page::Tone;
    struct Case {
        LogLevel level;
        QChar letter;
        Tone tone;
    } cases[] = {
        {LogLevel::debug, 'D', Tone::muted},    {LogLevel::info, 'I', Tone::primary},
        {LogLevel::warning, 'W', Tone::orange}, {LogLevel::error, 'E', Tone::red},
        {LogLevel::trace, '?', Tone::muted},    {LogLevel::fatal, '?', Tone::muted},
    };
    for (const auto& c : cases) {
        LogBuffer::instance().add(c.level, QStringLiteral("line"));
        EXPECT_EQ(log_page::levelMark(c.level), (log_page::LevelMark{c.letter, c.tone})) << int(c.level);
    }
    // The view reads the same marks through the model.
    LogPageState page(&screen);
    ASSERT_EQ(page.entries()->rowCount(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(row(page, i, LogEntryModel::LetterRole), QString(cases[i].letter));
        EXPECT_EQ(page.entries()->data(page.entries()->index(i), LogEntryModel::ToneRole).toInt(), int(cases[i].tone));
    }

    // Lines from the logger begin with their level's emoji: the page leaves that to the letter
    // (no colour-emoji font needed), on every line of the event; the buffer keeps it.
    LogBuffer::instance().clear();
    app_logger::appLogger().warning(QStringLiteral("[Core] first\nsecond"));
    app_logger::appLogger().info(QStringLiteral("⛔ quoted, not this level's"));
    page.refresh();
    ASSERT_EQ(page.entries()->rowCount(), 2);
    EXPECT_EQ(row(page, 0, LogEntryModel::MessageRole), QStringLiteral("[Core] first\nsecond"));
    EXPECT_EQ(row(page, 1, LogEntryModel::MessageRole), QStringLiteral("⛔ quoted, not this level's"));
    EXPECT_EQ(LogBuffer::instance().entries().front().message,
              app_logger::levelSymbol(LogLevel::warning) + QStringLiteral(" [Core] first\n") +
                  app_logger::levelSymbol(LogLevel::warning) + QStringLiteral(" second"));
}

// 500 entries oldest first; the page follows the buffer only on refresh, the copy at once.
TEST_F(LogPageTest, SnapshotRefreshAndCopy) {
    for (int i = 1; i <= 501; ++i) LogBuffer::instance().add(LogLevel::info, QStringLiteral("line %1").arg(i));
    LogBuffer::instance().add(LogLevel::warning, QStringLiteral("first\nsecond"));
    LogPageState page(&screen);
    QSignalSpy scrolled(&page, &LogPageState::scrollToEndRequested);
    ASSERT_EQ(page.entries()->rowCount(), 500);
    EXPECT_EQ(row(page, 0, LogEntryModel::MessageRole), QStringLiteral("line 3"));
    EXPECT_EQ(row(page, 499, LogEntryModel::MessageRole), QStringLiteral("first\nsecond"));
    EXPECT_EQ(row(page, 0, LogEntryModel::TimeRole), LogBuffer::instance().entries().front().timeStr());

    LogBuffer::instance().add(LogLevel::error, QStringLiteral("written while open"));
    EXPECT_EQ(row(page, 499, LogEntryModel::MessageRole), QStringLiteral("first\nsecond"));
    page.copyAll();
    EXPECT_EQ(lastToast(toasts), i18n::tr(QStringLiteral("error_page.log_copied")));
    const QString copied = copiedLog();
    EXPECT_EQ(copied, LogBuffer::instance().exportText());
    EXPECT_TRUE(copied.endsWith(QStringLiteral(" [E] written while open\n")));
    EXPECT_TRUE(copied.contains(QStringLiteral(" [W] first\nsecond\n")));

    page.refresh();
    EXPECT_EQ(row(page, 499, LogEntryModel::MessageRole), QStringLiteral("written while open"));
    EXPECT_EQ(scrolled.count(), 1);
}

// Nothing to copy leaves the clipboard as it was; a clear empties every reader's buffer.
TEST_F(LogPageTest, CopyAndClearOfAnEmptyBuffer) {
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    {
        LogPageState page(&screen);
        page.copyAll();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
        EXPECT_EQ(lastToast(toasts), i18n::tr(QStringLiteral("error_page.no_log")));
    }
    LogBuffer::instance().clear();
    LogBuffer::instance().add(LogLevel::info, QStringLiteral("x"));
    LogPageState page(&screen);
    EXPECT_FALSE(page.empty());
    const int before = toasts.rowCount();
    page.clearAll();
    EXPECT_TRUE(page.empty());
    EXPECT_TRUE(LogBuffer::instance().entries().empty());
    EXPECT_FALSE(LogBuffer::instance().exportCompressed().has_value());
    EXPECT_EQ(toasts.rowCount(), before + 1);
    EXPECT_EQ(lastToast(toasts), i18n::tr(QStringLiteral("error_page.no_log")));
    // Again on the empty buffer: the same toast.
    page.clearAll();
    EXPECT_EQ(toasts.rowCount(), before + 2);
}

// The copy passes through the log's masking again, so a line that reached the buffer before
// its secret was known, or without the logger, leaves the client masked.
TEST_F(LogPageTest, CopiedLogIsMasked) {
    const QString token = QStringLiteral("eyJ0eXAiOiJKV1QifQ.eyJpZCI6MX0.c2lnbmF0dXJl");
    const QString subToken = QStringLiteral("0123456789abcdef0123456789abcdef");
    LogBuffer::instance().add(LogLevel::info, QStringLiteral("[Auth] stored ") + token);
    LogBuffer::instance().add(LogLevel::info,
                              QStringLiteral("fetch https://panel.test/api/v1/client/subscribe?token=") + subToken +
                                  QStringLiteral("&flag=meta"));
    LogBuffer::instance().add(LogLevel::info, QStringLiteral("short link https://sub.test/s/") + subToken);
    LogBuffer::instance().add(LogLevel::warning, QStringLiteral("proxy http://alice:pa55word@10.0.0.2:8080 refused"));
    LogBuffer::instance().add(LogLevel::info, QStringLiteral("node trojan://s3cret-pass@hk.test:443#HK"));
    app_logger::registerSecret(app_logger::SecretKind::signInToken, token);
    LogPageState page(&screen);
    page.copyAll();
    const QString copied = copiedLog();
    ASSERT_FALSE(copied.isEmpty());
    for (const QString& secret : {token, subToken, QStringLiteral("pa55word"), QStringLiteral("s3cret-pass")}) {
        EXPECT_FALSE(copied.contains(secret)) << secret.toStdString() << " in\n" << copied.toStdString();
    }
    EXPECT_TRUE(copied.contains(QStringLiteral("token=***")));
    // The page itself shows the lines as the buffer holds them.
    EXPECT_TRUE(row(page, 0, LogEntryModel::MessageRole).contains(token));
}

// ---- a whole session ----

using test_support::StandInLinks;

class LogSessionTest : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        ToastOverlay::attach(&screen, &toasts);
        // A private copy of the stand-in, out of reach of other tests' stray-core sweeps.
        QDir().mkpath(m_dir.filePath("bin"));
        links.binary = m_dir.filePath("bin/sing-box");
        ASSERT_TRUE(QFile::copy(TOVRA_BIN_DIR "/sing-box", links.binary));
        QFile::setPermissions(links.binary, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(test_support::copyShippedRuleSets(m_appDir.path()));
        m_savedProgramData = qgetenv("ProgramData");
        qputenv("ProgramData", m_dir.filePath("programdata").toUtf8());
        CryptoHelper::resetForTesting();
        SingboxDaemon::clearAvailabilityCache();
        engine_links::setLinks(&links);
    }
    void TearDown() override {
        links.kill();
        engine_links::setLinks(nullptr);
        qputenv("ProgramData", m_savedProgramData);
        SingboxDaemon::clearAvailabilityCache();
        ToastOverlay::attach(&screen, nullptr);
        PanelFixture::TearDown();
    }

    // The cores run on ports of this process alone (the engine's own ranges are shared).
    test_support::PortSlot m_ports;
    SingboxService m_core{m_ports.options()};
    QTemporaryDir m_dir;
    QByteArray m_savedProgramData;
    StandInLinks links;
    FakeSystemProxy proxy;
    QObject screen;
    ToastOverlay toasts;
};

// Sign in on the panel, fetch the subscription's nodes, connect and stop; then copy the log
// as a user would for support.
TEST_F(LogSessionTest, ExportedLogHoldsNoCredentialOfTheSession) {
    for (const auto flavour : {testbed::PanelFlavour::V2Board, testbed::PanelFlavour::XBoard}) {
        SCOPED_TRACE(testbed::flavourName(flavour).toStdString());
        resetAll();
        testbed::PanelSimulator& panel = startPanel(flavour);
        ASSERT_TRUE(activateOn(panel, {{QStringLiteral("backend_type"), testbed::flavourName(flavour)}}));

        const QString path = QStringLiteral("passport/auth/login");
        const json body{{"email", testbed::kDemoEmail}, {"password", testbed::kDemoPassword}};
        const auto login = test_support::waitFor(request::apiClient()->post(path, body));
        const auto data = request::extractData(login);
        ASSERT_TRUE(data && data->is_object());
        const QString authData = QString::fromStdString(data->value("auth_data", ""));
        test_support::waitFor(request::saveAuthToken(authData));

        const auto subscribe = test_support::waitFor(request::apiClient()->get(QStringLiteral("user/getSubscribe")));
        const auto sub = request::extractData(subscribe);
        ASSERT_TRUE(sub && sub->is_object());
        const QString url = QString::fromStdString(sub->value("subscribe_url", ""));
        const NodeList nodes = test_support::waitFor(SingboxSubscription::fetchNodes(url, panel.demoUser().uuid));
        ASSERT_FALSE(nodes.empty());
        test_support::waitFor(m_core.connectWithNodes(nodes, false));
        test_support::waitFor(m_core.stop());
        ASSERT_FALSE(LogBuffer::instance().entries().empty());

        LogPageState page(&screen);
        page.copyAll();
        const QString copied = copiedLog();
        ASSERT_FALSE(copied.isEmpty());
        const testbed::PanelUser& user = panel.demoUser();
        const QString bareToken = authData.startsWith(QStringLiteral("Bearer ")) ? authData.mid(7) : authData;
        const QStringList secrets = {bareToken,           QString::fromLatin1(testbed::kDemoPassword),
                                     user.subscribeToken, url,
                                     user.uuid,           user.authToken};
        for (const QString& secret : secrets) {
            EXPECT_FALSE(copied.contains(secret)) << secret.toStdString() << " in\n" << copied.toStdString();
        }
        // Nothing of a node's own credential either.
        for (const auto& node : nodes) {
            const json stored = node.toJson();
            const json& raw = stored.value("rawConfig", json::object());
            for (const char* key : {"password", "uuid", "id"}) {
                if (raw.contains(key) && raw[key].is_string() && raw[key].get<std::string>().size() >= 6) {
                    EXPECT_FALSE(copied.contains(QString::fromStdString(raw[key].get<std::string>()))) << key;
                }
            }
        }
    }
}

}  // namespace
