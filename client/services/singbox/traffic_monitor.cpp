#include "services/singbox/traffic_monitor.h"

TrafficHolder& TrafficMonitor::traffic() {
    static TrafficHolder holder;
    return holder;
}

std::shared_ptr<TrafficSubscription>& TrafficMonitor::subscription() {
    static std::shared_ptr<TrafficSubscription> current;
    return current;
}

void TrafficMonitor::start(std::function<void()> streamEnded) {
    stop();
    auto sub = SingboxClashApi::subscribeTraffic(
        [](TrafficRecord record) {
            traffic().set(TrafficSnapshot{false, record.up, record.down});
        },
        [streamEnded = std::move(streamEnded)] {
            // A copy: forgetting the subscription may end this very function object.
            const std::function<void()> tell = streamEnded;
            traffic().set(TrafficSnapshot{});
            subscription().reset();
            if (tell) tell();
        });
    // The stream may already have ended (no address at all) before we hold it.
    if (sub->active()) subscription() = std::move(sub);
}

void TrafficMonitor::stop() {
    if (auto sub = std::move(subscription())) sub->cancel();
    subscription().reset();
    SingboxClashApi::closeTraffic();
    traffic().set(TrafficSnapshot{});
}
