// The app picker: which entries it offers (names no longer installed first), the tick
// order it hands back, the filter, the empty and the failing list, and the icons.
#include "screens/dash/settings/proxy/app_picker_sheet.h"

#include "screens/dash/settings/proxy/proxy_editor_fixture.h"
#include "support/fake_native_channel.h"

#include <QBuffer>
#include <QImage>

namespace {

// One entry of the faked native answer. The icon is optional, so a case that does not care about
// pictures leaves it out and sends an empty string.
struct App {
    const char* packageName;
    const char* appName;
    QString icon = {};
};

// Builds the answer in the shape the picker reads: a list of maps, one per app, in the order
// given. The model is expected to keep that order, so the cases rely on it.
QVariant appList(std::initializer_list<App> apps) {
    QVariantList list;
    for (const App& app : apps)
        list << QVariantMap{{"packageName", app.packageName}, {"appName", app.appName}, {"icon", app.icon}};
    return list;
}

// Reads the names through the model's own roles, top row first, so a comparison covers order,
// repeats and filtered rows at once.
QStringList rowNames(const PickableEntryModel* model) {
    QStringList out;
    for (int i = 0; i < model->rowCount(); ++i)
        out << model->data(model->index(i), PickableEntryModel::PackageNameRole).toString();
    return out;
}

// Runs the picker as a coroutine that is still waiting while the test works on the sheet. open()
// starts it and outcome() reads what it returned; both share m_result and m_done, so one picker
// has to be closed before the next is opened.
class AppPickerTest : public settings_test::SettingsFixture {
protected:
    // Opens the picker as the rule editor does and waits for its list.
    AppPickerSheetState* open(QStringList preselected, bool installedApps = true) {
        QCoro::Task<std::optional<QStringList>> task =
            app_picker_sheet::showAppPickerSheet(&screen, std::move(preselected), installedApps);
        // Cleared on every open, so the result of an earlier picker cannot pass for the answer of
        // this one.
        m_result = std::nullopt;
        m_done = false;
        // The task and the fixture go in as parameters, not captures: parameters are kept in the
        // coroutine's frame, while captures would die with the lambda object at the end of this
        // statement, before the sheet is closed.
        m_waiter = [](QCoro::Task<std::optional<QStringList>> t, AppPickerTest* self) -> QCoro::Task<void> {
            self->m_result = co_await std::move(t);
            self->m_done = true;
        }(std::move(task), this);
        ManualClock::settle();
        Sheet* sheet = topSheet();
        // Null when no sheet came up or its state is of another type.
        return sheet ? qobject_cast<AppPickerSheetState*>(sheet->state()) : nullptr;
    }
    // Call it after confirm, cancel or dismiss. m_done tells a picker that returned nothing from
    // one that has not returned at all, since m_result is nullopt in both cases.
    std::optional<QStringList> outcome() {
        ManualClock::settle();
        EXPECT_TRUE(m_done);
        return m_result;
    }

