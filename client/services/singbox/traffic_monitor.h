#pragma once
// Keeps one traffic subscription while a core runs and publishes the latest figures.
#include "services/singbox/singbox_clash_api.h"

#include <QObject>

#include <functional>
#include <memory>

// A traffic message that arrived (fresh) or the absence of a stream (empty).
struct TrafficSnapshot {
    bool empty = true;
    qint64 up = 0;
    qint64 down = 0;
};

// An observable holder of the latest snapshot.
class TrafficHolder : public QObject {
    Q_OBJECT

public:
    const TrafficSnapshot& value() const { return m_value; }
    void set(TrafficSnapshot value) {
        m_value = value;
        emit changed();
    }

signals:
    void changed();

private:
    TrafficSnapshot m_value;
};

class TrafficMonitor {
public:
    static TrafficHolder& traffic();
    // streamEnded: told when the stream ends by itself (a stop never tells).
    static void start(std::function<void()> streamEnded = {});
    static void stop();

private:
    static std::shared_ptr<TrafficSubscription>& subscription();
};
