#pragma once
// The one way the client writes a file: the data goes to a temporary file in the same folder,
// is flushed to disk and then renamed over the old file, so a crash or a full disk leaves
// either the old content or the new one, never a mixture.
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

}  // namespace atomic_file
