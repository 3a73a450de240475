/*
 * Installs the core program and its rule sets into the application's support folder and reports
 * which of them can be used. An import looks the asset up in the bundle and then in folders around
 * the executable, writes it whole, and hands the path to the native "installBinary" call. The core
 * on disk is compared with the asset by SHA-256 to decide whether an import is due. Rule sets come
 * through the same lookup, are tested by inflating them, and can later be replaced by downloads
 * through a local HTTP proxy. The one setting kept in memory is the overridable download base.
 */
#include "services/singbox/singbox_binary.h"

#include "platform/app_logger.h"
#include "platform/app_paths.h"
#include "platform/asset_bundle.h"
#include "platform/atomic_file.h"
#include "platform/http_client.h"
#include "platform/native_channel.h"
#include "services/i18n.h"
#include "services/singbox/engine_error.h"
#include "services/singbox/shipped_layout.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>

#include <zlib.h>

#include <memory>
#include <stdexcept>

namespace {
const app_logger::LogArea kLog("SingboxBinary");
}  // namespace

namespace {

// Each name serves both below "assets/singbox/" and in the support folder. usableRuleSets() cuts
// the last four characters to get the tag, so an entry must keep its four-character suffix.
const char* const kRuleSetNames[] = {"geoip-cn.srs", "geosite-cn.srs"};
// The newest rule-set version the core reads.
constexpr unsigned kNewestRuleSetVersion = 3;
struct RuleSetDownload {
    const char* name;
    const char* path;
};
// The names must match kRuleSetNames, or a download would be stored under a name that
// usableRuleSets() does not look at. The paths have no leading slash because
// updateRuleSetsViaProxy() puts one between base and path.
const RuleSetDownload kRuleSetDownloads[] = {
    {"geoip-cn.srs", "sing-geoip/rule-set/geoip-cn.srs"},
    {"geosite-cn.srs", "sing-geosite/rule-set/geosite-cn.srs"},
};
// A rule set is a few megabytes; a download past this is not one.
constexpr qint64 kRuleSetLimit = 64 * 1024 * 1024;
using shipped_layout::kRunnerAssetFolder;

// A static inside the function is built on first use, so it does not depend on the order in which
// globals are set up. An empty value selects the build's URL.
QString& ruleSetBaseOverride() {
    static QString url;
    return url;
}

// A file-system failure, as opposed to any other error while writing.
class FileSystemError : public EngineError {
public:
    // The separate type lets atomicWriteBinary() reword write failures and let other errors
    // through unchanged.
    explicit FileSystemError(const QString& text) : EngineError(Kind::Failed, text) {}
};

// Whole or not at all: a full disk never leaves a rule set or a core cut short, and the
// file replaced keeps its mode (the core's may be executable).
void writeWhole(const QString& path, const QByteArray& bytes) {
    QString error;
    // Turning the false result into an exception means that code after a writeWhole() call can
    // count on the new content being in place.
    if (!atomic_file::writeFile(path, bytes, atomic_file::Access::standard, &error)) throw FileSystemError(error);
}

QByteArray digest(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

// Feeds the file to the hash from the device, without holding it all in memory. A file that cannot
// be opened or read gives nullopt, which isBinaryReady() treats as a difference.
std::optional<QByteArray> fileDigest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return std::nullopt;
    return hash.result();
}

}  // namespace

QString SingboxBinary::baseDir() { return app_paths::appSupportDir(); }

QString SingboxBinary::join(const QString& name) { return QDir::toNativeSeparators(QDir(baseDir()).filePath(name)); }

QString SingboxBinary::binaryPath() { return join(QStringLiteral("core.exe")); }

QCoro::Task<QString> SingboxBinary::configPath() { co_return join(QString::fromUtf8("config.json")); }

// The base is given without a trailing slash, since the download code adds its own.
QString SingboxBinary::ruleSetBaseUrl() {
    return ruleSetBaseOverride().isEmpty() ? QStringLiteral(TOVRA_RULESET_BASE_URL) : ruleSetBaseOverride();
}

void SingboxBinary::setRuleSetBaseUrl(const QString& url) { ruleSetBaseOverride() = url; }

