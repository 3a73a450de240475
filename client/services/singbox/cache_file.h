#pragma once
// Choice of the core's cache database before each configuration build, and its clean-up
// after a core died at start.
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace cache_file {

QString preferredName();
QStringList sideFileNames();

// True when the file is free within the limit (probing every 250 ms).
QCoro::Task<bool> waitFree(QString path, std::chrono::milliseconds limit);

// Yields the cache file to use in folder: "cache.db" when it is free within 2 s, or after
// freeUp (stop the service's core, sweep strays) within 3 s more; otherwise the first free
// fallback name. Never fails.
QCoro::Task<QString> prepare(QString folder, std::function<QCoro::Task<void>()> freeUp);

// Deletes "cache.db", its side files and the fallback file last chosen (when there was one).
void clear(const QString& folder, const std::optional<QString>& activePath);

}  // namespace cache_file
