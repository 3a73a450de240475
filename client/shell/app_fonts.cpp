/*
 * Adds font files to the process's font database and collects the family names they bring.
 * ensureFamily() asks the database first and calls registerFolder() only when the machine's fonts
 * fall short. Both need the application object to exist.
 */
#include "shell/app_fonts.h"

#include "platform/app_logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>

namespace {
const app_logger::LogArea kLog("Fonts");
}  // namespace

namespace app_fonts {

QString shippedDir() { return QCoreApplication::applicationDirPath() + QStringLiteral("/assets/fonts"); }

QStringList registerFolder(const QString& dir) {
    const QDir folder(dir);
    // Sorting by name keeps the order of the families the same on every file system; a missing
    // folder gives an empty list too.
    const QStringList files = folder.entryList(
        {QStringLiteral("*.ttc"), QStringLiteral("*.otf"), QStringLiteral("*.ttf")}, QDir::Files, QDir::Name);
    if (files.isEmpty()) {
        kLog.warning(QStringLiteral("no UI fonts in ") + QDir::toNativeSeparators(dir) +
                     QStringLiteral(", the system's fonts stand in"));
        return {};
    }
    QStringList families;
    for (const QString& file : files) {
        const int id = QFontDatabase::addApplicationFont(folder.filePath(file));
        if (id < 0) {
            kLog.warning(QStringLiteral("could not register ") + file);
            continue;
        }
        // Files for two weights may name one family: a regular and a bold file that both bring "A"
        // leave a single "A".
        for (const QString& family : QFontDatabase::applicationFontFamilies(id))
            if (!families.contains(family)) families << family;
    }
    kLog.debug(QStringLiteral("registered ") + QString::number(files.size()) + QStringLiteral(" files: ") +
               families.join(QStringLiteral(", ")));
    return families;
}

bool ensureFamily(const QString& family, const QString& dir) {
    // The name alone is not enough: with only a regular face installed, the shipped files are
    // still registered.
    if (QFontDatabase::families().contains(family) && QFontDatabase::styles(family).contains(QStringLiteral("Bold"))) {
        kLog.debug(QStringLiteral("") + family + QStringLiteral(" is installed, the shipped files stay unused"));
        return false;
    }
    registerFolder(dir);
    return true;
}

}  // namespace app_fonts
