/*
 * Holds the one current bundle of the process and creates the Qt resource bundle when none is
 * installed. A reference from bundle() does not keep its bundle alive, so it should not be held
 * across setBundle.
 */
#include "platform/asset_bundle.h"

#include <QFile>

namespace asset_bundle {

namespace {

class ResourceBundle : public AssetBundle {
public:
    std::optional<QByteArray> load(const QString& key) override {
        // The ":/" prefix addresses the resource tree: "assets/x" is opened as ":/assets/x".
        QFile file(QStringLiteral(":/") + key);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return file.readAll();
    }
};

std::shared_ptr<AssetBundle>& installed() {
    static std::shared_ptr<AssetBundle> current;
    return current;
}

}  // namespace

AssetBundle& bundle() {
    if (!installed()) installed() = std::make_shared<ResourceBundle>();
    return *installed();
}

void setBundle(std::shared_ptr<AssetBundle> replacement) { installed() = std::move(replacement); }

}  // namespace asset_bundle
