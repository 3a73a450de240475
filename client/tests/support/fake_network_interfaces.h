#pragma once
// An interface list answered from a table, or a failing enumeration; installed for the
// lifetime of the object.
#include "platform/network_interfaces.h"

class FakeNetworkInterfaces : public network_interfaces::Enumerator {
public:
    FakeNetworkInterfaces() { network_interfaces::setEnumerator(this); }
    ~FakeNetworkInterfaces() override { network_interfaces::setEnumerator(nullptr); }
    FakeNetworkInterfaces(const FakeNetworkInterfaces&) = delete;
    FakeNetworkInterfaces& operator=(const FakeNetworkInterfaces&) = delete;

    std::vector<network_interfaces::Interface> interfaces;
    bool fail = false;
    int calls = 0;

    std::vector<network_interfaces::Interface> list() override {
        ++calls;
        if (fail) throw std::runtime_error("interfaces not readable");
        return interfaces;
    }
};
