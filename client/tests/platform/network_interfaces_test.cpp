/*
 * Compares the system enumerator's list of interfaces with Qt's own view of the same host. The
 * first loop checks that names are unique and that each address parses as plain numeric text, and
 * gathers the addresses into the set the later lookups use.
 */
#include "platform/network_interfaces.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(LinuxNetworkInterfaces, ListsEveryAddressOfTheHostAsNumericText) {
    const auto interfaces = network_interfaces::makeSystemEnumerator()->list();
    std::set<QString> listed;
    std::set<std::string> names;
    for (const auto& entry : interfaces) {
        EXPECT_TRUE(names.insert(entry.name).second) << "interface listed twice: " << entry.name;
        for (const std::string& text : entry.addresses) {
            const QString address = QString::fromStdString(text);
            EXPECT_FALSE(address.contains('%')) << text;  // never a scope
            EXPECT_FALSE(QHostAddress(address).isNull()) << text;
            listed.insert(address);
        }
    }
    EXPECT_TRUE(listed.count(QStringLiteral("127.0.0.1")));
    // A second view of the same table: every address Qt sees is listed.
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        QHostAddress plain = address;
        // Qt writes a link-local address with its scope, as in fe80::1%eth0, so the scope is
        // cleared first.
        plain.setScopeId(QString());
        EXPECT_TRUE(listed.count(plain.toString())) << plain.toString().toStdString();
    }
}

}  // namespace
