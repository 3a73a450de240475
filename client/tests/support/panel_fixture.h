#pragma once
// Shared set-up of the tests that talk to the panel simulator: a clean panel connection,
// a configuration of the test's own, a private application-support folder and a quiet log.
#include "config.h"
#include "connection/update_checker.h"
#include "panel/panel_simulator.h"
#include "platform/app_logger.h"
#include "services/request.h"
#include "services/request_seams.h"
#include "support/temp_app_dir.h"
#include "support/wait.h"

#include <QCoroTask>
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

class PanelFixture : public ::testing::Test {
protected:
    void SetUp() override { resetAll(); }
    void TearDown() override { resetAll(); }

    static void resetAll() {
        request::seams::reset();
        request::seams::setDohResolvers({});
        request::seams::setSettings(std::nullopt);
        config::detail::resetRemoteConfig();
        UpdateChecker::resetForTesting();
        UpdateChecker::setSheetPresenter(nullptr);
        app_logger::appLogger().setConsoleEnabled(false);
        LogBuffer::instance().clear();
        app_logger::forgetSecrets();
    }

    // The build's keys that panel traffic reads, with the test's values over them.
    static void useSettings(std::vector<std::pair<QString, QString>> overrides) {
        std::vector<std::pair<QString, QString>> entries = {
            {QStringLiteral("dns_api_list"), QString()},
            {QStringLiteral("oss_api_list"), QString()},
            {QStringLiteral("fallback_api"), QString()},
            {QStringLiteral("ua"), QStringLiteral("TovraClient")},
            {QStringLiteral("api_secret"), QString()},
            {QStringLiteral("update_url"), QString()},
            {QStringLiteral("api_prefix"), QStringLiteral("api/v1/")},
            {QStringLiteral("api_encrypt"), QStringLiteral("false")},
        };
        for (auto& [key, value] : overrides) {
            bool found = false;
            for (auto& e : entries) {
                if (e.first == key) {
                    e.second = value;
                    found = true;
                }
            }
            if (!found) entries.emplace_back(key, value);
        }
        request::seams::setSettings(config::ConfigMap(std::move(entries)));
    }

    testbed::PanelSimulator& startPanel(testbed::PanelFlavour flavour = testbed::PanelFlavour::V2Board) {
        m_panels.push_back(std::make_unique<testbed::PanelSimulator>(flavour));
        EXPECT_TRUE(m_panels.back()->start());
        return *m_panels.back();
    }

    // Discovery with the panel as the only (fallback) candidate.
    std::optional<QString> activateOn(testbed::PanelSimulator& panel,
                                      std::vector<std::pair<QString, QString>> more = {}) {
        more.emplace_back(QStringLiteral("fallback_api"), panel.baseUrl());
        useSettings(std::move(more));
        return test_support::waitFor(request::initApi());
    }

    // A panel of the flavour with the demo user signed in, as a sign-in leaves the client:
    // the panel active and its credential stored in the form that flavour hands it out.
    testbed::PanelSimulator& signedInPanel(testbed::PanelFlavour flavour) {
        testbed::PanelSimulator& panel = startPanel(flavour);
        EXPECT_TRUE(activateOn(panel).has_value());
        const QString token = panel.demoUser().authToken;
        const QString credential = testbed::isXBoard(flavour) ? QStringLiteral("Bearer ") + token : token;
        test_support::waitFor(request::saveAuthToken(credential));
        return panel;
    }

    static QStringList logLines(const QString& prefix) {
        QStringList out;
        for (const auto& e : LogBuffer::instance().entries()) {
            const qsizetype at = e.message.indexOf(prefix);
            if (at >= 0) out << e.message.mid(at + prefix.size()).trimmed();
        }
        return out;
    }

    // A loopback port with nothing listening on it.
    static quint16 closedPort() {
        testbed::PanelSimulator probe;
        probe.start();
        const quint16 port = probe.port();
        probe.stop();
        return port;
    }

    TempAppDir m_appDir;
    std::vector<std::unique_ptr<testbed::PanelSimulator>> m_panels;
};
