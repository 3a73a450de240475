#include "functional/client_fixture.h"

#include "config.h"
#include "connection/update_checker.h"
#include "models/json_text.h"
#include "platform/app_logger.h"
#include "platform/app_paths.h"
#include "platform/tray_host.h"
#include "platform/url_opener.h"
#include "screens/auth/login.h"
#include "screens/dash/dashboard.h"
#include "screens/dash/home/home_page_state.h"
#include "screens/dash/settings/settings_page.h"
#include "screens/update/update_sheet.h"
#include "services/app_exit.h"
#include "services/i18n.h"
#include "services/preferences.h"
#include "services/request.h"
#include "services/request_seams.h"
#include "services/singbox/singbox_daemon.h"
#include "services/singbox/singbox_service.h"
#include "services/toast.h"
#include "services/tray_service.h"
#include "shell/app_singletons.h"
#include "shell/sheet_presenter.h"
#include "support/wait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace functional {

using json = nlohmann::ordered_json;

namespace {

// Missing parent folders are made and old content is replaced. A failed open ends this helper
// alone, so the caller carries on with the failure recorded.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// The run folder as the run command lays it out, by the same step: the build's "run_folder"
// install (the core stand-in under the core's name and the shipped rule sets).
void layOutRunFolder(const QString& folder) {
    QProcess install;
    // Error output is merged in so that a failed install shows its reason in the assertion below.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(TOVRA_CMAKE_COMMAND),
                  {QStringLiteral("--install"), QStringLiteral(TOVRA_BUILD_DIR), QStringLiteral("--component"),
                   QStringLiteral("run_folder"), QStringLiteral("--prefix"), folder});
    ASSERT_TRUE(install.waitForFinished(120000)) << "cmake --install did not end";
    const QByteArray output = install.readAll();
    ASSERT_EQ(install.exitCode(), 0) << output.toStdString();
}

// The system's gsettings: the first on the path but the run's own recording one.
QString realGsettings(const RunDirs& d) {
    QStringList path = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Once a process is prepared, its path starts with the run's own folder, and a child that
    // inherits it and prepends again holds it twice. Every copy has to go: the wrapper script runs
    // whatever is found here, and finding itself would make it call itself without end.
    path.removeAll(d.bin());
    return QStandardPaths::findExecutable(QStringLiteral("gsettings"), path);
}

// The real gsettings over the run's store, past the journal; its output, or nothing when it
// failed.
std::optional<QString> desktopSettingsTool(const RunDirs& d, const QStringList& arguments) {
    // The store is the one the wrapper script writes to, so a read here sees the client's changes,
    // while the direct call leaves no line for proxyCalls() to count.
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), d.desktopSettings());
    tool.setProcessEnvironment(env);
    tool.start(realGsettings(d), arguments);
    // A successful command that prints nothing still yields a value, an empty string.
    // setDesktopKey() relies on that, since it tests for a value and not for text.
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// What the client process needs around it: the shipped assets in its working folder, the
// recording gsettings first on the path, the service's folder, the stand-in's controls and
// the build's settings pointed at the simulator.
void prepareProcessFor(const RunDirs& d, const QString& panelBase) {
    QDir().mkpath(d.appData());
    QDir().mkpath(d.programData());
    // The existence checks here and below let a child client prepare itself on the same folder
    // without repeating the install or overwriting files already in use.
    if (!QFileInfo::exists(d.install() + QStringLiteral("/assets/singbox/sing-box.exe"))) layOutRunFolder(d.install());
    const QString gsettings = d.bin() + QStringLiteral("/gsettings");
    if (!QFileInfo::exists(gsettings)) {
        // It writes each command to the journal and hands it to the real gsettings over a
        // store of the run's own, so the tool itself takes or refuses what the client writes.
        writeFile(gsettings, QStringLiteral("#!/bin/sh\n"
                                            "echo \"$*\" >> '%1'\n"
                                            "GSETTINGS_BACKEND=keyfile XDG_CONFIG_HOME='%2' exec '%3' \"$@\"\n")
                                 .arg(d.proxyJournal(), d.desktopSettings(), realGsettings(d))
                                 .toUtf8());
        // The file was created without the execute bit, and a search of the path passes over files
        // that lack it.
        QFile::setPermissions(gsettings, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // An existing control file stays as it is, so controls a case has written with
    // setCoreControls() also hold for a child client started later.
    if (!QFileInfo::exists(d.coreControl()))
        writeFile(d.coreControl(),
                  QByteArray::fromStdString(json_text::dump(json{{"journal", d.coreJournal().toStdString()}})));
    qputenv("PATH", (d.bin() + QLatin1Char(':')).toUtf8() + qgetenv("PATH"));
    qputenv("ProgramData", d.programData().toUtf8());
    qputenv("TOVRA_STANDIN_CONTROL", d.coreControl().toUtf8());
    app_paths::setAppSupportDir(d.appData());
    QDir::setCurrent(d.install());
    config::detail::setConfigOverrides({{QStringLiteral("fallback_api"), panelBase},
                                        {QStringLiteral("dns_api_list"), QString()},
                                        {QStringLiteral("oss_api_list"), QString()},
                                        {QStringLiteral("update_url"), QString()}});
    // The update checker's offers open the update sheet, as the entry point has them do.
    UpdateChecker::setSheetPresenter(&UpdateSheetState::present);
}

// A static list, because Qt's message handler is a plain function with no fixture to store into.
// SetUp() empties it for the next case.
QStringList& qmlWarnings() {
    static QStringList list;
    return list;
}
// Messages are passed on to this handler after collection, and TearDown() installs it again.
QtMessageHandler g_previousHandler = nullptr;

// What the views report about themselves: a broken binding, a type error, a missing file.
void collectQmlWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The category can be null, and comparing needs a string.
    const QLatin1String category(context.category ? context.category : "");
    const bool fromViews =
        message.contains(QLatin1String(".qml:")) || category == QLatin1String("qml") || category == QLatin1String("js");
    // Debug and info messages from the views are let through uncollected; warnings and anything
    // graver are kept and fail the case in TearDown().
    if (fromViews && type != QtDebugMsg && type != QtInfoMsg) qmlWarnings() << message;
    if (g_previousHandler) g_previousHandler(type, context, message);
}

}  // namespace

