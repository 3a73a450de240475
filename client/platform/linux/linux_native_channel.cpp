/*
 * Runs the core as a child process on Linux and answers named method calls about it, about
 * installed programs and about starting at login. Calls arrive by name in one dispatcher; results
 * go back as a QVariant, failures as exceptions. The held process pointer is the shared state: a
 * start sets it last, while a stop or the destructor clears it before sending any signal, and the
 * exit handler reports an end only when that pointer still names its process. The app list and the
 * login entry share one small desktop-file reader, and both take their folders from options that
 * the constructor completes.
 */
#include "platform/linux/linux_native_channel.h"

#include "platform/atomic_file.h"
#include "platform/core_output.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>

#include <QCoro/QCoroProcess>

#include <csignal>
#include <fstream>
#include <memory>
#include <string>

#include <sys/types.h>
#include <unistd.h>

namespace native_channel {

namespace {

// Root passes without looking further. Otherwise the effective capability mask decides, and a
// status file that cannot be read or has no such line counts as no rights.
bool processHasNetAdmin() {
    if (::geteuid() == 0) return true;
    // CapEff in /proc/self/status; CAP_NET_ADMIN is bit 12.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) == 0) {
            // What follows the 7 characters of the label is a tab and hex digits; stoull skips the
            // tab. A mask of 0000000000001000 is 4096, which shifted by 12 gives 1, so the right
            // is there; 0000000000000fff gives 0.
            const unsigned long long caps = std::stoull(line.substr(7), nullptr, 16);
            return (caps >> 12) & 1ULL;
        }
    }
    return false;
}

// The order is precedence: the user's own folder comes first, and both the app list and the icon
// search let an earlier folder win. A variable set to nothing is treated like an unset one.
QStringList defaultDataDirs() {
    QStringList dirs;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty()) home = QDir::homePath() + QStringLiteral("/.local/share");
    dirs << home;
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    if (system.isEmpty()) system = QStringLiteral("/usr/local/share:/usr/share");
    // Empty parts must go: an empty folder name would turn into /applications at the root of the
    // file system once the suffix is added.
    for (const QString& dir : system.split(':', Qt::SkipEmptyParts)) dirs << dir;
    return dirs;
}

QString defaultAutostartDir() {
    QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (home.isEmpty()) home = QDir::homePath() + QStringLiteral("/.config");
    return home + QStringLiteral("/autostart");
}

// The [Desktop Entry] group of a desktop file, unlocalised keys only.
QHash<QString, QString> readDesktopEntry(const QString& path) {
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return keys;
    bool inEntry = false;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (line.startsWith('[')) {
            // Any other group header switches reading off again, so an Exec inside an action group
            // cannot stand in for the main one.
            inEntry = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inEntry) continue;
        const qsizetype eq = line.indexOf('=');
        // Drops lines without an equals sign (-1) and lines with nothing before it (0).
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        // Name[de] and its like are translations; skipping them leaves the plain Name as the
        // value.
        if (key.contains('[')) continue;
        // The first occurrence of a key wins; a later duplicate is ignored.
        if (!keys.contains(key)) keys.insert(key, line.mid(eq + 1).trimmed());
    }
    return keys;
}

// The program name of an Exec line: its first word, unquoted, without folders.
QString programName(const QString& exec) {
    QString first;
    if (exec.startsWith('"')) {
        const qsizetype end = exec.indexOf('"', 1);
        // In "/opt/a b/run" %U the closing quote is at index 13, so 12 characters from index 1 are
        // taken and the result is run. Without a closing quote the length -1 takes the whole rest.
        first = exec.mid(1, end < 0 ? -1 : end - 1);
    } else {
        first = exec.section(' ', 0, 0);
    }
    return QFileInfo(first).fileName();
}

// Judges by the eight signature bytes, not by the file's extension, so an SVG or a mislabelled
// file is refused.
bool isPng(const QByteArray& bytes) { return bytes.startsWith("\x89PNG\r\n\x1a\n"); }

// An absolute path is tried alone, with no fallback to the themed folders. A bare name is looked
// up folder by folder, and by preferred size within a folder, so a 512x512 icon in the first
// folder beats a 48x48 one in the second. Empty bytes mean no icon was found.
QByteArray findIconPng(const QString& icon, const QStringList& dataDirs) {
    if (icon.isEmpty()) return {};
    if (QDir::isAbsolutePath(icon)) {
        QFile file(icon);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            if (isPng(bytes)) return bytes;
        }
        return {};
    }
    static const QStringList sizes = {QStringLiteral("48x48"),   QStringLiteral("64x64"), QStringLiteral("128x128"),
                                      QStringLiteral("256x256"), QStringLiteral("32x32"), QStringLiteral("512x512")};
    QStringList candidates;
    for (const QString& dir : dataDirs) {
        for (const QString& size : sizes)
            candidates << dir + QStringLiteral("/icons/hicolor/") + size + QStringLiteral("/apps/") + icon +
                              QStringLiteral(".png");
        candidates << dir + QStringLiteral("/pixmaps/") + icon + QStringLiteral(".png");
    }
    for (const QString& path : candidates) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = file.readAll();
        if (isPng(bytes)) return bytes;
    }
    return {};
}

