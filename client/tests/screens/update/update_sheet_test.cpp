// The update sheet's state: it opens only web addresses, and the sheet it presents for an
// offer closes with it whichever side closes first.
#include "screens/update/update_sheet.h"
#include "connection/update_checker.h"
#include "platform/app_logger.h"
#include "platform/url_opener.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"
#include "support/manual_clock.h"

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Swaps the system's URL opener for one that records into m_opened, so a test can check which
// addresses would have been opened without starting a browser.
class UpdateSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        url_opener::setOpener([this](const QUrl& url) {
            m_opened << url.toString();
            // Reports success, so the sheet behaves as if the address had been opened.
            return true;
        });
    }
    void TearDown() override {
        // The recording opener holds a pointer to this fixture and must be removed before the
        // fixture is destroyed.
        url_opener::setOpener(nullptr);
        reset();
    }
    static void reset() {
        app_logger::appLogger().setConsoleEnabled(false);
        SheetPresenter::instance().dismissAll();
        Navigator::instance().replaceAll(Route::Dashboard);
        ManualClock::settle();
        // Goes over a copy of the list, so that release() can take sheets out of the presenter's
        // own list during the loop.
        for (Sheet* s : QList<Sheet*>(SheetPresenter::instance().sheets())) SheetPresenter::instance().release(s);
    }

    QStringList m_opened;
};

// The refused addresses still close the sheet; they just never reach the opener. The last sheet
// has a proper https address but is dismissed, which must open nothing either.
TEST_F(UpdateSheetTest, SheetOpensOnlyWebAddresses) {
    for (const char* url : {"javascript:alert(1)", "file:///C:/Windows/System32/calc.exe", "ms-settings:", ""}) {
        UpdateSheetState sheet(QStringLiteral("1.0.0"), QStringLiteral("2.0.0"), QString::fromLatin1(url));
        sheet.goUpdate();
        EXPECT_FALSE(sheet.isOpen());
    }
    EXPECT_TRUE(m_opened.isEmpty());
    UpdateSheetState later(QStringLiteral("1.0.0"), QStringLiteral("2.0.0"), QStringLiteral("https://x.test/"));
    later.dismiss();
    EXPECT_FALSE(later.isOpen());
    EXPECT_TRUE(m_opened.isEmpty());
}

// Closes one side per case, the state or the sheet, and expects both to be closed. Only the update
// button leaves an address in m_opened.
TEST_F(UpdateSheetTest, PresentedSheetAndStateCloseTogether) {
    struct Case {
        const char* name;
        std::function<void(Sheet&, UpdateSheetState&)> closeOne;
        QStringList opened;
    } cases[] = {
        {"update button",
         [](Sheet&, UpdateSheetState& s) { s.goUpdate(); },
         {QStringLiteral("https://download.tovra.test/setup.exe")}},
        {"later button", [](Sheet&, UpdateSheetState& s) { s.dismiss(); }, {}},
        {"tap outside or drag", [](Sheet& sheet, UpdateSheetState&) { sheet.dismiss(); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_opened.clear();
        // Made anew for each case and still alive at the final check, so a state that is gone by
        // then was deleted by its own closing and not by its parent.
        QObject screen;
        UpdateSheetState::present(&screen, {QStringLiteral("1.0.0"), QStringLiteral("2.0.0"),
                                            QStringLiteral("https://download.tovra.test/setup.exe")});
        QPointer<Sheet> sheet = SheetPresenter::instance().topSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->kind(), Sheet::Update);
        // A QPointer turns null when its object is deleted, which the last check relies on; a
        // plain pointer would dangle there.
        QPointer<UpdateSheetState> state = qobject_cast<UpdateSheetState*>(sheet->state());
        ASSERT_TRUE(state);
        EXPECT_EQ(state->parent(), &screen);
        EXPECT_EQ(state->currentVersion(), QStringLiteral("1.0.0"));
        EXPECT_EQ(state->targetVersion(), QStringLiteral("2.0.0"));
        c.closeOne(*sheet, *state);
        EXPECT_FALSE(sheet->isOpen());
        EXPECT_FALSE(state->isOpen());
        EXPECT_EQ(m_opened, c.opened);
        // A closed state goes with the next turn of the loop, before its screen does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(state);
    }
}

}  // namespace
