// The adapters as the IP Helper lists them (GetAdaptersAddresses), each with its unicast
// addresses in their order, written as numeric text without a scope.
#include "platform/network_interfaces.h"

#include <winsock2.h>
#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <vector>

namespace network_interfaces {
namespace {

// Converts to UTF-8 in two calls, the first only for the size. That size counts the terminator, so
// "Wi-Fi" gives 6 and the string gets 5 characters; the second call's null lands on the string's
// own terminator. Null or empty text gives an empty string.
std::string narrow(const wchar_t* text) {
    if (!text || !*text) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

// The buffer has the length for IPv6, which also holds any IPv4 text. Another address family gives
// an empty string, which list() leaves out.
std::string numericText(const SOCKADDR* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text))) return text;
    } else if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof(text))) return text;
    }
    return {};
}

class AdapterEnumerator final : public Enumerator {
public:
    std::vector<Interface> list() override {
        const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
        ULONG size = 16 * 1024;
        std::vector<unsigned char> buffer;
        ULONG result = ERROR_BUFFER_OVERFLOW;
        // The table can grow between the size query and the read; a few tries cover that.
        for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
            buffer.resize(size);
            // On overflow the call writes the needed size back, and the next round resizes to it:
            // if 20000 bytes are needed, the first try with 16384 fails and the second has room.
            result = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                          reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
        }
        if (result == ERROR_NO_DATA) return {};
        if (result != NO_ERROR)
            throw std::runtime_error("GetAdaptersAddresses failed (err=" + std::to_string(result) + ")");
        std::vector<Interface> out;
        // The entries and their strings point into the buffer, so it must stay unchanged during
        // the walk. An adapter without usable addresses is still listed, with an empty address
        // list.
        for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next) {
            Interface entry;
            entry.name = narrow(adapter->FriendlyName);
            if (entry.name.empty() && adapter->AdapterName) entry.name = adapter->AdapterName;
            for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
                if (!unicast->Address.lpSockaddr) continue;
                std::string text = numericText(unicast->Address.lpSockaddr);
                if (!text.empty()) entry.addresses.push_back(std::move(text));
            }
            out.push_back(std::move(entry));
        }
        return out;
    }
};

}  // namespace

std::unique_ptr<Enumerator> makeSystemEnumerator() { return std::make_unique<AdapterEnumerator>(); }

}  // namespace network_interfaces
