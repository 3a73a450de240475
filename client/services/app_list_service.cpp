/*
 * Builds pickable entries from the running processes or from the native layer's list of installed
 * applications. Process names are collected without duplicates, then sorted and wrapped, so label
 * and packageName are equal and there is no icon. Installed applications keep the order and any
 * repeats of the native answer, and malformed elements are passed over.
 */
#include "services/app_list_service.h"

#include "platform/native_channel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#ifdef Q_OS_WIN
#include "platform/windows/native_layer_win.h"
#endif

namespace {

// The ordered set of names, duplicates compared exactly.
void addOnce(QStringList& names, const QString& name) {
    if (!name.isEmpty() && !names.contains(name)) names << name;
}

QString textOf(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return {};
    return value.toString();
}

}  // namespace

QStringList AppListService::parseProcessList(const QString& csv) {
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList names;
    for (const QString& raw : csv.split(lineBreak)) {
        const QString line = raw.trimmed();
        if (!line.startsWith('"')) continue;
        const qsizetype end = line.indexOf('"', 1);
        // In the line "a.exe","12" the closing quote is at index 6, so the five characters from
        // index 1 are taken. A missing quote gives -1 and an empty name gives 1; both are skipped.
        if (end <= 1) continue;
        addOnce(names, line.mid(1, end - 1).trimmed());
    }
    return names;
}

QList<PickableEntry> AppListService::entriesFor(QStringList names) {
    // A stable sort keeps names that differ only in case in their incoming order: b, A, a becomes
    // A, a, b.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    QList<PickableEntry> entries;
    for (const QString& name : names) entries.append(PickableEntry{name, name, std::nullopt});
    return entries;
}

QCoro::Task<QStringList> AppListService::runningProcessNames() {
#ifdef Q_OS_WIN
    // The process table itself: the image names as tasklist would list them.
    QStringList names;
    for (const auto& image : win_native::runningImageNames()) addOnce(names, QString::fromStdWString(image).trimmed());
    co_return names;
#else
    // Here the process table is the list: the program's file name where we may read it,
    // else the kernel's (possibly shortened) command name.
    QStringList names;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        // Process directories are named by their process number; other entries, such as sys, are
        // no processes.
        if (!numeric) continue;
        QString name = QFileInfo(QFile::symLinkTarget(proc.filePath(entry + QStringLiteral("/exe")))).fileName();
        // The kernel adds this suffix once the program's file has been removed or replaced during
        // the run; left in, it would become part of the listed name.
        name.remove(QStringLiteral(" (deleted)"));
        // The exe link cannot be read for kernel threads and often not for other users' processes.
        // A process that ended meanwhile can leave both sources empty, and addOnce then drops it.
        if (name.isEmpty()) {
            QFile comm(proc.filePath(entry + QStringLiteral("/comm")));
            if (comm.open(QIODevice::ReadOnly)) name = QString::fromLocal8Bit(comm.readAll()).trimmed();
        }
        addOnce(names, name.trimmed());
    }
    co_return names;
#endif
}

QCoro::Task<QList<PickableEntry>> AppListService::fetchRunningProcesses() {
    co_return entriesFor(co_await runningProcessNames());
}

QCoro::Task<QList<PickableEntry>> AppListService::fetchInstalledApps() {
    const QVariant answer = co_await native_channel::channel().invokeMethod(QString::fromUtf8("getInstalledApps"));
    QList<PickableEntry> entries;
    if (answer.typeId() != QMetaType::QVariantList) co_return entries;
    for (const QVariant& element : answer.toList()) {
        if (element.typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap map = element.toMap();
        const QString id = textOf(map.value(QString::fromUtf8("packageName"))).trimmed();
        if (id.isEmpty()) continue;
        const QString name = textOf(map.value(QString::fromUtf8("appName"))).trimmed();
        std::optional<QByteArray> icon;
        const QVariant iconValue = map.value(QString::fromUtf8("icon"));
        if (iconValue.typeId() == QMetaType::QString && !iconValue.toString().isEmpty()) {
            // Decoding is strict: one bad character discards the icon, while the entry itself
            // stays.
            auto decoded = QByteArray::fromBase64Encoding(iconValue.toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (decoded && !decoded.decoded.isEmpty()) icon = decoded.decoded;
        }
        entries.append(PickableEntry{name.isEmpty() ? id : name, id, icon});
    }
    co_return entries;
}
