#pragma once
// Whether another process holds the core's cache database. On Windows a file held open
// without delete sharing cannot be renamed; on Linux the core holds an advisory lock on it.
#include <QString>

namespace cache_lock_probe {

bool isCacheFileLocked(const QString& path);

}  // namespace cache_lock_probe
