#include "shell/direct_http.h"

#include <QNetworkProxy>
#include <QNetworkProxyFactory>

namespace direct_http {
namespace {

class DirectHttpOverrides final : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery&) override {
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    }
};

}  // namespace

void install() {
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    // The factory is owned by Qt from here on.
    QNetworkProxyFactory::setApplicationProxyFactory(new DirectHttpOverrides());
}

}  // namespace direct_http
