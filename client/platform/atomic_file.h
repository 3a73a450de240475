#pragma once
// The one way the client writes a file: the data goes to a temporary file in the same folder,
// is synced to disk and then renamed over the old file, each step checked, so a crash or a
// full disk leaves either the old content or the new one, never a mixture, and a failure is
// always reported (atomic_replace.h does the system's part).
#include <QByteArray>
#include <QString>

namespace atomic_file {

enum class Access {
    standard,   // the usual permissions (an existing file keeps its own)
    ownerOnly,  // readable and writable by the owner only
};

// Owner-only: what the client writes (preferences, the offline cache, the core
// configuration and its plain copies, key material) holds credentials, in the clear or
// sealed, and no other local user may read it.
bool writeFile(const QString& path, const QByteArray& data, QString* error = nullptr);
bool writeFile(const QString& path, const QByteArray& data, Access access, QString* error = nullptr);
// The same, and the file it replaces stays under `previousPath` (which it replaces), so one
// earlier version is always at hand when the current one is found damaged.
bool writeFileKeepingPrevious(const QString& path, const QString& previousPath, const QByteArray& data, Access access,
                              QString* error = nullptr);

}  // namespace atomic_file