// Quoting of an Exec argument as desktop entries want it.
QString quoteExecArgument(const QString& argument) {
    // A percent sign starts a field code in an Exec line, so it is doubled to stay literal:
    // /opt/a$b/50% becomes "/opt/a\$b/50%%", quotes included.
    QString escaped;
    for (const QChar c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') escaped += '\\';
        escaped += c;
    }
    escaped.replace('%', QStringLiteral("%%"));
    return '"' + escaped + '"';
}

}  // namespace

std::shared_ptr<NativeChannel> createPlatformChannel() { return std::make_shared<LinuxNativeChannel>(); }

// Fills in just what the caller left empty, so given folders or a given rights check stay in
// force. The environment is read here once; the rights check is kept as a function and runs anew
// on each question.
LinuxNativeChannel::LinuxNativeChannel(LinuxChannelOptions options) : m_options(std::move(options)) {
    if (m_options.dataDirs.isEmpty()) m_options.dataDirs = defaultDataDirs();
    if (m_options.autostartDir.isEmpty()) m_options.autostartDir = defaultAutostartDir();
    if (!m_options.hasTunRights) m_options.hasTunRights = processHasNetAdmin;
}

LinuxNativeChannel::~LinuxNativeChannel() {
    // The core never outlives the layer that started it. Let go of it first: its end is
    // asked for here, not one to report.
    QPointer<QProcess> core = m_core;
    m_core = nullptr;
    // A process that is not running has process id 0, and signalling group 0 would hit the
    // client's own group, so the state is checked first.
    if (core && core->state() != QProcess::NotRunning) {
        ::kill(-static_cast<pid_t>(core->processId()), SIGKILL);
        // Blocks for up to three seconds, as a destructor cannot await. The finished signal may
        // fire inside this call, and the exit handler then returns early because the pointer is
        // already cleared.
        core->waitForFinished(3000);
    }
    delete core;
}

// Reading and writing the login entry both come through here, so the same name leads to the same
// file. "../My App" becomes "..-My-App", then loses its leading dots and ends as -My-App.desktop;
// a name with nothing left becomes app.desktop. Different names can meet in one file: "a b" and
// "a-b" do.
QString LinuxNativeChannel::autostartPath(const QString& name) const {
    // The name comes from the build's settings, but it still must not pick the folder.
    QString safe;
    for (const QChar c : name) safe += (c.isLetterOrNumber() || c == '-' || c == '_' || c == '.') ? c : QChar('-');
    while (safe.startsWith('.')) safe.remove(0, 1);
    if (safe.isEmpty()) safe = QStringLiteral("app");
    return QDir(m_options.autostartDir).filePath(safe + QStringLiteral(".desktop"));
}

// The parameters are taken by value because this is a coroutine: a reference could dangle once the
// call is suspended. Exceptions from the handlers pass through the task to whoever awaits it, and
// an unknown method name throws too.
QCoro::Task<QVariant> LinuxNativeChannel::invokeMethod(QString method, QVariantMap arguments) {
    if (method == QStringLiteral("start")) co_return co_await start(arguments);
    if (method == QStringLiteral("stop")) {
        co_await stop();
        co_return QVariant();
    }
    if (method == QStringLiteral("isRunning")) co_return QVariant(m_core && m_core->state() == QProcess::Running);
    if (method == QStringLiteral("quitting")) co_return QVariant();
    if (method == QStringLiteral("installBinary")) {
        const QString path = arguments.value(QStringLiteral("path")).toString();
        QFile file(path);
        if (!file.exists()) co_return QVariant(false);
        // Adds the execute bits to the permissions already there instead of replacing them. A
        // missing file answers false rather than throwing.
        const bool ok = file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser |
                                            QFileDevice::ExeGroup | QFileDevice::ExeOther);
        co_return QVariant(ok);
    }
    if (method == QStringLiteral("tunAvailable")) co_return QVariant(m_options.hasTunRights());
    if (method == QStringLiteral("getInstalledApps")) co_return installedApps();
    if (method == QStringLiteral("getLaunchAtLogin")) {
        const auto entry = readDesktopEntry(autostartPath(arguments.value(QStringLiteral("name")).toString()));
        // A missing or unreadable file and one without the main group all give an empty map, which
        // reads as off. An entry marked Hidden=true is also off, although its file exists.
        co_return QVariant(!entry.isEmpty() && entry.value(QStringLiteral("Hidden")) != QStringLiteral("true"));
    }
    if (method == QStringLiteral("setLaunchAtLogin")) {
        setLaunchAtLogin(arguments.value(QStringLiteral("name")).toString(),
                         arguments.value(QStringLiteral("enabled")).toBool());
        co_return QVariant();
    }
    throw NotImplementedError(method);
}

