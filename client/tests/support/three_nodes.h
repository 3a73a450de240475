#pragma once
// The subscription most connection and home cases run on: two trojan nodes and a shadowsocks
// one, as a subscription lists them.
#include "connection/singbox_subscription.h"

#include <QString>

namespace test_support {

inline QString threeLinks() {
    return QStringLiteral(
        "trojan://secret-1@hk1.tovra.test:443?sni=hk1.tovra.test#HK%2001\n"
        "trojan://secret-2@jp2.tovra.test:8443?sni=jp2.tovra.test#JP%2002\n"
        "ss://YWVzLTEyOC1nY206c2VjcmV0LTM@us3.tovra.test:8388#US%2003");
}

inline NodeList threeNodes() { return SingboxSubscription::parseNodesFromSubscriptionText(threeLinks()); }

}  // namespace test_support
