// What the Windows build of the screens does differently: its pictures are PNG renderings
// of the SVG files (this Qt has no Svg module), and the support chat opens in the user's
// browser (no browser engine builds with mingw).
#include "components/app_icon.h"
#include "config.h"
#include "models/user_subscribe.h"
#include "screens/dash/settings/language/language_page.h"
#include "shell/crisp_helper.h"
#include "shell/navigator.h"
#include "support/recording_opener.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Pixels of the colour, over a transparent background.
int pixelsOf(const QImage& image, QColor colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 128 && image.pixelColor(x, y).rgb() == colour.rgb()) ++n;
    return n;
}

TEST(WindowsPictures, EveryIconAndFlagShipsAsAPictureThatDraws) {
    const QStringList svgs = QDir(QStringLiteral(TOVRA_SOURCE_DIR "/client/components/icons"))
                                 .entryList({QStringLiteral("*.svg")}, QDir::Files);
    ASSERT_FALSE(svgs.isEmpty());
    for (const QString& svg : svgs) {
        const QString name = svg.chopped(4);
        const QString path = AppIcon::pathOf(name);
        EXPECT_TRUE(path.endsWith(QLatin1String(".png"))) << path.toStdString();
        const QImage picture(path);
        ASSERT_FALSE(picture.isNull()) << "icon " << name.toStdString() << " is not in the module";
        EXPECT_EQ(picture.height(), 128) << name.toStdString();

        // Drawn at a list size in one colour: the shape is there, in that colour only.
        AppIcon icon;
        icon.setName(name);
        icon.setColor(QColor(200, 30, 40));
        icon.setSize(24);
        icon.setWidth(24);
        icon.setHeight(24);
        QImage canvas(24, 24, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        icon.paint(&painter);
        painter.end();
        EXPECT_GT(pixelsOf(canvas, QColor(200, 30, 40)), 4) << "icon " << name.toStdString() << " draws nothing";
    }
    for (const auto& entry : language_page::localeEntries()) {
        const QString asset = language_page::flagAsset(entry.flagCode);
        EXPECT_TRUE(asset.endsWith(QLatin1String(".png"))) << asset.toStdString();
        EXPECT_FALSE(QImage(QStringLiteral(":/") + asset).isNull())
            << "flag " << asset.toStdString() << " is not shipped";
    }
}

TEST(WindowsSupportChat, TheChatPageOpensInTheBrowserWithItsOwnAddress) {
    QObject context;
    Navigator::instance().replaceAll(Route::Dashboard);
    config::detail::setConfigOverrides({{QStringLiteral("crisp_id"), QString()}});
    QCoro::waitFor(CrispHelper::open(&context));
    EXPECT_TRUE(test_support::openedUrls().isEmpty());

    config::detail::setConfigOverrides({{QStringLiteral("crisp_id"), QStringLiteral("site&id=1")}});
    SubscribeData subscribe;
    subscribe.email = QStringLiteral("a+b@mail.test");
    QCoro::waitFor(CrispHelper::open(&context, subscribe));
    ASSERT_EQ(test_support::openedUrls().size(), 1);
    // The address of the in-app page: the site id and the e-mail cannot add a parameter.
    EXPECT_EQ(test_support::openedUrls().constFirst().toString(QUrl::FullyEncoded),
              CrispHelper::pageUrl(QStringLiteral("site&id=1"), subscribe));
    EXPECT_EQ(test_support::openedUrls().constFirst().query(QUrl::FullyEncoded),
              QStringLiteral("website_id=site%26id%3D1&locale=zh&user_email=a%2Bb%40mail.test"));
    // No page of its own is pushed over the dashboard.
    EXPECT_EQ(Navigator::instance().topId(), Route::Dashboard);
    config::detail::setConfigOverrides({});
}

}  // namespace
