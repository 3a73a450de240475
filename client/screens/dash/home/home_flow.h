#pragma once
// Shared by the home state's source files and the areas it owns.
#include <QObject>

#include <QCoro/QCoroTask>

namespace home_engine {
class HomeEngine;
}

namespace home_flow {

// Starts a flow without waiting for it; a failure the flow did not catch itself is logged.
void detach(QCoro::Task<void> task, const char* what);

// Whether a core runs; a question that fails counts as no.
QCoro::Task<bool> coreRuns(home_engine::HomeEngine& engine);

}  // namespace home_flow

// Opens when the node application that holds it ends, and when the home state goes (so a
// waiting application wakes, finds the screen gone and stops).
class HomeApplyGate : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~HomeApplyGate() override { emit opened(); }

signals:
    void opened();
};
