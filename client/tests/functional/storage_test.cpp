// The client on a disk that fills up under it: what it had saved stays whole, it says once
// that the settings could not be saved, and the next start with room again has them all.
#include "functional/client_fixture.h"

#include "connection/connection.h"
#include "screens/dash/home/home_page_state.h"
#include "screens/dash/home/home_selector.h"
#include "screens/dash/home/node_selector_state.h"
#include "services/i18n.h"
#include "services/preferences.h"
#include "shell/sheet_presenter.h"
#include "support/small_file_system.h"

#include <QFile>

namespace functional {
namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ClientStorageEndToEnd : public ClientFixture {
protected:
    // Chosen in the node selector sheet, as the user does.
    void chooseNode(HomePageState* home, const QString& node) {
        home->selector()->nodeCardTapped();
        Sheet* sheet = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            sheet = SheetPresenter::instance().topSheet();
            return sheet && sheet->kind() == Sheet::NodeSelector;
        }));
        sheet->close(node);
        ASSERT_TRUE(waitUntil([&] { return home->selector()->selectedNodeText() == node; }));
    }
    QStringList nodesOf(HomePageState* home) const {
        QStringList nodes;
        for (const QString& m : home->selector()->selectorMembers())
            if (!Connection::isGroupTag(m)) nodes << m;
        return nodes;
    }
    int toastsOf(const QString& key) const { return int(toasts().count(i18n::tr(key))); }

    // Outlives the case's checks of the folder, and goes before the folder does.
    std::unique_ptr<test_support::SmallFileSystem> m_disk;
};

TEST_F(ClientStorageEndToEnd, AFullDiskKeepsTheSettingsFileWholeAndTheClientSaysSoOnce) {
    // The client's folder on a small file system of its own, with room for the core.
    m_disk = std::make_unique<test_support::SmallFileSystem>(m_dirs->appData(), 64 * 1024 * 1024);
    ASSERT_TRUE(m_disk->mounted()) << m_disk->error();
    startClient();
    signInWithDemo();
    HomePageState* home = waitConnected();
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(waitUntil([&] { return nodesOf(home).size() >= 3; }, 25000))
        << home->selector()->selectorMembers().join('|').toStdString();
    const QStringList nodes = nodesOf(home);
    chooseNode(home, nodes[0]);
    const QString settings = Preferences::filePath();
    Preferences::instance().waitForWrites();
    const QByteArray saved = readAll(settings);
    ASSERT_TRUE(saved.contains(nodes[0].toUtf8())) << saved.toStdString();
    EXPECT_EQ(toastsOf(QStringLiteral("app.settings_not_saved")), 0);

    // The disk fills up; the user goes on choosing nodes.
    ASSERT_TRUE(m_disk->fill());
    chooseNode(home, nodes[1]);
    EXPECT_TRUE(waitUntil([&] { return toastsOf(QStringLiteral("app.settings_not_saved")) > 0; }, 5000))
        << toasts().join('|').toStdString();
    chooseNode(home, nodes[2]);
    // The client goes on with the choice it could not keep.
    EXPECT_TRUE(home->connection().connected());
    quitClient();
    dropClient();
    EXPECT_EQ(toastsOf(QStringLiteral("app.settings_not_saved")), 1) << toasts().join('|').toStdString();
    EXPECT_EQ(readAll(settings), saved);
    EXPECT_FALSE(logLines(QStringLiteral("write failed")).isEmpty());

    // With room again the next start is signed in, on the node that was saved.
    m_disk->empty();
    startClient();
    ASSERT_TRUE(waitForRoute(Route::Dashboard));
    EXPECT_EQ(Preferences::instance().getString(QStringLiteral("selected_node")), nodes[0]);
    home = waitConnected();
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(waitUntil([&] { return home->selector()->selectedNodeText() == nodes[0]; }, 25000))
        << home->selector()->selectedNodeText().toStdString();
    quitClient();
    dropClient();
}

}  // namespace
}  // namespace functional