// Tests the container, not the rules inside: the inflated bytes are thrown away. The minimum of
// six is the four header bytes plus the two-byte zlib header, and it also keeps the read of
// bytes[3] in range.
bool SingboxBinary::isUsableRuleSet(const QByteArray& bytes) {
    // "SRS", a version byte the core reads (it knows 1 to 3), then one zlib stream.
    if (bytes.size() < 6 || !bytes.startsWith("SRS") || static_cast<unsigned char>(bytes[3]) > kNewestRuleSetVersion)
        return false;
    // Zeroed fields make zlib use its default allocators and start without input.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    // Skips the magic and the version byte. The const_cast is there for zlib's non-const pointer
    // type; inflate() does not write to its input.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData() + 4));
    z.avail_in = static_cast<uInt>(bytes.size() - 4);
    // Reused for each round, so memory stays at 16 KiB however far the data expands.
    char sink[16 * 1024];
    int status = Z_OK;
    // Z_OK means progress with more to come. A stream of 40 KiB inflated fills the sink twice,
    // then delivers the last 8 KiB and ends with Z_STREAM_END. Damaged data or a demand for a
    // preset dictionary leaves the loop with another status and is rejected.
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(sink);
        z.avail_out = sizeof sink;
        status = inflate(&z, Z_NO_FLUSH);
        // All input read and room left, yet no end: the stream was cut short.
        if (status == Z_OK && z.avail_in == 0 && z.avail_out != 0) status = Z_BUF_ERROR;
    }
    // Reached from every way out of the loop, so zlib's state is released for bad files too.
    inflateEnd(&z);
    return status == Z_STREAM_END;
}

// Reads and inflates each file in full on every call, so the answer reflects the disk at that
// moment. The tags keep the order of kRuleSetNames.
QStringList SingboxBinary::usableRuleSets() {
    QStringList usable;
    for (const char* rawName : kRuleSetNames) {
        const QString name = QString::fromLatin1(rawName);
        const QString path = join(name);
        // The file is closed when the lambda returns, before writeWhole() may replace it; Windows
        // can refuse to replace a file that is still open.
        const auto readable = [&path] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) && isUsableRuleSet(file.readAll());
        };
        bool ok = readable();
        if (!ok) {
            const auto bytes = tryLoadAssetBytesWithLocalFallback(QStringLiteral("assets/singbox/") + name);
            // The asset is tested before it is written, so an unusable one does not overwrite what
            // is on disk.
            if (bytes && isUsableRuleSet(*bytes)) {
                // A failed write leaves ok false, and the warning below then reports the rule set.
                try {
                    writeWhole(path, *bytes);
                    ok = readable();
                } catch (const std::exception&) {
                }
            }
        }
        if (ok) {
            // "geoip-cn.srs" becomes "geoip-cn".
            usable << name.chopped(4);
        } else {
            // The core refuses to start on a rule set it cannot load; without it only the
            // direct routing of the country's sites and addresses is lost.
            kLog.warning(QStringLiteral("rule-set ") + name +
                         QStringLiteral(" is missing or unreadable; the core starts without it"));
        }
    }
    return usable;
}

// Lists paths in order of preference without checking that they exist. The key is relative with
// forward slashes: with the executable in "C:/App", the second installed candidate is "C:/App/",
// the runner folder, then "/assets/singbox/sing-box.exe".
QStringList SingboxBinary::buildLocalAssetCandidates(const QString& key) {
    const QString exeDir = QCoreApplication::applicationDirPath();
    QStringList candidates;
#if TOVRA_DEVELOPMENT_BUILD
    // A development tree runs the client from the source folder; an installed client must
    // never pick up a program from whatever folder it was started in.
    candidates << QDir::currentPath() + '/' + key;
#endif
    candidates << exeDir + QStringLiteral("/data/") + kRunnerAssetFolder + '/' + key;
    candidates << exeDir + '/' + kRunnerAssetFolder + '/' + key;
    candidates << exeDir + QStringLiteral("/../Frameworks/App.framework/Resources/") + kRunnerAssetFolder + '/' + key;
    return candidates;
}

