// A pending order's pinned total with Cancel and Pay, as drawn in the real window: every text
// of the bar reads against what lies right beside it on screen, in both themes and locales.
#include "panel/panel_reads.h"
#include "shell/route_args.h"
#include "shell/theme.h"
#include "support/task_wait.h"
#include "support/window_fixture.h"

#include <QImage>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::ordered_json;

class OrderPayBarViewTest : public WindowFixture {
protected:
    void TearDown() override {
        Theme::instance().setDarkImmediately(m_wasDark);
        WindowFixture::TearDown();
    }
    bool m_wasDark = Theme::instance().dark();
};

TEST_F(OrderPayBarViewTest, TotalAndBothLabelsReadInEitherTheme) {
    testbed::PanelSimulator& panel = signedInPanel(testbed::PanelFlavour::V2Board);
    const auto tradeNo = test_support::waitFor(
        panel_reads::postData(QStringLiteral("user/order/save"), json{{"plan_id", 1}, {"period", "month_price"}}));
    ASSERT_TRUE(tradeNo && tradeNo->is_string());
    for (const bool dark : {false, true}) {
        for (const char* locale : {"zh-CN", "en"}) {
            SCOPED_TRACE(std::string(dark ? "dark " : "light ") + locale);
            Theme::instance().setDarkImmediately(dark);
            i18n::Translator::instance().setLocale(QString::fromLatin1(locale));
            openPage(Route::OrderDetail, new OrderDetailArgs(QString::fromStdString(tradeNo->get<std::string>())));
            ASSERT_TRUE(test_support::waitUntil(
                [&] {
                    settle();
                    return named("payOrder") != nullptr;
                },
                20000));
            animate();
            QQuickItem* bar = named("payBar");
            ASSERT_NE(bar, nullptr);
            const QImage shot = m_window->grabWindow();
            const qreal scale = shot.devicePixelRatio();
            // Each text (left-aligned or as wide as its glyphs) against the pixel just before
            // its first glyph: the bar's card for the total, the button's own face for the labels.
            int texts = 0;
            view_items::find(bar, [&](QQuickItem* i) {
                if (QString::fromLatin1(i->metaObject()->className()).startsWith(QLatin1String("QQuickText")) &&
                    !i->property("text").toString().isEmpty()) {
                    const QRectF at = sceneRect(i);
                    const QColor below = shot.pixelColor(QPointF(at.left() - 4, at.center().y()).toPoint() * scale);
                    const QColor ink = app_theme::over(i->property("color").value<QColor>(), below);
                    EXPECT_GE(app_theme::contrastRatio(ink, below), app_theme::kTextContrast)
                        << '"' << i->property("text").toString().toStdString() << "\": " << ink.name().toStdString()
                        << " on " << below.name().toStdString();
                    ++texts;
                }
                return false;
            });
            EXPECT_EQ(texts, 3);  // the total, Cancel and Pay
        }
    }
    panel.clearFaults();
}

}  // namespace