    ScopedNativeChannel channel;
    std::optional<QStringList> m_result;
    bool m_done = false;
    std::optional<QCoro::Task<void>> m_waiter;
};

TEST_F(AppPickerTest, NamesNotInTheListComeFirstAndStayTicked) {
    struct Case {
        const char* what;
        QStringList preselected;
        QStringList rows;
        // Compared in order too: ticks follow the preselection, not the rows, and a blank name
        // stays ticked although it has no row.
        QStringList ticked;
    } cases[] = {
        {"nothing picked yet", {}, {"chrome.exe", "code.exe", "Telegram.exe"}, {}},
        {"all present: ticked in place",
         {"code.exe", "chrome.exe"},
         {"chrome.exe", "code.exe", "Telegram.exe"},
         {"code.exe", "chrome.exe"}},
        {"gone ones first, in their order",
         {"old.exe", "code.exe", "gone.exe"},
         {"old.exe", "gone.exe", "chrome.exe", "code.exe", "Telegram.exe"},
         {"old.exe", "code.exe", "gone.exe"}},
        {"names compare exactly", {"CODE.EXE"}, {"CODE.EXE", "chrome.exe", "code.exe", "Telegram.exe"}, {"CODE.EXE"}},
        {"a repeated name gives two rows, one tick",
         {"x.exe", "x.exe"},
         {"x.exe", "x.exe", "chrome.exe", "code.exe", "Telegram.exe"},
         {"x.exe"}},
        {"blank names give no row", {"  "}, {"chrome.exe", "code.exe", "Telegram.exe"}, {"  "}},
    };
    // Telegram.exe has an empty label, yet it must still get its row.
    channel->answer("getInstalledApps",
                    appList({{"chrome.exe", "Chrome"}, {"code.exe", "VS Code"}, {"Telegram.exe", ""}}));
    for (const auto& c : cases) {
        AppPickerSheetState* picker = open(c.preselected);
        ASSERT_NE(picker, nullptr) << c.what;
        EXPECT_FALSE(picker->loading()) << c.what;
        EXPECT_EQ(rowNames(picker->entries()), c.rows) << c.what;
        EXPECT_EQ(picker->selected(), c.ticked) << c.what;
        EXPECT_EQ(picker->selectedCount(), c.ticked.size()) << c.what;
        // Confirming also closes the sheet, which leaves the fixture free for the next case.
        picker->confirm();
        EXPECT_EQ(outcome(), c.ticked) << c.what;
    }
}

TEST_F(AppPickerTest, TicksComeBackInTheOrderTheyWereMade) {
    channel->answer("getInstalledApps", appList({{"a.exe", "A"}, {"b.exe", "B"}, {"c.exe", "C"}}));
    AppPickerSheetState* picker = open({});
    ASSERT_NE(picker, nullptr);
    // Traced: b gives [b], a gives [b, a], b again unticks it to [a], b once more appends it to
    // [a, b], and c ends with [a, b, c]. A tick made anew goes to the end instead of its old
    // place.
    for (const char* name : {"b.exe", "a.exe", "b.exe", "b.exe", "c.exe"}) picker->toggle(name);
    EXPECT_EQ(picker->entries()->data(picker->entries()->index(1), PickableEntryModel::SelectedRole), QVariant(true));
    picker->confirm();
    EXPECT_EQ(outcome(), QStringList({"a.exe", "b.exe", "c.exe"}));

    // Nothing ticked: an empty list, which is an answer; a dismissal is none.
    picker = open({});
    EXPECT_EQ(picker->selectedCount(), 0);
    picker->confirm();
    // Compares with a list that is present but empty; a nullopt would fail here.
    EXPECT_EQ(outcome(), QStringList());
    for (const bool viaCancel : {true, false}) {
        picker = open({"a.exe"});
        // A change made before closing, so that a dismissal leaking the edited ticks would show
        // up.
        picker->toggle("c.exe");
        if (viaCancel) picker->cancel();
        else topSheet()->dismiss();
        EXPECT_EQ(outcome(), std::nullopt);
    }
}

TEST_F(AppPickerTest, FilterMatchesLabelOrNameIgnoringCaseAndKeepsHiddenTicks) {
    struct Case {
        const char* query;
        QStringList rows;
    } cases[] = {
        {"", {"Telegram.exe", "code.exe", "steam.exe"}},
        {"TELE", {"Telegram.exe"}},
        {"studio", {"code.exe"}},  // the label "Visual Studio Code"
        {"ode.E", {"code.exe"}},   // the package name
        {" ", {"code.exe"}},       // a blank only matches names with a blank
        {"nothing", {}},
    };
    channel->answer("getInstalledApps",
                    appList({{"Telegram.exe", ""}, {"code.exe", "Visual Studio Code"}, {"steam.exe", "Steam"}}));
    AppPickerSheetState* picker = open({});
    // Ticked while visible. The last query, "nothing", hides every row, and the confirm below must
    // still return this name.
    picker->toggle("steam.exe");
    for (const auto& c : cases) {
        // Queries run one after another on the same picker, so each must search the whole list:
        // "studio" finds code.exe although "TELE" had just hidden it.
        picker->setQuery(c.query);
        EXPECT_EQ(rowNames(picker->entries()), c.rows) << c.query;
    }
    picker->confirm();
    EXPECT_EQ(outcome(), QStringList({"steam.exe"}));
}

TEST_F(AppPickerTest, AListThatCannotBeReadEndsInTheEmptyStateWithItsMessage) {
    // Without an answer the native call fails as a missing implementation.
    AppPickerSheetState* picker = open({"keep.exe"});
    ASSERT_NE(picker, nullptr);
    EXPECT_FALSE(picker->loading());
    EXPECT_TRUE(picker->loadFailed());
    // After a failure not even the preselected name gets a row, unlike a loaded list, where a
    // missing name is shown first. The confirm below shows that its tick survives.
    EXPECT_EQ(picker->entries()->count(), 0);
    picker->confirm();
    EXPECT_EQ(outcome(), QStringList({"keep.exe"}));

    // An answer that is no list is an empty list, not a failure.
    channel->answer("getInstalledApps", QVariant(QStringLiteral("nope")));
    picker = open({});
    EXPECT_FALSE(picker->loadFailed());
    EXPECT_EQ(picker->entries()->count(), 0);
}

TEST_F(AppPickerTest, RunningProcessesAndIcons) {
    // Processes: label and name alike, never a second line, the placeholder picture.
    AppPickerSheetState* processes = open({"not-running-here"}, false);
    ASSERT_NE(processes, nullptr);
    EXPECT_FALSE(processes->installedApps());
    // The processes depend on the machine, so only the preselected name is certain. The check also
    // guards front() on the next line, which needs a non-empty list.
    ASSERT_GE(processes->entries()->count(), 1);
    EXPECT_EQ(rowNames(processes->entries()).front(), "not-running-here");
    for (int i = 0; i < processes->entries()->count(); ++i) {
        const QModelIndex row = processes->entries()->index(i);
        EXPECT_EQ(processes->entries()->data(row, PickableEntryModel::ShowPackageNameRole), QVariant(false));
        EXPECT_EQ(processes->entries()->data(row, PickableEntryModel::IconRole), QVariant(QString()));
    }
    EXPECT_TRUE(channel->calls.empty());  // processes are not asked of the native layer
    // Closed and settled before the next open(), because this picker's waiter writes to the same
    // m_result and m_done.
    processes->cancel();
    ManualClock::settle();

    // A real picture encoded in memory, so the accepted icon is a valid PNG and not just valid
    // base64.
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    channel->answer("getInstalledApps",
                    appList({{"png.exe", "Picture", QString::fromLatin1(png.toBase64())},
                             {"junk.exe", "Junk", QString::fromLatin1(QByteArray("not a picture").toBase64())},
                             {"none.exe", "None"}}));
    AppPickerSheetState* apps = open({});
    const auto icon = [&](int row) {
        return apps->entries()->data(apps->entries()->index(row), PickableEntryModel::IconRole).toString();
    };
    EXPECT_EQ(icon(0), "data:image/png;base64," + QString::fromLatin1(png.toBase64()));
    // The junk decodes as base64 but is no picture, so it yields an empty icon, the same as an app
    // that sent none.
    EXPECT_EQ(icon(1), QString());
    EXPECT_EQ(icon(2), QString());
    // Label "Picture" and name "png.exe" differ, so the second line is shown.
    EXPECT_EQ(apps->entries()->data(apps->entries()->index(0), PickableEntryModel::ShowPackageNameRole),
              QVariant(true));
}

}  // namespace
