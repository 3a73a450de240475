#pragma once
// QCoro::waitFor of this QCoro version never returns when the task throws; tests that expect
// a failure drive the task through this instead, which hands the exception back.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

namespace test_support {

namespace detail {

template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<Outcome<T>> capture(QCoro::Task<T> task) {
    Outcome<T> out;
    try {
        out.value.emplace(co_await std::move(task));
    } catch (...) {
        out.error = std::current_exception();
    }
    co_return out;
}

inline QCoro::Task<Outcome<bool>> captureVoid(QCoro::Task<void> task) {
    Outcome<bool> out;
    try {
        co_await std::move(task);
        out.value = true;
    } catch (...) {
        out.error = std::current_exception();
    }
    co_return out;
}

}  // namespace detail

template <typename T>
T waitFor(QCoro::Task<T> task) {
    if constexpr (std::is_void_v<T>) {
        auto out = QCoro::waitFor(detail::captureVoid(std::move(task)));
        if (out.error) std::rethrow_exception(out.error);
    } else {
        auto out = QCoro::waitFor(detail::capture<T>(std::move(task)));
        if (out.error) std::rethrow_exception(out.error);
        return std::move(*out.value);
    }
}

// Spins the event loop until pred holds or the time is up.
template <typename Pred>
bool waitUntil(Pred pred, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace test_support