// Follows both the object children and the visual child items, since a Qt Quick item can be shown
// under an item that does not own it. The result starts with the root, and later children come
// before earlier ones, so callers must not read screen order into it. A null root gives an empty
// list.
QList<QObject*> treeOf(QObject* root) {
    QList<QObject*> out;
    QSet<QObject*> seen;
    QList<QObject*> todo{root};
    while (!todo.isEmpty()) {
        QObject* o = todo.takeLast();
        // An item that is both an object child and a visual child is queued twice; this check
        // lists it once and also ends the walk if the two kinds of link form a loop.
        if (!o || seen.contains(o)) continue;
        seen.insert(o);
        out << o;
        for (QObject* c : o->children()) todo << c;
        if (auto* item = qobject_cast<QQuickItem*>(o))
            for (QQuickItem* c : item->childItems()) todo << c;
    }
    return out;
}

// Every path derives from the base folder, so passing the base alone to a child process is enough
// for both to use the same files.
RunDirs::RunDirs(const QString& b) : base(b) {}
QString RunDirs::appData() const { return base + QStringLiteral("/appdata"); }
QString RunDirs::install() const { return base + QStringLiteral("/install"); }
QString RunDirs::programData() const { return base + QStringLiteral("/programdata"); }
QString RunDirs::bin() const { return base + QStringLiteral("/bin"); }
QString RunDirs::coreJournal() const { return base + QStringLiteral("/core-journal.jsonl"); }
QString RunDirs::proxyJournal() const { return base + QStringLiteral("/gsettings.log"); }
QString RunDirs::desktopSettings() const { return base + QStringLiteral("/desktop-config"); }
QString RunDirs::coreControl() const { return base + QStringLiteral("/core-control.json"); }

