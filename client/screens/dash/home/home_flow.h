#pragma once
// Shared by the home state's source files.
#include <QObject>

#include <QCoro/QCoroTask>

namespace home_flow {

// Starts a flow without waiting for it; a failure the flow did not catch itself is logged.
void detach(QCoro::Task<void> task, const char* what);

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
