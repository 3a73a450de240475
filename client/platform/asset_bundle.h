#pragma once
// The assets shipped with the client (the core program, its rule sets), by key such as
// "assets/singbox/sing-box.exe". The bundle in the build is the Qt resource tree; tests
// install their own.
#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace asset_bundle {

class AssetBundle {
public:
    virtual ~AssetBundle() = default;
    // Nothing when the bundle has no such key or cannot deliver it.
    virtual std::optional<QByteArray> load(const QString& key) = 0;
};

AssetBundle& bundle();
// nullptr goes back to the resource bundle.
void setBundle(std::shared_ptr<AssetBundle> replacement);

}  // namespace asset_bundle