// An exception from the bundle counts as "not there", which lets the caller go on to the plain
// files.
std::optional<QByteArray> SingboxBinary::tryLoadAssetBytes(const QString& key) {
    try {
        return asset_bundle::bundle().load(key);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QByteArray> SingboxBinary::tryLoadAssetBytesWithLocalFallback(const QString& key) {
    if (auto bytes = tryLoadAssetBytes(key)) return bytes;
    // A candidate that is no regular file or does not open is passed over, and the first that
    // opens decides the result. The content is not checked here.
    for (const QString& candidate : buildLocalAssetCandidates(key)) {
        QFile file(candidate);
        if (!QFileInfo(candidate).isFile() || !file.open(QIODevice::ReadOnly)) continue;
        return file.readAll();
    }
    return std::nullopt;
}

bool SingboxBinary::isBinaryReady() {
    const QString path = binaryPath();
    if (!QFileInfo::exists(path)) return false;
    // The copy may be run with raised rights, so it must be the shipped program byte for
    // byte; an equal size proves nothing.
    const auto asset = tryLoadAssetBytesWithLocalFallback(QString::fromLatin1(kCoreAssetKey));
    // With no asset to compare against there is nothing to import either, so the existing copy is
    // accepted.
    if (!asset) return true;
    const auto onDisk = fileDigest(path);
    if (onDisk && *onDisk == digest(*asset)) return true;
    kLog.info(QStringLiteral("asset binary changed (") + QString::number(QFileInfo(path).size()) +
              QStringLiteral(" → ") + QString::number(asset->size()) + QStringLiteral(" bytes), will re-import"));
    return false;
}

void SingboxBinary::copyRuleSetsFromAssets() {
    for (const char* rawName : kRuleSetNames) {
        const QString name = QString::fromLatin1(rawName);
        // The try sits inside the loop so that trouble with one rule set does not keep the other
        // from being copied.
        try {
            const auto bytes = tryLoadAssetBytesWithLocalFallback(QStringLiteral("assets/singbox/") + name);
            if (!bytes) continue;
            const QString path = join(name);
            const QFileInfo info(path);
            if (info.exists() && info.size() == bytes->size()) continue;
            writeWhole(path, *bytes);
            kLog.info(QStringLiteral("copied rule-set: ") + name + QStringLiteral(" (") +
                      QString::number(bytes->size()) + QStringLiteral(" bytes)"));
        } catch (const std::exception& e) {
            kLog.debug(QStringLiteral("rule-set ") + name + QStringLiteral(" not in assets (non-fatal): ") +
                       QString::fromUtf8(e.what()));
        }
    }
}

void SingboxBinary::atomicWriteBinary(const QString& path, const QByteArray& bytes) {
    // A copy that runs is replaced by a new file under its name; it keeps running from the
    // old one. Where the system refuses that (Windows, a locked copy), the old copy stays.
    try {
        writeWhole(path, bytes);
    } catch (const FileSystemError& e) {
        throw EngineError(
            EngineError::Kind::Failed,
            QStringLiteral("无法替换 ") + path + QStringLiteral("（可能被占用）：") + QString::fromUtf8(e.what()));
    }
}

// Rule sets are handled first, so they are copied even when the core needs no import. With force
// the comparison is skipped and the core is written again. Failures to find, write or install the
// core are thrown.
QCoro::Task<bool> SingboxBinary::ensureBinaryFromAssetsIfMissing(bool force) {
    copyRuleSetsFromAssets();
    if (!force && isBinaryReady()) {
        kLog.info(QString::fromUtf8("binary already exists, skipping import"));
        co_return false;
    }
    const QString key = QString::fromLatin1(kCoreAssetKey);
    kLog.info(QString::fromUtf8("importing binary: arch=n/a, fallback=") + key);
    // Loaded before anything is written: a missing asset throws here and leaves the present core
    // untouched.
    const auto bytes = tryLoadAssetBytesWithLocalFallback(key);
    if (!bytes)
        throw EngineError(EngineError::Kind::ProgramMissing,
                          i18n::tr(QString::fromUtf8("singbox.binary_not_found"), {key}));
    kLog.info(QString::fromUtf8("loaded raw binary: ") + QString::number(bytes->size()) + QString::fromUtf8(" bytes"));
    const QString path = binaryPath();
    atomicWriteBinary(path, *bytes);
    QVariantMap arguments;
    arguments.insert(QString::fromUtf8("path"), path);
    // Must follow the write, because the native side receives only the path.
    const QVariant answer =
        co_await native_channel::channel().invokeMethod(QString::fromUtf8("installBinary"), arguments);
    // Only a bool that is true counts as installed; an answer of another type ends in the same
    // error as false.
    if (answer.typeId() != QMetaType::Bool || !answer.toBool())
        throw EngineError(EngineError::Kind::ProgramMissing,
                          i18n::tr(QString::fromUtf8("singbox.install_permission_failed")));
    co_return true;
}

// Prefers the imported copy, then a candidate outside the executable's folder. If neither exists
// it still returns the import path, so a caller must be ready for a path with no file behind it.
QCoro::Task<QString> SingboxBinary::resolveRunnableBinaryPath() {
    const QString path = binaryPath();
    if (QFileInfo::exists(path)) co_return path;
    const QString exeDir = QCoreApplication::applicationDirPath();
    for (const QString& candidate : buildLocalAssetCandidates(QString::fromLatin1(kCoreAssetKey))) {
        // The installation's own copy is run only by the privileged service.
        if (candidate.startsWith(exeDir)) continue;
        if (QFileInfo(candidate).isFile()) co_return candidate;
    }
    co_return path;
}

QCoro::Task<void> SingboxBinary::updateRuleSetsViaProxy(int port) {
    http::LaterPtr<QNetworkAccessManager> client(new QNetworkAccessManager);
    // The cast keeps the low 16 bits, so the port must lie within 0 to 65535.
    client->setProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QString::fromUtf8("127.0.0.1"), static_cast<quint16>(port)));
    const QString base = ruleSetBaseUrl();
    for (const RuleSetDownload& entry : kRuleSetDownloads) {
        const QString name = QString::fromLatin1(entry.name);
        try {
            QNetworkRequest request{QUrl(base + '/' + QString::fromLatin1(entry.path))};
            http::LaterPtr<QNetworkReply> reply(client->get(request));
            http::limitReplySize(reply.get(), kRuleSetLimit);
            bool headSeen = false;
            QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(),
                             [&headSeen] { headSeen = true; });
            QTimer connectLimit;
            connectLimit.setSingleShot(true);
            // The 15 seconds cover only the wait for the response head. Once headers are in, a
            // slow but steady download is not cut off by this timer. abort() finishes the reply,
            // which resumes the wait below.
            QObject::connect(&connectLimit, &QTimer::timeout, reply.get(), [&] {
                if (!headSeen) reply->abort();
            });
            connectLimit.start(15000);
            if (!reply->isFinished()) co_await qCoro(reply.get()).waitForFinished();
            connectLimit.stop();
            // Checked before the status, which may already read 200 when the body passes the
            // limit.
            if (http::exceededReplyLimit(reply.get())) {
                throw std::runtime_error(("download larger than " + http::sizeText(kRuleSetLimit)).toStdString());
            }
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // No status means that no HTTP answer came, as with a refused connection or the abort
            // above.
            if (!status.isValid()) throw std::runtime_error(reply->errorString().toStdString());
            // Any other status, such as 404, leaves the stored file as it is and goes on to the
            // next.
            if (status.toInt() != 200) continue;
            const QByteArray body = reply->readAll();
            if (body.isEmpty()) continue;
            // Whatever a proxy or a captive portal answered must not replace a working rule set.
            if (!isUsableRuleSet(body)) {
                kLog.debug(QString::fromUtf8("rule-set update dropped for ") + name +
                           QString::fromUtf8(": not a rule-set file (") + QString::number(body.size()) +
                           QString::fromUtf8(" bytes)"));
                continue;
            }
            writeWhole(join(name), body);
            kLog.info(QString::fromUtf8("updated rule-set: ") + name + QString::fromUtf8(" (") +
                      QString::number(body.size()) + QString::fromUtf8(" bytes)"));
        } catch (const std::exception& e) {
            kLog.debug(QString::fromUtf8("rule-set update failed for ") + name + QString::fromUtf8(": ") +
                       app_logger::redact(QString::fromUtf8(e.what())));
        }
    }
}