void ClientFixture::SetUp() {
    // The cores run on ports of this process alone (the engine's own ranges are shared).
    m_ports = std::make_unique<test_support::PortSlot>();
    ASSERT_TRUE(m_tmp.isValid());
    m_dirs = std::make_unique<RunDirs>(m_tmp.path());
    // These values belong to the whole process and must be saved before prepareProcessFor()
    // changes the working folder and the environment; TearDown() puts them back for the next case.
    m_savedCwd = QDir::currentPath();
    m_savedLocale = i18n::Translator::instance().locale();
    m_savedPath = qgetenv("PATH");
    m_savedProgramData = qgetenv("ProgramData");
    // Checked before the wrapper is written, because its script has the path of the real tool
    // built in.
    ASSERT_FALSE(realGsettings(*m_dirs).isEmpty()) << "no gsettings on the path (scripts/install-deps.sh)";

    m_panel = std::make_unique<testbed::PanelSimulator>(flavour());
    ASSERT_TRUE(m_panel->start());
    m_panel->state().settings.passwordLimitCount = 0;
    prepareProcessFor(*m_dirs, m_panel->baseUrl());
    forgetProcessState();

    // Comes after prepareProcessFor(), which creates the program data folder and installs the core
    // program that the service is given.
    m_service = std::make_unique<testbed::ServiceStandIn>(m_dirs->programData() + QLatin1Char('/') +
                                                          SingboxDaemon::serviceName());
    // The service runs the core of the run folder, as the run command's does.
    m_service->coreProgram = m_dirs->install() + QStringLiteral("/assets/singbox/sing-box.exe");
    ASSERT_TRUE(m_service->start());

    url_opener::setOpener([this](const QUrl& url) {
        m_opened << url;
        return true;
    });
    // The exit code is recorded in place of ending the process, which would take the test run with
    // it. quitClient() waits for this value.
    app_exit::setProcessEnd([this](int code) { m_exitCode = code; });
    app_logger::appLogger().setConsoleEnabled(true);
    m_consolePath = m_dirs->base + QStringLiteral("/console.log");
    // Text still buffered belongs to the test's own output, so it is flushed before the descriptor
    // changes. From then on standard output goes to the console file, and the duplicate keeps the
    // way back.
    std::fflush(stdout);
    m_savedStdout = ::dup(STDOUT_FILENO);
    const int console = ::open(m_consolePath.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(console, 0);
    ::dup2(console, STDOUT_FILENO);
    ::close(console);
    LogBuffer::instance().clear();
    qmlWarnings().clear();
    g_previousHandler = qInstallMessageHandler(collectQmlWarnings);
    // The text is copied when a toast appears, so it stays available to the case after the row is
    // gone. The model outlives the fixture, which is why TearDown() has to disconnect: the lambda
    // holds this fixture.
    m_toastWatch = QObject::connect(&app_singletons::toasts(), &QAbstractItemModel::rowsInserted,
                                    [this](const QModelIndex&, int first, int last) {
                                        ToastOverlay& t = app_singletons::toasts();
                                        // The row range includes its last row: an insertion of
                                        // rows 2 to 4 adds three texts.
                                        for (int row = first; row <= last; ++row)
                                            m_toasts << t.data(t.index(row), ToastOverlay::MessageRole).toString();
                                    });
}

// The order matters. The client quits while the panel and the service can still answer it, the
// core is stopped next, and the files are searched once nothing should be writing to them. This
// also runs after a failed SetUp(), so parts that may not exist yet are tested first.
void ClientFixture::TearDown() {
    QObject::disconnect(m_toastWatch);
    if (m_client) {
        quitClient();
        dropClient();
    }
    stopCore();
    qInstallMessageHandler(g_previousHandler);
    EXPECT_TRUE(qmlWarnings().isEmpty()) << qmlWarnings().join('\n').toStdString();
    // Whatever the flow was, nothing it left behind holds a secret in the clear.
    if (!HasFatalFailure()) expectNoSecretsInFiles();
    // Flushed while the descriptor still points at the console file, so the client's last lines
    // land there and not in the test's output.
    std::fflush(stdout);
    // A negative value means that SetUp() ended before the redirection, so there is nothing to
    // restore.
    if (m_savedStdout >= 0) {
        ::dup2(m_savedStdout, STDOUT_FILENO);
        ::close(m_savedStdout);
        m_savedStdout = -1;
    }
    app_logger::appLogger().setConsoleEnabled(false);
    // Printed to standard error after the checks above, so a failure found by the secret search
    // shows the console too.
    if (HasFailure()) std::fprintf(stderr, "---- client console ----\n%s\n", consoleText().constData());
    m_service.reset();
    m_panel.reset();
    url_opener::setOpener(nullptr);
    app_exit::setProcessEnd(nullptr);
    config::detail::setConfigOverrides({});
    forgetProcessState();
    app_paths::setAppSupportDir(QString());
    QDir::setCurrent(m_savedCwd);
    i18n::Translator::instance().setLocale(m_savedLocale);
    qputenv("PATH", m_savedPath);
    qputenv("ProgramData", m_savedProgramData);
    m_ports.reset();
}

// Called from both ends of a case, since these caches live in statics of the process and would
// otherwise carry over.
void ClientFixture::forgetProcessState() {
    // Each case is a fresh start of the client: nothing of an earlier case in this process
    // may be remembered in memory.
    Preferences::resetForTesting();
    request::seams::reset();
    config::detail::resetRemoteConfig();
    UpdateChecker::resetForTesting();
    app_logger::forgetSecrets();
    SingboxDaemon::clearAvailabilityCache();
}

void ClientFixture::stopCore() {
    // Stopping is a best effort: an engine that throws, for instance because no core is left to
    // stop, does not fail the case.
    try {
        // The client's engine is gone with it: an engine of the test's own stops what is left.
        SingboxService engine;
        test_support::waitFor(engine.stop());
    } catch (...) {
    }
}

// May be called again in one case after dropClient(); the new client gets the same ports and
// folders and finds what the earlier one saved. The old exit code is cleared so that quitClient()
// cannot take it for the new client's.
void ClientFixture::startClient() {
    m_exitCode.reset();
    // The preferences as a new process reads them: from the file, which a child client of the
    // case may have written since.
    Preferences::resetForTesting();
    m_client = std::make_unique<ClientSession>(m_ports->options());
    ASSERT_TRUE(m_client->start({QStringLiteral("tovra")}));
    ASSERT_EQ(Navigator::instance().topId(), Route::Loading);
}

// Asks for the exit and waits for its code. The session object stays alive until dropClient(), so
// a case can still look at it in between.
void ClientFixture::quitClient() {
    if (!m_client) return;
    m_client->startup().cleanupAndExit();
    // The clean-up is capped at 6 s; a little more for the loop.
    EXPECT_TRUE(waitUntil([&] { return m_exitCode.has_value(); }, 9000)) << "the exit never ended the process";
}

// Open sheets are dismissed before the session goes. Objects queued with deleteLater() are then
// deleted explicitly, because processEvents() alone can leave them waiting.
void ClientFixture::dropClient() {
    SheetPresenter::instance().dismissAll();
    m_client.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The navigator is a singleton that outlives the session, so the old client's routes are
    // replaced here.
    Navigator::instance().replaceAll(Route::Loading);
    QCoreApplication::processEvents();
}

bool ClientFixture::waitForRoute(Route::Id id, int timeoutMs) {
    return waitUntil([&] { return Navigator::instance().topId() == id; }, timeoutMs);
}

// Gives the texts in the order of treeOf(), not as laid out on the screen, and nothing when no
// client runs.
QStringList ClientFixture::shownTexts() const {
    QStringList out;
    if (!m_client || !m_client->root()) return out;
    for (QObject* o : treeOf(m_client->root())) {
        auto* item = qobject_cast<QQuickItem*>(o);
        // Views' own text types (a node name with flag badges) derive from Text too.
        if (!item || !item->isVisible() ||
            !(item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")))
            continue;
        bool seen = true;
        // An item under a transparent parent still reports itself visible, so the opacity of each
        // ancestor is tested as well. Values are compared singly and not multiplied: 0.01 hides
        // the text, while two nested items at 0.1 leave it counted as shown.
        for (QQuickItem* up = item; up; up = up->parentItem())
            if (up->opacity() <= 0.01 || !up->isVisible()) seen = false;
        if (seen) out << item->property("text").toString();
    }
    return out;
}

QStringList ClientFixture::proxyCalls() const {
    QFile file(m_dirs->proxyJournal());
    QStringList out;
    if (!file.open(QIODevice::ReadOnly)) return out;
    QString host;
    QString port;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QStringList words = QString::fromUtf8(raw).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Commands other than "set", and lines too short to hold a schema, a key and a value, are
        // passed over.
        if (words.size() < 4 || words[0] != QLatin1String("set")) continue;
        QString value = words[3];
        // The client may quote a string value. The length test keeps a lone quote from counting as
        // both the opening and the closing one.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
            value = value.mid(1, value.size() - 2);
        if (words[2] == QLatin1String("host")) host = value;
        if (words[2] == QLatin1String("port")) port = value;
        if (words[1] == QLatin1String("org.gnome.system.proxy") && words[2] == QLatin1String("mode"))
            out << (value == QLatin1String("none") ? QStringLiteral("clear")
                                                   : QStringLiteral("set %1:%2").arg(host, port));
    }
    return out;
}

QString ClientFixture::lastProxyCall() const {
    const QStringList calls = proxyCalls();
    return calls.isEmpty() ? QString() : calls.last();
}

int ClientFixture::inboundBase() const { return m_ports->inboundBase(); }

// An empty schema selects the proxy's root, and a name such as "http" its child schema. The write
// bypasses the journal, so it plays another program's change and does not show in proxyCalls().
void ClientFixture::setDesktopKey(const QString& schema, const QString& key, const QString& value) const {
    const QString name = schema.isEmpty() ? QStringLiteral("org.gnome.system.proxy")
                                          : QStringLiteral("org.gnome.system.proxy.") + schema;
    ASSERT_TRUE(desktopSettingsTool(*m_dirs, {QStringLiteral("set"), name, key, value}))
        << "gsettings refused " << name.toStdString() << " " << key.toStdString();
}

void ClientFixture::setDesktopProxy(const QString& host, int port) const {
    for (const char* schema : {"http", "https"}) {
        setDesktopKey(QLatin1String(schema), QStringLiteral("host"), host);
        setDesktopKey(QLatin1String(schema), QStringLiteral("port"), QString::number(port));
    }
    // The mode is written last, so the proxy is switched on with its addresses already in place.
    setDesktopKey(QString(), QStringLiteral("mode"), QStringLiteral("manual"));
}

QString ClientFixture::desktopSetting() const {
    return desktopSettingsTool(*m_dirs, {QStringLiteral("list-recursively"), QStringLiteral("org.gnome.system.proxy")})
        .value_or(QString());
}

QString ClientFixture::desktopProxy() const {
    QMap<QString, QString> keys;
    for (const QString& line : desktopSetting().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList words = line.split(QLatin1Char(' '));
        if (words.size() < 3) continue;
        // A value can itself contain spaces, as a list of hosts does, so everything after the key
        // is joined again.
        QString value = words.mid(2).join(QLatin1Char(' '));
        if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
            value = value.mid(1, value.size() - 2);
        keys[words[0] + QLatin1Char('.') + words[1]] = value;
    }
    const QString mode = keys.value(QStringLiteral("org.gnome.system.proxy.mode"));
    if (mode.isEmpty() || mode == QLatin1String("none")) return QStringLiteral("none");
    return QStringLiteral("%1 %2:%3 %4:%5")
        .arg(mode, keys.value(QStringLiteral("org.gnome.system.proxy.http.host")),
             keys.value(QStringLiteral("org.gnome.system.proxy.http.port")),
             keys.value(QStringLiteral("org.gnome.system.proxy.https.host")),
             keys.value(QStringLiteral("org.gnome.system.proxy.https.port")));
}

// The file is read anew at each call, so a wait that polls it sees new events. A line that does
// not parse still takes a place in the result, which is why coreEvents() checks for an object
// first.
std::vector<json> ClientFixture::coreJournal() const {
    std::vector<json> lines;
    QFile file(m_dirs->coreJournal());
    if (!file.open(QIODevice::ReadOnly)) return lines;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty()) lines.push_back(json_text::parseOrDiscarded(line.toStdString()));
    return lines;
}

// Counts over the whole journal, earlier starts included. To detect a new event, take the count
// beforehand and wait for it to grow.
int ClientFixture::coreEvents(const char* kind) const {
    int n = 0;
    for (const json& e : coreJournal())
        if (e.is_object() && e.value("event", std::string()) == kind) ++n;
    return n;
}

// Replaces the whole control file, so controls set earlier are dropped unless passed again. The
// journal's path is added each time, since coreJournal() depends on it.
void ClientFixture::setCoreControls(json controls) const {
    controls["journal"] = m_dirs->coreJournal().toStdString();
    writeFile(m_dirs->coreControl(), QByteArray::fromStdString(json_text::dump(controls)));
}

// Searches the log buffer in memory, which SetUp() clears; a case that starts several clients sees
// the lines of them all.
QStringList ClientFixture::logLines(const QString& part) const {
    QStringList out;
    for (const auto& e : LogBuffer::instance().entries())
        if (e.message.contains(part)) out << e.message;
    return out;
}

QString ClientFixture::logText() const { return LogBuffer::instance().exportText(); }

// Standard output is buffered when it goes to a file, so it is flushed before the file is read.
QByteArray ClientFixture::consoleText() const {
    std::fflush(stdout);
    QFile file(m_consolePath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Needs a started client that finds no saved session, as it waits for the login screen. It fills
// in the screen's state and calls its login handler; when the dashboard does not come, the toasts
// shown so far explain the failure.
void ClientFixture::signInWithDemo() {
    ASSERT_TRUE(waitForRoute(Route::Login))
        << "start-up ended on " << Route::nameOf(Navigator::instance().topId()).toStdString();
    auto* login = waitFind<LoginScreenState>();
    ASSERT_NE(login, nullptr);
    login->setEmail(QString::fromLatin1(testbed::kDemoEmail));
    login->setPassword(QString::fromLatin1(testbed::kDemoPassword));
    login->handleLogin();
    ASSERT_TRUE(waitForRoute(Route::Dashboard)) << toasts().join(QLatin1Char('|')).toStdString();
}

HomePageState* ClientFixture::waitConnected(int timeoutMs) {
    auto* home = waitFind<HomePageState>();
    if (!home) return nullptr;
    // The page can be destroyed while the wait turns the event loop. The guarded pointer then
    // becomes null and the wait runs out, where a plain pointer would be left dangling.
    QPointer<HomePageState> guard(home);
    if (!waitUntil([&] { return guard && guard->connection().connected() && !guard->connection().loading(); },
                   timeoutMs))
        return nullptr;
    return guard;
}

void ClientFixture::logOutFromSettings() {
    auto* dashboard = waitFind<DashboardScreenState>();
    ASSERT_NE(dashboard, nullptr);
    dashboard->selectTab(2);
    auto* settings = waitFind<SettingsPageState>();
    ASSERT_NE(settings, nullptr);
    settings->confirmLogout();
    Sheet* confirm = nullptr;
    // The sheet opens some time after the tap, and another kind may be on top, so the wait checks
    // the kind before the sheet is closed with a yes.
    ASSERT_TRUE(waitUntil([&] {
        confirm = SheetPresenter::instance().topSheet();
        return confirm && confirm->kind() == Sheet::LogoutConfirm;
    }));
    confirm->close(true);
}

void ClientFixture::turnSystemProxyOn() {
    HomePageState* home = waitConnected();
    ASSERT_NE(home, nullptr);
    ASSERT_FALSE(home->switches()->systemProxy());
    // The journal covers the whole case, so earlier switches are counted first. Success needs both
    // the switch showing on and a "set" entry beyond that count; "clear" entries do not match the
    // filter.
    const qsizetype sets = proxyCalls().filter(QStringLiteral("set ")).size();
    home->switches()->systemProxyTapped();
    ASSERT_TRUE(waitUntil(
        [&] { return home->switches()->systemProxy() && proxyCalls().filter(QStringLiteral("set ")).size() > sets; }));
}

// Sends a GET with the full address in its request line, the form an HTTP proxy expects, and
// returns the first line of the answer, such as "HTTP/1.1 200 OK". A failed connection gives an
// empty result.
QByteArray ClientFixture::requestThroughInbound(int port, const QString& path) const {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(3000)) return {};
    const QByteArray target = (m_panel->baseUrl() + path).toUtf8();
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_panel->port()) +
                 "\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    // The simulator answers from this thread's loop, so the wait must keep it turning.
    waitUntil(
        [&] {
            // Read before the state is tested, so bytes that arrived just before the connection
            // closed are still taken.
            answer += socket.readAll();
            return answer.contains("\r\n") || socket.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    // Without a line end the index is -1, and the result is empty, not a partial line.
    return answer.left(answer.indexOf("\r\n"));
}

// Sessions that have ended count as secrets too. Empty entries must be removed because every text
// contains the empty one, and the search would then fail on each file.
QList<QByteArray> ClientFixture::secrets() const {
    const testbed::PanelUser& user = m_panel->demoUser();
    QList<QByteArray> out{QByteArray(testbed::kDemoPassword), user.authToken.toUtf8(), user.subscribeToken.toUtf8(),
                          user.uuid.toUtf8()};
    for (const QString& s : user.sessions + user.endedSessions) out << s.toUtf8();
    out << m_extraSecrets;
    // A credential the panel has taken back is no text to look for.
    out.removeAll(QByteArray());
    return out;
}

// Searches the files below the application data and install folders, then the log, the console and
// the text passed in.
void ClientFixture::expectNoSecretsInFiles(const QByteArray& alsoLog) const {
    const QList<QByteArray> hidden = secrets();
    QStringList read;
    for (const QString& folder : {m_dirs->appData(), m_dirs->install()}) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            const QByteArray bytes = file.readAll();
            read << QDir(m_dirs->base).relativeFilePath(path);
            for (const QByteArray& s : hidden)
                EXPECT_FALSE(bytes.contains(s)) << s.toStdString() << " in the clear in " << path.toStdString();
        }
    }
    // Guards against a search that passes because it found no files; the console check below does
    // the same for an empty capture.
    EXPECT_FALSE(read.isEmpty());
    const QByteArray log = logText().toUtf8() + consoleText() + alsoLog;
    EXPECT_FALSE(consoleText().isEmpty());
    for (const QByteArray& s : hidden) EXPECT_FALSE(log.contains(s)) << s.toStdString() << " in the log";
}

// Searches a whole level before any submenu, so a top-level item wins over a nested one with the
// same label. The pointer refers into the given menu and is valid as long as that menu stays
// unchanged.
const tray_host::MenuItem* menuItemIn(const std::vector<tray_host::MenuItem>& menu, const QString& label) {
    std::vector<const std::vector<tray_host::MenuItem>*> todo{&menu};
    while (!todo.empty()) {
        const auto* items = todo.back();
        todo.pop_back();
        for (const auto& item : *items) {
            if (item.label == label) return &item;
            if (!item.children.empty()) todo.push_back(&item.children);
        }
    }
    return nullptr;
}

void ClientWithTrayFixture::SetUp() {
    ClientFixture::SetUp();
    TrayService::resetForTesting();
    TrayService::setHost(&m_tray);
}

// The client quits first, with its tray still in place. The host is a member of this fixture, so
// the service must let go of it before the fixture is destroyed.
void ClientWithTrayFixture::TearDown() {
    ClientFixture::TearDown();
    TrayService::setHost(nullptr);
    TrayService::resetForTesting();
}

bool ClientWithTrayFixture::clickTray(const QString& label) {
    // Waits until the item exists and the menu's guard is lifted. The item is then looked up again
    // for the click, since the menu may have been rebuilt while waiting.
    if (!waitUntil([&] { return trayItem(label) && !TrayService::menuGuarded(); }, 5000)) return false;
    trayItem(label)->onClick();
    return true;
}

// Both folder and panel variables are read back by runChildClient(), so their names must match
// there. The rest of the environment is this process's, with the changes SetUp() made.
QProcessEnvironment childEnvironment(const RunDirs& dirs, const QString& panelBase) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TOVRA_FT_CHILD_DIR"), dirs.base);
    env.insert(QStringLiteral("TOVRA_FT_CHILD_PANEL"), panelBase);
    return env;
}

// Runs a second client as its own process. It ends with 0 when it handed over to a client already
// running, with 1 when it could not start, and otherwise with the event loop's code.
int runChildClient(int argc, char** argv) {
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    const RunDirs dirs(qEnvironmentVariable("TOVRA_FT_CHILD_DIR"));
    prepareProcessFor(dirs, qEnvironmentVariable("TOVRA_FT_CHILD_PANEL"));
    app_logger::appLogger().setConsoleEnabled(true);
    const test_support::PortSlot ports;
    ClientSession client(ports.options());
    if (!client.start({QStringLiteral("tovra")})) return client.handedOver() ? 0 : 1;
    // Once the home card shows the core connected, its system-proxy switch is turned on.
    QTimer watch;
    // Polls every 50 ms, because the home page appears and connects at its own pace. The timer
    // stops before the tap, so the switch is turned once and not back again on the next tick.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        HomePageState* home = nullptr;
        for (QObject* o : treeOf(client.root()))
            if ((home = qobject_cast<HomePageState*>(o))) break;
        if (!home || !home->connection().connected()) return;
        watch.stop();
        home->switches()->systemProxyTapped();
    });
    watch.start(50);
    return QCoreApplication::exec();
}

}  // namespace functional
