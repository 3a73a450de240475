#pragma once
// The host's network interfaces with their addresses, as the proxy settings page needs them
// to name the address other devices on the LAN reach the local proxy at. Plain C++ so that
// the Win32 implementation builds without Qt.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace network_interfaces {

struct Interface {
    std::string name;
    // Numeric texts in the platform's order: dotted IPv4, or IPv6 text without a scope.
    std::vector<std::string> addresses;
};

class Enumerator {
public:
    virtual ~Enumerator() = default;
    // Every interface, in the platform's order; throws std::runtime_error when the platform
    // cannot list them.
    virtual std::vector<Interface> list() = 0;
};

// The platform's own enumeration (Linux here; the Windows one lives in platform/windows).
std::unique_ptr<Enumerator> makeSystemEnumerator();

// The enumeration in use: the platform's own unless a test installed another.
Enumerator& enumerator();
// Installs an enumeration the caller keeps alive; nullptr returns to the platform's own.
void setEnumerator(Enumerator* replacement);

}  // namespace network_interfaces
