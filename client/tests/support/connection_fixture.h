#pragma once
// A connection's surroundings without a panel or a window: its own application folder, a
// clock the test moves, the engine and a recording stand-in for it; the tray, the request
// seams, the sheets and the navigation are put back around every case.
#include "platform/app_logger.h"
#include "services/request_seams.h"
#include "services/singbox/singbox_service.h"
#include "services/tray_service.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"
#include "support/fake_engine.h"
#include "support/log_lines.h"
#include "support/manual_clock.h"
#include "support/temp_app_dir.h"

#include <gtest/gtest.h>

class ConnectionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        app_logger::appLogger().setConsoleEnabled(false);
        LogBuffer::instance().clear();
        request::seams::reset();
        TrayService::resetForTesting();
        Navigator::instance().replaceAll(Route::Loading);
    }
    void TearDown() override {
        SheetPresenter::instance().dismissAll();
        Navigator::instance().replaceAll(Route::Loading);
        TrayService::resetForTesting();
        request::seams::reset();
        ManualClock::settle();
    }

    TempAppDir m_dir;
    ManualClock m_clock;
    SingboxService m_core;
    FakeHomeEngine m_engine;
};
