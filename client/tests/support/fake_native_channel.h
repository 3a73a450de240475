#pragma once
// A native channel that records every call and answers from a table; a method without an
// answer fails as the platform would for a missing implementation.
#include "platform/native_channel.h"

#include <QMap>
#include <QVariant>

#include <functional>
#include <utility>
#include <vector>

class FakeNativeChannel : public native_channel::NativeChannel {
public:
    using Handler = std::function<QVariant(const QVariantMap&)>;

    QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments = {}) override {
        calls.emplace_back(method, arguments);
        const auto it = handlers.find(method);
        if (it == handlers.end()) throw native_channel::NotImplementedError(method);
        co_return it.value()(arguments);
    }

    void answer(const QString& method, QVariant value) {
        handlers[method] = [value](const QVariantMap&) { return value; };
    }
    int count(const QString& method) const {
        int n = 0;
        for (const auto& call : calls) n += call.first == method;
        return n;
    }

    QMap<QString, Handler> handlers;
    std::vector<std::pair<QString, QVariantMap>> calls;
};

// Installs a fake for the life of a test.
class ScopedNativeChannel {
public:
    ScopedNativeChannel() : fake(std::make_shared<FakeNativeChannel>()) { native_channel::setChannel(fake); }
    ~ScopedNativeChannel() { native_channel::setChannel(nullptr); }
    FakeNativeChannel* operator->() const { return fake.get(); }
    std::shared_ptr<FakeNativeChannel> fake;
};