QCoro::Task<QVariant> LinuxNativeChannel::start(QVariantMap arguments) {
    const QString binary = arguments.value(QStringLiteral("binaryPath")).toString();
    const QString config = arguments.value(QStringLiteral("configPath")).toString();
    if (binary.isEmpty() || config.isEmpty())
        throw PlatformError(QStringLiteral("INVALID_ARGUMENTS"),
                            QStringLiteral("binaryPath and configPath are required"));
    if (arguments.value(QStringLiteral("tunMode")).toBool() && !m_options.hasTunRights()) {
        throw PlatformError(QStringLiteral("TUN_UNAVAILABLE"),
                            QStringLiteral("TUN mode needs the client to run as root or with CAP_NET_ADMIN"));
    }
    // Comes after the argument and rights checks, so a refused request leaves the running core
    // alone. Past this point the old core is gone even if the new one fails to start.
    if (m_core) co_await stop();

    // It has no parent object, so each way out below must either schedule its deletion or hand it
    // to the held pointer.
    auto* process = new QProcess();
    // Its output goes through the log, which masks what it must, never straight to ours.
    process->setProcessChannelMode(QProcess::MergedChannels);
    auto output = std::make_shared<core_output::LineLog>();
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [process, output] { output->feed(process->readAllStandardOutput()); });
    // Picks up output that was not yet read when the process ended, then closes the log. Connected
    // before the exit handler further down, so it runs first and the last lines are logged before
    // the exit is reported.
    QObject::connect(process, &QProcess::finished, process, [process, output] {
        output->feed(process->readAllStandardOutput());
        output->finish();
    });
    // Its own group, so a stop reaches whatever the core spawned and a Ctrl+C in our
    // terminal does not skip the graceful stop.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });
    process->setProgram(binary);
    process->setArguments({QStringLiteral("run"), QStringLiteral("-c"), config});
    // Spawning reports an exec failure at once (Qt waits on its own pipe), so this does not
    // hold the event loop; an awaited start would sit out its whole time limit instead.
    process->start();
    if (!process->waitForStarted(10000)) {
        const QString error = process->errorString();
        process->deleteLater();
        // Qt words the failure but names no cause; the file tells a missing program apart.
        throw PlatformError(QFileInfo::exists(binary) ? kStartRefused : kProgramMissing,
                            QStringLiteral("cannot start the core: ") + error);
    }
    // A signal's end in the shell's form (128 + the signal), so a kill still reads as a code.
    const auto exitCodeOf = [process] {
        // A core killed by signal 9 gives 137; one that exits by itself with 2 gives 2.
        return process->exitStatus() == QProcess::CrashExit ? 128 + process->exitCode() : process->exitCode();
    };
    // Catches a core that quits at once, for example over its configuration, and turns that into a
    // failed start. The exit handler is not connected yet, so such an end is told by the exception
    // alone. The wait blocks the event loop for the whole window when the core stays up; zero or
    // less skips it.
    if (m_options.earlyExitWatchMs > 0 && process->waitForFinished(m_options.earlyExitWatchMs)) {
        const int code = exitCodeOf();
        process->deleteLater();
        throw PlatformError(kEarlyExit,
                            QStringLiteral("the core ended right after its start (exit code ") + QString::number(code) +
                                QStringLiteral(")"),
                            QVariant(code));
    }
    // A stop, a new start and the layer's end let go of the core before it ends, so only an
    // end of its own finds it still held.
    QObject::connect(process, &QProcess::finished, process, [this, process, exitCodeOf] {
        if (m_core != process) return;
        // Cleared before the report, so isRunning already answers false when the exit is told.
        m_core = nullptr;
        process->deleteLater();
        reportCoreExit(exitCodeOf());
    });
    // Held only from here on: a start that failed above leaves no core behind. The event loop does
    // not turn between the connection and this line, so an end cannot slip through unreported.
    m_core = process;
    co_return QVariant(true);
}

