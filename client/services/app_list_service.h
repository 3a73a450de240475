#pragma once
// What a per-application routing rule can be written for: the processes running now and the
// applications the native layer knows as installed.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

struct PickableEntry {
    QString label;
    QString packageName;  // never empty: the name written into the routing rule
    std::optional<QByteArray> icon;
};

class AppListService {
public:
    // Never fails: a process list that cannot be read gives what was gathered.
    static QCoro::Task<QList<PickableEntry>> fetchRunningProcesses();
    // An error of the native layer reaches the caller.
    static QCoro::Task<QList<PickableEntry>> fetchInstalledApps();

    // The image names of the Windows process tool's CSV output (no header), once each, in
    // case-insensitive order.
    static QStringList parseProcessList(const QString& csv);
    // Sorts and wraps names as entries without icons.
    static QList<PickableEntry> entriesFor(QStringList names);

private:
    static QCoro::Task<QStringList> runningProcessNames();
};
