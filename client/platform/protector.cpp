#include "platform/protector.h"

#include "platform/app_paths.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <mutex>

namespace data_protection {
namespace {

std::mutex& mutex() {
    static std::mutex m;
    return m;
}

struct Installed {
    std::unique_ptr<Protector> protector;
    bool fromTest = false;
    QString dataDir;  // the folder the system's protector keeps its key in
};

Installed& installed() {
    static Installed i;
    return i;
}

}  // namespace

Protector& protector() {
    const QString dir = app_paths::appSupportDir();
    std::lock_guard lock(mutex());
    auto& i = installed();
    // The key belongs to the folder it protects; a moved folder gets its own.
    if (!i.protector || (!i.fromTest && i.dataDir != dir)) {
        i.protector = makeSystemProtector(std::filesystem::path(dir.toStdU16String()));
        i.dataDir = dir;
        i.fromTest = false;
    }
    return *i.protector;
}

void forgetSystemKey() {
    const QString dir = app_paths::appSupportDir();
    std::lock_guard lock(mutex());
    auto& i = installed();
    if (i.fromTest) return;
    QFile::remove(QDir(dir).filePath(QString::fromLatin1(kKeyFileName)));
    i.protector.reset();
}

void setProtector(std::unique_ptr<Protector> replacement) {
    std::lock_guard lock(mutex());
    auto& i = installed();
    i.fromTest = replacement != nullptr;
    i.protector = std::move(replacement);
    i.dataDir.clear();
}

}  // namespace data_protection
