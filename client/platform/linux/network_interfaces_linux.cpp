// The interfaces as the kernel lists them (getifaddrs), grouped by interface in the order
// each first appears; only IPv4 and IPv6 addresses are kept.
#include "platform/network_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace network_interfaces {
namespace {

class IfaddrsEnumerator final : public Enumerator {
public:
    std::vector<Interface> list() override {
        ifaddrs* head = nullptr;
        if (::getifaddrs(&head) != 0)
            throw std::runtime_error(std::string("getifaddrs failed: ") + std::strerror(errno));
        std::vector<Interface> out;
        for (const ifaddrs* it = head; it; it = it->ifa_next) {
            if (!it->ifa_name) continue;
            // Looked up afresh for each node, since a push_back may move the vector's elements and
            // leave an older pointer dangling.
            Interface* entry = nullptr;
            for (Interface& known : out)
                if (known.name == it->ifa_name) entry = &known;
            if (!entry) {
                out.push_back(Interface{it->ifa_name, {}});
                entry = &out.back();
            }
            // Checked only after the entry exists, so an interface without an address is still
            // listed, with an empty address list.
            if (!it->ifa_addr) continue;
            char text[INET6_ADDRSTRLEN] = {};
            const int family = it->ifa_addr->sa_family;
            const void* raw = nullptr;
            if (family == AF_INET) raw = &reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr;
            else if (family == AF_INET6) raw = &reinterpret_cast<const sockaddr_in6*>(it->ifa_addr)->sin6_addr;
            // Other families, such as AF_PACKET, leave raw null and add no text; their node has
            // still named the interface.
            if (raw && ::inet_ntop(family, raw, text, sizeof(text))) entry->addresses.emplace_back(text);
        }
        ::freeifaddrs(head);
        return out;
    }
};

}  // namespace

std::unique_ptr<Enumerator> makeSystemEnumerator() { return std::make_unique<IfaddrsEnumerator>(); }

}  // namespace network_interfaces
