#pragma once
// The commerce screens' tests on the panel simulator (signedInPanel of PanelFixture): a toast
// overlay to read, and the sheet stack cleared around each test.
#include "panel/panel_shapes.h"
#include "services/toast.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"
#include "support/manual_clock.h"
#include "support/panel_fixture.h"

#include <QCoreApplication>
#include <QTest>
#include <nlohmann/json.hpp>

#include <memory>

class CommerceFixture : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        m_toasts = std::make_unique<ToastOverlay>();
        ToastOverlay::attach(&m_screen, m_toasts.get());
        // Sheet states are children of their sheets, which the presenter owns: their toasts
        // come here whatever overlay an earlier test left as the application's.
        ToastOverlay::attach(&SheetPresenter::instance(), m_toasts.get());
        SheetPresenter::instance().dismissAll();
        Navigator::instance().replaceAll(Route::Dashboard);
    }
    void TearDown() override {
        SheetPresenter::instance().dismissAll();
        Navigator::instance().replaceAll(Route::Loading);
        ManualClock::settle();
        ToastOverlay::attach(&m_screen, nullptr);
        ToastOverlay::attach(&SheetPresenter::instance(), nullptr);
        m_toasts.reset();
        PanelFixture::TearDown();
    }

    // A plan as that panel's plan list carries it.
    static PlanData planOf(const testbed::PanelSimulator& panel, int index = 0) {
        const testbed::PanelPlan& p = panel.state().plans.at(size_t(index));
        return PlanData::fromJson(testbed::isXBoard(panel.flavour()) ? testbed::planResource(p)
                                                                     : testbed::planModel(p, panel.flavour()));
    }

    struct Toast {
        QString message;
        QString kind;
    };
    std::vector<Toast> toasts() const {
        std::vector<Toast> out;
        for (int i = 0; i < m_toasts->rowCount(); ++i) {
            const QModelIndex at = m_toasts->index(i);
            out.push_back({m_toasts->data(at, ToastOverlay::MessageRole).toString(),
                           m_toasts->data(at, ToastOverlay::KindRole).toString()});
        }
        return out;
    }

    // Lets replies arrive for a while (the simulator answers on this loop).
    static void spin(int ms) { QTest::qWait(ms); }
    template <typename F>
    static bool spinUntil(F&& done, int ms = 5000) {
        return QTest::qWaitFor(std::forward<F>(done), ms);
    }

    QObject m_screen;
    std::unique_ptr<ToastOverlay> m_toasts;
};

// Signed in as the client built for one panel family (its "backend_type"), with canned
// replies a test stages on any path; posted deletes run before the next test begins.
class FlavouredCommerceFixture : public CommerceFixture {
protected:
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        config::detail::setConfigOverrides({});
        CommerceFixture::TearDown();
    }

    testbed::PanelSimulator& signedIn(testbed::PanelFlavour flavour) {
        config::detail::setConfigOverrides({{QStringLiteral("backend_type"), testbed::flavourName(flavour)}});
        return signedInPanel(flavour);
    }

    static void stage(testbed::PanelSimulator& panel, const QString& path, const nlohmann::ordered_json& data) {
        panel.setFault(path, testbed::PanelFault::withReply(
                                 testbed::PanelReply::php(200, nlohmann::ordered_json{{"data", data}})));
    }
};
