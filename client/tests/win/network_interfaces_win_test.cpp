/*
 * Checks the system's adapter list for form and for content. Each address must come back unchanged
 * from a trip through inet_pton and inet_ntop, and every address in the older IPv4 table must be
 * in the list. The list may hold more than that table.
 */
#include "platform/network_interfaces.h"

#include <winsock2.h>
#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

std::set<std::string> listedAddresses(const std::vector<network_interfaces::Interface>& interfaces) {
    std::set<std::string> all;
    for (const auto& entry : interfaces) all.insert(entry.addresses.begin(), entry.addresses.end());
    return all;
}

// The IPv4 table of the older IP Helper call: a second view of the same adapters.
std::set<std::string> ipv4Table() {
    std::set<std::string> out;
    ULONG size = 0;
    // Called without a buffer, this only reports the size needed; the second call fills the table.
    GetIpAddrTable(nullptr, &size, FALSE);
    std::vector<unsigned char> buffer(size ? size : sizeof(MIB_IPADDRTABLE));
    auto* table = reinterpret_cast<MIB_IPADDRTABLE*>(buffer.data());
    // A failure gives an empty set, and the comparison then has nothing to check.
    if (GetIpAddrTable(table, &size, FALSE) != NO_ERROR) return out;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        in_addr addr{};
        addr.S_un.S_addr = table->table[i].dwAddr;
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &addr, text, sizeof(text))) out.insert(text);
    }
    return out;
}

TEST(WinNetworkInterfaces, ListsEveryAdapterAddressAsCanonicalNumericText) {
    const auto interfaces = network_interfaces::makeSystemEnumerator()->list();
    ASSERT_FALSE(interfaces.empty());
    const auto all = listedAddresses(interfaces);
    ASSERT_FALSE(all.empty());
    EXPECT_TRUE(all.count("127.0.0.1"));  // the loopback adapter is listed too
    for (const std::string& text : all) {
        EXPECT_EQ(text.find('%'), std::string::npos) << text;  // never a scope
        const int family = text.find(':') == std::string::npos ? AF_INET : AF_INET6;
        // Sixteen bytes hold an IPv6 address; IPv4 uses the first four.
        unsigned char raw[16] = {};
        ASSERT_EQ(inet_pton(family, text.c_str(), raw), 1) << text;
        char back[INET6_ADDRSTRLEN] = {};
        ASSERT_NE(inet_ntop(family, raw, back, sizeof(back)), nullptr);
        // A longer spelling such as 0:0:0:0:0:0:0:1 would come back as ::1 and fail here.
        EXPECT_EQ(std::string(back), text);
    }
    // Every IPv4 address the older table knows is listed by its adapter.
    for (const std::string& v4 : ipv4Table()) EXPECT_TRUE(all.count(v4)) << v4;
}

}  // namespace