// Asks the whole group to end with SIGINT, waits out the grace time, then kills it. Letting go of
// the pointer first makes this end an expected one, and a second stop during the wait finds
// nothing and returns at once. The local QPointer turns null if the process object is deleted
// while this is suspended.
QCoro::Task<void> LinuxNativeChannel::stop() {
    QPointer<QProcess> process = m_core;
    m_core = nullptr;
    if (!process) co_return;
    if (process->state() != QProcess::NotRunning) {
        // Worked out before the wait, since afterwards the object may be gone or its process id
        // back at 0.
        const auto group = -static_cast<pid_t>(process->processId());
        ::kill(group, SIGINT);
        if (!co_await qCoro(process.data()).waitForFinished(m_options.stopGraceMs) && process) {
            ::kill(group, SIGKILL);
            if (process) co_await qCoro(process.data()).waitForFinished(5000);
        }
    }
    // Deferred because the coroutine may be resumed from within a signal of this very object.
    if (process) process->deleteLater();
}

QVariant LinuxNativeChannel::installedApps() const {
    QVariantList apps;
    QSet<QString> seenIds;
    for (const QString& dataDir : m_options.dataDirs) {
        const QString root = dataDir + QStringLiteral("/applications");
        QDirIterator it(root, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        QStringList files;
        while (it.hasNext()) files << it.next();
        // The iterator promises no order. Sorting keeps the list stable and settles which file
        // wins when two share an ID: a-b.desktop sorts before a/b.desktop.
        files.sort();
        for (const QString& path : files) {
            // The desktop-file ID: an earlier data folder hides the same ID in a later one.
            const QString id = QDir(root).relativeFilePath(path).replace('/', '-');
            if (seenIds.contains(id)) continue;
            // Recorded before the entry is read, so a user's copy marked Hidden or NoDisplay also
            // suppresses the system's entry of the same ID.
            seenIds.insert(id);
            const auto entry = readDesktopEntry(path);
            // Also drops files that could not be read, as they have no Type.
            if (entry.value(QStringLiteral("Type")) != QStringLiteral("Application")) continue;
            if (entry.value(QStringLiteral("NoDisplay")) == QStringLiteral("true") ||
                entry.value(QStringLiteral("Hidden")) == QStringLiteral("true")) {
                continue;
            }
            // Routing rules match the process name, so the program is the identifier.
            QString packageName = programName(entry.value(QStringLiteral("Exec")));
            // The size of the literal counts its terminating zero, hence the minus one: 8
            // characters go, and org.foo.desktop becomes org.foo.
            if (packageName.isEmpty()) packageName = id.chopped(int(sizeof(".desktop") - 1));
            QVariantMap app;
            app.insert(QStringLiteral("packageName"), packageName);
            app.insert(QStringLiteral("appName"), entry.value(QStringLiteral("Name")));
            const QByteArray icon = findIconPng(entry.value(QStringLiteral("Icon")), m_options.dataDirs);
            app.insert(QStringLiteral("icon"), icon.isEmpty() ? QString() : QString::fromLatin1(icon.toBase64()));
            apps << app;
        }
    }
    return apps;
}

// Turning it off when there is no entry is a success. Turning it on rewrites the file in full, so
// an earlier Hidden mark in it disappears and getLaunchAtLogin reads it as on.
void LinuxNativeChannel::setLaunchAtLogin(const QString& name, bool enabled) const {
    const QString path = autostartPath(name);
    if (!enabled) {
        if (QFile::exists(path) && !QFile::remove(path))
            throw PlatformError(QStringLiteral("AUTOSTART_FAILED"), QStringLiteral("cannot remove ") + path);
        return;
    }
    if (!QDir().mkpath(m_options.autostartDir))
        throw PlatformError(QStringLiteral("AUTOSTART_FAILED"),
                            QStringLiteral("cannot create ") + m_options.autostartDir);
    const QString executable =
        m_options.executable.isEmpty() ? QCoreApplication::applicationFilePath() : m_options.executable;
    QString displayName = name;
    // A line break in the name would begin a new line of the file and could pass for a key of its
    // own, such as Exec.
    displayName.replace('\n', ' ').replace('\r', ' ');
    // The option stands outside the quoted path, so it reaches the client as a separate argument.
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + displayName +
                         QStringLiteral("\nExec=") + quoteExecArgument(executable) +
                         QStringLiteral(" --autostart\nX-GNOME-Autostart-enabled=true\nTerminal=false\n");
    QString error;
    if (!atomic_file::writeFile(path, text.toUtf8(), atomic_file::Access::standard, &error))
        throw PlatformError(QStringLiteral("AUTOSTART_FAILED"), error);
}

}  // namespace native_channel
