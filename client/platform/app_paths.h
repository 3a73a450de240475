#pragma once
// Where the client keeps its per-user files.
#include <QString>

namespace app_paths {

// The per-user application-support folder, created on demand. Every file the client writes
// lives here (preferences, the offline cache, the core configuration). On Linux it is kept
// owner-only (0700), so no other local user can even list it.
QString appSupportDir();

// Points the folder elsewhere (an empty text returns to the system's folder). Tests give
// each case its own folder; parallel test processes would otherwise share one.
void setAppSupportDir(const QString& dir);

}  // namespace app_paths
